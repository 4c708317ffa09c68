// Errors on Linux: errno values, and the interpreter or program loader that a
// program lacks.

#include "platform.h"

#include <cerrno>
#include <cstring>

bool means_not_found(const launch_error &error)
{
    return error.number == ENOENT || error.number == ENOTDIR;
}

std::string error_words(const launch_error &error, const std::string &)
{
    if (error.needed_kind)
        return std::string(error.needed_kind) + " \"" + error.needed_file + "\" not found";
    // The process limit (RLIMIT_NPROC, a cgroup's pids.max) gives EAGAIN, which
    // strerror calls a resource that is for now unavailable.
    if (error.number == EAGAIN)
        return "too many processes";
    return std::strerror(error.number);
}
