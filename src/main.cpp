// ombit: runs a program on processor 0 alone, for programs that crash on
// machines with several processors.

#include "child_command_line.h"
#include "launch.h"

#include <cstdio>
#include <string>

static void print_banner()
{
    std::fputs("Ombit 1.0   PLR 08-Jun-05 \n"
               "   Workaround for NWN crashing on XPSP2 with GTXP on SMP systems \n"
               "Usage: ombit <program> [command line] \n",
               stdout);
}

int main(int argc, char *argv[])
{
    if (argc < 2) {
        print_banner();
        return 0;
    }
    std::string child_command_line = build_child_command_line(argc, argv);
    return launch_on_first_processor(child_command_line, argv[1]);
}
