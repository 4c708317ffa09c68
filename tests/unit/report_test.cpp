#include "report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Shown, WritesOutControlCharactersAndKeepsEverythingElse)
{
    const struct {
        const char *what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "/usr/bin/game -x", "/usr/bin/game -x"},
        {"a script's carriage return", "/bin/sh\r", "/bin/sh\\r"},
        {"newline and tab", "a\nb\tc", "a\\nb\\tc"},
        {"a terminal's escape", "\x1b[2Jgone", "\\x1b[2Jgone"},
        {"delete and the first control", std::string("\x7f\0", 2), "\\x7f\\x00"},
        {"backslashes and quotes stay", "C:\\a \"b\"", "C:\\a \"b\""},
        {"text in any script stays", "Игры \xe2\x82", "Игры \xe2\x82"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shown(c.text), c.shown) << c.what;
}

TEST(ErrorWords, AreTheSystemsOrNameTheMissingFile)
{
    EXPECT_EQ(error_words({ENOENT, nullptr, {}}, "x"), "no such file or directory");
    EXPECT_EQ(error_words({EACCES, nullptr, {}}, "x"), "permission denied");
    EXPECT_EQ(error_words({EAGAIN, nullptr, {}}, "x"), "too many processes");
    EXPECT_EQ(error_words({ENOENT, "interpreter", "/bin/sh\r"}, "x"),
              "interpreter \"/bin/sh\r\" not found");
    EXPECT_EQ(error_words({ENOENT, "program loader", "/lib/ld.so"}, "x"),
              "program loader \"/lib/ld.so\" not found");
}

TEST(ErrorWords, NotFoundIsAMissingFileOrFolder)
{
    EXPECT_TRUE(means_not_found({ENOENT, nullptr, {}}));
    EXPECT_TRUE(means_not_found({ENOTDIR, nullptr, {}}));
    EXPECT_TRUE(means_not_found({ENOENT, "interpreter", "/x"}));
    for (int other : {EACCES, ENOEXEC, E2BIG, EAGAIN, ELOOP, ENAMETOOLONG, EPERM})
        EXPECT_FALSE(means_not_found({other, nullptr, {}})) << other;
}

}  // namespace
