#pragma once

#include <string>

// Starts the program that the child command line names, confined to processor 0
// from its first instruction, and returns once it has ended.
//
// Returns the launcher's exit status: 0 after the child has ended, whatever its own
// status; 127 when `program` was not found and 126 when it could not be started for
// another reason, after writing one line that says why to standard error.
int launch_on_first_processor(std::string &child_command_line, const std::string &program);
