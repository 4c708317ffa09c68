// ombit: runs a program on processor 0 alone, for programs that crash on
// machines with several processors.

#include "platform.h"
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
    std::string reason = as_phrase<char>(std::strerror(errno));
    std::fprintf(stderr, "ombit: cannot write the banner: %s\n", reason.c_str());
    return 1;
}

int native_main(int argc, native_char *argv[])
{
    if (argc < 2)
        return print_banner();

    launch_result launch = launch_on_first_processor(argc, argv);
    if (!launch.started)
        return report_failure(argv[1], launch.error);
    if (ended_by_interrupt(launch.end))
        end_as(launch.end);
    return 0;  // whatever the child's own status
}
