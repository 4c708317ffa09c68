#pragma once

#include <windows.h>

#include <string>

// The file a program name stands for, as execvp would find it: a name with a slash
// is a path; any other is looked for along PATH, the current directory only where
// PATH names it.  Returns 0 when that file may be run, else the errno for why not.
int find_program(const std::string &name, std::string &file);

// For a program file that is there and that the system says is not: leaves the
// interpreter or program loader it lacks for GetLastError, and returns FALSE.
BOOL fail_needed_file(const std::string &program);
