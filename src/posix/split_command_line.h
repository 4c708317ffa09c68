#pragma once

// A command line read the way the Windows C run-time start-up reads it, so that the
// child gets the arguments it would get there.  Text is in the calling thread's
// locale: a lead byte of its multibyte encoding and the byte after it are one
// character, and that byte is never taken as a backslash, double quote or blank.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program name that starts a command line, and the rest, which holds the arguments.
struct program_name {
    std::string_view name;
    std::string_view rest;
};

// A name in double quotes runs to the next double quote or the end, and the rest
// starts right after that quote; any other name runs to the first blank or tab.
program_name split_program_name(std::string_view line);

// For a name without quotes, the next longer one: the words up to the next blank or
// tab, so that a path with blanks in it can name a program.  None once the line is used up.
std::optional<program_name> longer_program_name(std::string_view line, const program_name &name);

// The arguments after the program name.  Blanks and tabs separate them; double
// quotes group blanks into one and are removed, two of them inside a group give one
// and end the group; backslashes are literal unless a double quote follows them,
// then they are halved and an odd one left over makes that quote literal.
std::vector<std::string> split_arguments(std::string_view rest);

// The whole argument vector, program name first.
std::vector<std::string> split_command_line(std::string_view line);
