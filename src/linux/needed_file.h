#pragma once

// What a program that is there needs in order to run: the interpreter its first
// line names, or the program loader its ELF header names.  Read only to say why a
// program did not start, since the kernel reports a missing one as if the program
// itself were missing.

#include <optional>
#include <string>

struct needed_file {
    const char *kind;  // "interpreter" or "program loader"
    std::string name;
};

// The file the program open on `fd` names for the system to run it with, if any.
std::optional<needed_file> named_by(int fd);

// The file that the program `name` stands for (a path, or a name looked for along
// PATH as execvp looks) needs and lacks, following interpreters of interpreters;
// none when the program itself is not there, or nothing it names is missing.
std::optional<needed_file> missing_file_of(const char *name);
