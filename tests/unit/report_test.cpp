/*
 * Checks how error text is made printable and how failures are worded. Control characters become
 * visible escapes, a message's first letter is lowered, and an error number, with a kind and a
 * file where given, becomes a phrase. The wording checks chain error_words and as_phrase through
 * one helper, so their expected strings depend on both.
 */
#include "report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Shown, WritesOutControlCharactersAndKeepsEverythingElse)
{
    // The NUL case passes a length of 2, since a string built from the bare literal would stop at
    // the NUL. The last case ends in two bytes of a three-byte UTF-8 sequence, which must come
    // through unchanged.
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

TEST(AsPhrase, LowersTheFirstLetterUnlessTheFirstWordIsInCapitals)
{
    EXPECT_EQ(as_phrase<char>("No such file or directory"), "no such file or directory");
    EXPECT_EQ(as_phrase<char>("already lower"), "already lower");
    EXPECT_EQ(as_phrase<wchar_t>(L"DLL initialization failed"), L"DLL initialization failed");
    // A single capital does not count as a word in capitals, so "A" is lowered while "DLL" stays.
    EXPECT_EQ(as_phrase<wchar_t>(L"A file"), L"a file");
    EXPECT_EQ(as_phrase<char>(""), "");
}

// The words as the failure line gives them.
std::string phrase(int number, const char *kind = nullptr, std::string file = {})
{
    return as_phrase(error_words({number, kind, file}, "x"));
}

TEST(ErrorWords, AreTheSystemsOrNameTheMissingFile)
{
    EXPECT_EQ(phrase(ENOENT), "no such file or directory");
    EXPECT_EQ(phrase(EACCES), "permission denied");
    EXPECT_EQ(phrase(EAGAIN), "too many processes");
    // The carriage return comes through raw: error_words does not escape the file name.
    EXPECT_EQ(phrase(ENOENT, "interpreter", "/bin/sh\r"),
              "interpreter \"/bin/sh\r\" not found");
    EXPECT_EQ(phrase(ENOENT, "program loader", "/lib/ld.so"),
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
