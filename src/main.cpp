// ombit: runs a program on processor 0 alone, for programs that crash on
// machines with several processors.

#include "child_command_line.h"
#include "launch.h"
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Returns the launcher's exit status: a banner that cannot be written is a failure,
// as for every tool that writes.
static int print_banner()
{
    if (std::fputs("Ombit 1.0   PLR 08-Jun-05 \n"
                   "   Workaround for NWN crashing on XPSP2 with GTXP on SMP systems \n"
                   "Usage: ombit <program> [command line] \n",
                   stdout) >= 0 &&
        std::fflush(stdout) == 0)
        return 0;
    std::string reason = std::strerror(errno);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = char(reason[0] - 'A' + 'a');
    std::fprintf(stderr, "ombit: cannot write the banner: %s\n", reason.c_str());
    return 1;
}

int _tmain(int argc, TCHAR *argv[])
{
    if (argc < 2)
        return print_banner();

    // The program named as a whole first, so that no shorter path that happens to
    // exist starts in its place.
    text child_command_line = build_child_command_line(argc, argv, true);
    DWORD error = launch_on_first_processor(child_command_line);

    // Nothing has that name: it may be a program and its options given as one
    // argument.  The words as they were given, which the system's search by ever
    // longer names reads.
    if (names_no_program(error) && needs_quotes(argv[1])) {
        child_command_line = build_child_command_line(argc, argv, false);
        error = launch_on_first_processor(child_command_line);
    }
    return error ? report_failure(argv[1], error) : 0;
}
