#pragma once

#include "text.h"

// Starts the program that the child command line names, confined to processor 0
// from its first instruction, and returns once it has ended.  A child ended by a
// console event (the user's Ctrl-C, say) ends the launcher the same way, then.
//
// Returns 0 after the child has ended, whatever its own status, or the system's
// error code when it could not be started.
DWORD launch_on_first_processor(text &child_command_line);

// Whether an error from launch_on_first_processor says that nothing has the name.
bool names_no_program(DWORD error);
