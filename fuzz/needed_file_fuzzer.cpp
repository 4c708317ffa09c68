// Fuzzes the reading of what a program file names for the system to run it with:
// its interpreter line, or its ELF header's program loader.  The file is one the
// user named, so its bytes are anyone's.
//
// Besides running clean under the sanitizers, what must always hold: a name read
// is never empty, holds no NUL, and an interpreter's holds no blank, tab or
// newline and comes from the file's first 256 bytes.

#include "needed_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "does not hold: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int fd = memfd_create("program", MFD_CLOEXEC);
    check(fd >= 0, "a file to read from");
    check(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == ssize_t(size), "written");

    std::optional<needed_file> needed = named_by(fd);
    if (!needed)
        return 0;
    check(!needed->name.empty(), "a name is not empty");
    check(needed->name.find('\0') == std::string::npos, "a name holds no NUL");
    if (std::strcmp(needed->kind, "interpreter") == 0) {
        check(needed->name.find_first_of(" \t\n") == std::string::npos,
              "an interpreter's name holds no blank, tab or newline");
        std::string start(reinterpret_cast<const char *>(data), size < 256 ? size : 256);
        check(start.find(needed->name) != std::string::npos,
              "an interpreter's name is in the file's first 256 bytes");
    } else {
        check(std::strcmp(needed->kind, "program loader") == 0, "a loader otherwise");
    }
    return 0;
}
