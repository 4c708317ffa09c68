/*
 * Checks what a program's first bytes say it needs in order to start, and which such file is
 * absent from the disk. One half feeds named_by short byte strings through a file in memory:
 * script text written out in the table, and ELF images put together by a helper and then cut or
 * altered. The other half needs real paths, so its fixture writes small executable scripts into a
 * fresh temporary folder for missing_file_of and removes them after each test.
 */
#include "needed_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <elf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the program made of these bytes names, read from an open file.
std::optional<needed_file> named_by_bytes(const std::string &bytes)
{
    int fd = memfd_create("program", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    // The write above left the offset at the end of the bytes and nothing rewinds it, so the cases
    // that expect a name also hold named_by to not reading on from the current position.
    std::optional<needed_file> needed = named_by(fd);
    close(fd);
    return needed;
}

// A 64-bit ELF header with one program header, PT_INTERP naming `loader`.
std::string elf_naming(const std::string &loader)
{
    Elf64_Ehdr header = {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    // The image is laid out as header (64 bytes), program header (56), then the loader's name at
    // offset 120, which is what p_offset comes to.
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr interp = {};
    interp.p_type = PT_INTERP;
    interp.p_offset = sizeof header + sizeof interp;
    // The size counts the ending NUL: "/lib/ld.so" has 10 characters, so p_filesz is 11.
    interp.p_filesz = loader.size() + 1;
    return std::string(reinterpret_cast<char *>(&header), sizeof header) +
           std::string(reinterpret_cast<char *>(&interp), sizeof interp) + loader +
           std::string(1, '\0');
}

TEST(NamedBy, TheInterpreterOnAScriptsFirstLine)
{
    // The two cases with a NUL inside give their length, 11, because a plain literal would be cut
    // at the NUL and the bytes after it would go untested.
    const struct {
        const char *what;
        std::string start;
        const char *interpreter;  // none: nothing is named
    } cases[] = {
        {"with an argument", "#!/usr/bin/python9 -u\nprint()\n", "/usr/bin/python9"},
        {"after blanks", "#! \t/bin/sh\n", "/bin/sh"},
        {"no newline at the file's end", "#!/nonexistent-interp", "/nonexistent-interp"},
        {"a carriage return is part of it", "#!/bin/sh\r\necho\r\n", "/bin/sh\r"},
        {"a NUL ends it", std::string("#!/bin/s\0h\n", 11), "/bin/s"},
        {"nothing after the mark", "#!\n", nullptr},
        {"a NUL after the mark", std::string("#!\0/bin/sh\n", 11), nullptr},
        {"only blanks", "#!   ", nullptr},
        {"not a script", "echo hello\n", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto &c : cases) {
        std::optional<needed_file> needed = named_by_bytes(c.start);
        ASSERT_EQ(needed.has_value(), c.interpreter != nullptr) << c.what;
        if (needed) {
            EXPECT_STREQ(needed->kind, "interpreter") << c.what;
            EXPECT_EQ(needed->name, c.interpreter) << c.what;
        }
    }
}

TEST(NamedBy, TheProgramLoaderInAnElfHeader)
{
    std::optional<needed_file> needed = named_by_bytes(elf_naming("/lib/ld-missing.so.2"));
    ASSERT_TRUE(needed);
    EXPECT_STREQ(needed->kind, "program loader");
    EXPECT_EQ(needed->name, "/lib/ld-missing.so.2");
}

TEST(NamedBy, AnElfFileCutShortOrWithoutALoaderNamesNothing)
{
    std::string whole = elf_naming("/lib/ld.so");
    // Five bytes hold just the magic and the class, 63 stop one short of a whole header, and 74
    // end ten bytes into the program header.
    for (std::size_t length : {std::size_t(5), sizeof(Elf64_Ehdr) - 1, sizeof(Elf64_Ehdr) + 10})
        EXPECT_FALSE(named_by_bytes(whole.substr(0, length))) << length;
    std::string no_program_headers = whole;
    // On a little-endian machine this is the low byte of the two-byte count, so clearing it turns
    // 1 into 0 while the program header itself stays in the image.
    no_program_headers[offsetof(Elf64_Ehdr, e_phnum)] = 0;
    EXPECT_FALSE(named_by_bytes(no_program_headers));
}

class MissingFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ombit-unit-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override
    {
        // rmdir takes only an empty folder, so whatever a test puts there has to go through
        // program(), which records it.
        for (const std::string &file : made)
            unlink(file.c_str());
        rmdir(dir.c_str());
    }
    std::string program(const std::string &name, const std::string &content)
    {
        std::string path = dir + "/" + name;
        // The stream is a temporary and closes at the end of the statement, so the content is on
        // file before the path is handed out.
        std::ofstream(path) << content;
        chmod(path.c_str(), 0755);
        made.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> made;
};

TEST_F(MissingFile, IsTheInterpreterThatIsNotThereFollowingInterpretersOfInterpreters)
{
    std::string missing = dir + "/no-such-interpreter";
    std::string script = program("script", "#!" + missing + " -x\n");
    std::optional<needed_file> needed = missing_file_of(script.c_str());
    ASSERT_TRUE(needed);
    EXPECT_EQ(needed->name, missing);

    // outer names inner, which exists, and inner names the missing file: the answer is the end of
    // the chain, not the first link.
    std::string inner = program("inner", "#!" + missing + "\n");
    std::string outer = program("outer", "#!" + inner + "\n");
    needed = missing_file_of(outer.c_str());
    ASSERT_TRUE(needed);
    EXPECT_EQ(needed->name, missing);
}

TEST_F(MissingFile, ThroughAFileThatIsNoFolder)
{
    // /etc/passwd is a plain file, so looking below it fails with ENOTDIR and not ENOENT; that has
    // to count as missing too.
    std::string script = program("script", "#!/etc/passwd/x\n");
    std::optional<needed_file> needed = missing_file_of(script.c_str());
    ASSERT_TRUE(needed);
    EXPECT_EQ(needed->name, "/etc/passwd/x");
}

TEST_F(MissingFile, IsNoneWhenTheProgramItselfIsNotThereOrLacksNothing)
{
    EXPECT_FALSE(missing_file_of((dir + "/nothing").c_str()));
    EXPECT_FALSE(missing_file_of(""));
    EXPECT_FALSE(missing_file_of(program("fine", "#!/bin/sh\n").c_str()));
    EXPECT_FALSE(missing_file_of(program("plain", "echo hi\n").c_str()));
}

TEST_F(MissingFile, ANameWithoutASlashIsLookedForAlongPath)
{
    std::string missing = dir + "/gone";
    program("tool", "#!" + missing + "\n");
    const char *old = std::getenv("PATH");
    std::string saved = old ? old : "";
    // The first entry does not exist, so the search has to go on to the second to find the tool.
    setenv("PATH", ("/nonexistent:" + dir).c_str(), 1);
    std::optional<needed_file> needed = missing_file_of("tool");
    // PATH is put back before the assertion, which would leave the test early and pass the changed
    // PATH on to later tests.
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(needed);
    EXPECT_EQ(needed->name, missing);
}

}  // namespace
