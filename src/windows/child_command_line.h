#pragma once

#include <string>

// Whether a program name is one to give in double quotes: it holds a blank or tab
// and no double quote of its own.  In quotes it names exactly that program, which
// the system would otherwise look for by its first words first, and the program's
// start-up reads it as one word.
bool needs_quotes(const std::wstring &program);

// The command line for the child: every argument after the launcher's own name,
// unchanged and in order, each followed by one blank; the first one in double
// quotes where it needs them.
std::wstring build_child_command_line(int argc, wchar_t *argv[]);
