#pragma once

#include <optional>
#include <string>
#include <string_view>

// Why a launch is refused before anything starts: an argument would not reach the
// program as data (see build_child_command_line).  Bit 29 marks an error code as
// the application's own; no system error code has it.
constexpr unsigned long unsafe_argument_error = 0x20000001;

// Whether a program name is one to give in double quotes: it holds a blank, a tab
// or a character that cmd.exe acts on, and no double quote of its own.  In quotes
// it names exactly that program, which the system would otherwise look for by its
// first words first, the program's start-up reads it as one word, and cmd.exe
// runs it as one name.
bool needs_quotes(std::wstring_view program);

// The command line for the child: every argument after the launcher's own name,
// in order, each followed by one blank.  The first one is in double quotes where
// it needs them; a later one that holds a character cmd.exe acts on (& | < > ^ ( ))
// and no double quote is in double quotes too, so that a batch file, or a program
// that hands its command line to cmd.exe, gets it as data.  Every other argument
// is as it was.
//
// Nothing when the line would still not reach the program as data: when cmd.exe
// would find one of those characters outside double quotes, and, when cmd.exe
// reads the line itself (a batch file, or cmd.exe), when it holds a % (which cmd
// expands even in quotes), a carriage return or a line feed.
std::optional<std::wstring> build_child_command_line(int argc, wchar_t *argv[]);
