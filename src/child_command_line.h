#pragma once

#include <string>

// The command line for the child: every argument after the launcher's own name,
// unchanged and in order, each followed by one blank.
std::string build_child_command_line(int argc, char *argv[]);
