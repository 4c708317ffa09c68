#pragma once

// The launcher's types on Linux: arguments are bytes, passed on as they are.

#include <string>

using native_char = char;
#define NATIVE(literal) literal
#define native_main main

// Why a program could not be started: the errno, and when the program is there but
// an interpreter or program loader it names is not, what that file is.
struct launch_error {
    int number;
    const char *needed_kind;  // "interpreter", "program loader", or none
    std::string needed_file;
};

// How the child ended: its wait status.
using child_end = int;
