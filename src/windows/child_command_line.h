#pragma once

#include <optional>
#include <string>

// Why a launch is refused before anything starts: an argument would not reach the
// program as data (see build_child_command_line).  Bit 29 marks an error code as
// the application's own; no system error code has it.
constexpr unsigned long unsafe_argument_error = 0x20000001;

// The command line for the child: every argument after the launcher's own name,
// in order, each followed by one blank.  An argument with no double quote of its
// own goes in double quotes when it holds a character that cmd.exe acts on
// (& | < > ^, and ( ) where cmd.exe runs the program: a batch file, or cmd
// itself), so that a batch file, or a program that hands its command line to
// cmd.exe, gets it as data; the program's name does also when it holds a blank
// or a tab.  Every other argument is as it was.
//
// Nothing when the line would still not reach the program as data: when cmd.exe
// would find one of those characters outside double quotes, and, where cmd.exe
// runs the program, when the line holds a % (which cmd expands even in quotes),
// a carriage return or a line feed.
std::optional<std::wstring> build_child_command_line(int argc, wchar_t *argv[]);
