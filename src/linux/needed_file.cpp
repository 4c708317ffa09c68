#include "needed_file.h"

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
    ssize_t got = offset < 0 ? -1 : pread(fd, bytes.data(), size, offset);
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
        std::string entry = read_at(fd, off_t(header.e_phoff + std::uint64_t(i) * header.e_phentsize),
                                    sizeof(ProgramHeader));
        if (entry.size() < sizeof(ProgramHeader))
            return {};
        ProgramHeader program;
        std::memcpy(&program, entry.data(), sizeof program);
        if (program.p_type == PT_INTERP) {
            // The kernel reads no more than a page of it.
            std::size_t size = program.p_filesz < 4096 ? std::size_t(program.p_filesz) : 4096;
            std::string loader = read_at(fd, off_t(program.p_offset), size);
            return loader.substr(0, loader.find('\0'));
        }
    }
    return {};
}

}  // namespace

std::optional<needed_file> named_by(int fd)
{
    // As much of the file's start as the kernel reads to tell its kind.
    std::string start = read_at(fd, 0, 256);
    if (start.compare(0, 2, "#!") == 0) {
        // The name runs to a blank, a tab, a NUL or the line's end, which may be
        // the file's: a carriage return is part of it, as the kernel takes it.
        const std::string ends(" \t\n\0", 4);
        std::size_t from = start.find_first_not_of(" \t", 2);
        if (from == std::string::npos || start[from] == '\n' || start[from] == '\0')
            return std::nullopt;
        std::size_t to = start.find_first_of(ends, from);
        return needed_file{"interpreter", start.substr(from, to == std::string::npos ? to : to - from)};
    }
    if (start.compare(0, SELFMAG, ELFMAG) == 0 && start.size() > EI_CLASS) {
        std::string loader = start[EI_CLASS] == ELFCLASS64
                                 ? elf_loader<Elf64_Ehdr, Elf64_Phdr>(fd, start)
                                 : elf_loader<Elf32_Ehdr, Elf32_Phdr>(fd, start);
        if (!loader.empty())
            return needed_file{"program loader", loader};
    }
    return std::nullopt;
}

std::optional<needed_file> missing_file_of(const char *name)
{
    std::string file = name;
    if (!*name)
        return std::nullopt;
    if (!std::strchr(name, '/')) {
        char found[PATH_MAX];
        if (search_path(name, program_path(), found, check_program) != 0)
            return std::nullopt;
        file = found;
    } else if (check_program(name) != 0) {
        return std::nullopt;
    }

    // The kernel runs interpreters of interpreters four deep.
    for (int depth = 0; depth < 5; ++depth) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        std::optional<needed_file> needed = named_by(fd);
        close(fd);
        if (!needed)
            return std::nullopt;
        // Named as execve takes it: a path, or a name in the current directory.
        int error = check_program(needed->name.c_str());
        if (error == ENOENT || error == ENOTDIR)
            return needed;
        file = needed->name;
    }
    return std::nullopt;
}
