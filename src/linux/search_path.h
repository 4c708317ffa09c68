#pragma once

// The search that execvp makes for a program name without a slash, shared by the
// launcher's look-ups and by the new process that runs the program, so that both
// find the same file.

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// The directories a name without a slash is looked for in: PATH's, or when PATH
// is not set, what execvp takes.
inline const char *program_path()
{
    const char *path = std::getenv("PATH");
    return path ? path : "/bin:/usr/bin";
}

// Tries `name` in each directory of `path` in turn, an empty entry standing for
// the current directory: `try_file(file)` gives 0 for a file that will do, else
// the errno for why not.  Directories without the file, and those whose names are
// too long to make a file name of, are passed over, and a file found but refused
// is remembered in case no other will do; any other failure ends the search.
// Returns 0 with `file` holding the one that did, or the errno.
// It allocates nothing and calls nothing but `try_file`, so that a new process may
// search before execve.
template <typename Try>
int search_path(const char *name, const char *path, char (&file)[PATH_MAX], Try try_file)
{
    std::size_t name_length = std::strlen(name);
    if (name_length > NAME_MAX)
        return ENAMETOOLONG;  // in no directory
    bool refused = false;
    for (const char *directory = path;;) {
        const char *end = std::strchr(directory, ':');
        std::size_t length = end ? std::size_t(end - directory) : std::strlen(directory);
        const char *prefix = length ? directory : ".";
        std::size_t prefix_length = length ? length : 1;
        int error = ENAMETOOLONG;
        if (prefix_length + 1 + name_length + 1 <= sizeof file) {
            std::memcpy(file, prefix, prefix_length);
            file[prefix_length] = '/';
            std::memcpy(file + prefix_length + 1, name, name_length + 1);
            error = try_file(file);
        }
        switch (error) {
        case 0:
            return 0;
        case EACCES:
            refused = true;
            break;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ESTALE:
        case ENODEV:
        case ETIMEDOUT:
            break;
        default:
            return error;  // found, and it will not do: no other file is looked for
        }
        if (!end)
            break;
        directory = end + 1;
    }
    return refused ? EACCES : ENOENT;
}
