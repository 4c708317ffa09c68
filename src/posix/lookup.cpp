// Looking programs up without running them: for the longer names that a command
// line's words may make, and for what a program that would not start lacks.

#include "lookup.h"

#include "layer.h"
#include "search_path.h"

#include <cerrno>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 when the file can be run, else the errno that execve would give.
int check_program(const char *file)
{
    struct stat status;
    if (stat(file, &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EACCES;
    return access(file, X_OK) == 0 ? 0 : errno;
}

// The file descriptor's bytes from `offset`, as many as there are up to `size`.
std::string read_at(int fd, off_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    ssize_t got = pread(fd, bytes.data(), size, offset);
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
}

// The program loader that an ELF file names (PT_INTERP), or nothing.
template <typename Header, typename ProgramHeader>
std::string elf_loader(int fd, const std::string &start)
{
    if (start.size() < sizeof(Header))
        return {};
    Header header;
    std::memcpy(&header, start.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        std::string entry = read_at(fd, off_t(header.e_phoff + i * header.e_phentsize),
                                    sizeof(ProgramHeader));
        if (entry.size() < sizeof(ProgramHeader))
            return {};
        ProgramHeader program;
        std::memcpy(&program, entry.data(), sizeof program);
        if (program.p_type == PT_INTERP) {
            std::string loader = read_at(fd, off_t(program.p_offset), program.p_filesz);
            return loader.substr(0, loader.find('\0'));
        }
    }
    return {};
}

struct needed_file {
    const char *what;
    std::string name;
};

// What a program file names on its first line or in its header, for the system to
// run it with.
needed_file needed_by(const std::string &file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string start = read_at(fd, 0, 256);
    needed_file needed;
    if (start.compare(0, 2, "#!") == 0) {
        std::size_t from = start.find_first_not_of(" \t", 2);
        std::size_t to = start.find_first_of(" \t\n", from);
        if (from != std::string::npos && to != std::string::npos)
            needed = {"Interpreter", start.substr(from, to - from)};
    } else if (start.compare(0, SELFMAG, ELFMAG) == 0 && start.size() > EI_CLASS) {
        std::string loader = start[EI_CLASS] == ELFCLASS64
                                 ? elf_loader<Elf64_Ehdr, Elf64_Phdr>(fd, start)
                                 : elf_loader<Elf32_Ehdr, Elf32_Phdr>(fd, start);
        if (!loader.empty())
            needed = {"Program loader", loader};
    }
    close(fd);
    return needed;
}

}  // namespace

int find_program(const std::string &name, std::string &file)
{
    file = name;
    if (name.empty())
        return ENOENT;
    if (name.find('/') != std::string::npos)
        return check_program(name.c_str());
    char found[PATH_MAX];
    int error = search_path(name.c_str(), program_path(), found, check_program);
    if (error == 0)
        file = found;
    return error;
}

BOOL fail_needed_file(const std::string &program)
{
    // The kernel gives ENOENT for the interpreter a file names, and for that
    // interpreter's own, as for the file itself.
    std::string file = program;
    for (int depth = 0; depth < 4; ++depth) {
        needed_file needed = needed_by(file);
        if (!needed.what)
            break;
        // Named as execve takes it: a path, or a name in the current directory.
        int error = check_program(needed.name.c_str());
        if (error == ENOENT || error == ENOTDIR)
            return fail_missing(needed.what, needed.name);
        file = needed.name;
    }
    return fail(ERROR_FILE_NOT_FOUND);
}
