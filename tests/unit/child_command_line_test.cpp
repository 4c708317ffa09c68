#include "windows/child_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The Windows command line is UTF-16; the cases are written in bytes, each one
// character.
std::wstring widened(const std::string &bytes)
{
    std::wstring text;
    for (unsigned char byte : bytes)
        text += wchar_t(byte);
    return text;
}

std::string narrowed(const std::wstring &text)
{
    std::string bytes;
    for (wchar_t c : text)
        bytes += char(c);
    return bytes;
}

std::string built_from(const std::vector<std::string> &arguments)
{
    std::vector<std::wstring> wide;
    for (const std::string &argument : arguments)
        wide.push_back(widened(argument));
    std::vector<wchar_t *> argv;
    for (std::wstring &argument : wide)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return narrowed(build_child_command_line(int(arguments.size()), argv.data()));
}

struct join_case {
    const char *what;
    std::vector<std::string> arguments;  // after the launcher's own name
    std::string line;
};

TEST(BuildChildCommandLine, JoinsEveryArgumentUnchangedEachFollowedByOneBlank)
{
    const join_case cases[] = {
        {"a program alone", {"game"}, "game "},
        {"in order", {"a", "b", "c"}, "a b c "},
        {"one empty argument", {""}, " "},
        {"empty ones among others", {"a", "", "b", ""}, "a  b  "},
        {"blanks and tabs kept after the program",
         {"game", "C:\\My Games\\nwn.exe", "x\ty"},
         "game C:\\My Games\\nwn.exe x\ty "},
        {"quotes and backslashes not added or removed",
         {"say \"hi\"", "a\\\\\"b", "\\"},
         "say \"hi\" a\\\\\"b \\ "},
        {"bytes above 0x7f", {"\x95\x5c", "\xff"}, "\x95\x5c \xff "},
    };
    for (const join_case &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "ombit");
        EXPECT_EQ(built_from(arguments), c.line) << c.what;
    }
}

TEST(BuildChildCommandLine, QuotesAProgramWithBlanksThatHasNoQuotesOfItsOwn)
{
    const join_case cases[] = {
        {"a path with a blank", {"/opt/My Games/game", "-w"}, "\"/opt/My Games/game\" -w "},
        {"a tab", {"a\tb"}, "\"a\tb\" "},
        {"only the program", {"my game", "two words", "x"}, "\"my game\" two words x "},
        {"no blank: as it is", {"game", "-w"}, "game -w "},
        {"a quote of its own: as it is", {"\"a b\"c", "d"}, "\"a b\"c d "},
        {"an empty program", {"", "x"}, " x "},
    };
    for (const join_case &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "ombit");
        EXPECT_EQ(built_from(arguments), c.line) << c.what;
    }
}

TEST(BuildChildCommandLine, BuildsLinesFarBeyondTheFirstReservation)
{
    std::string long_argument(300, 'x');
    EXPECT_EQ(built_from({"ombit", long_argument}), long_argument + " ");

    std::vector<std::string> arguments = {"ombit"};
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        arguments.push_back("arg" + std::to_string(i % 10) + "abcde");
        expected += arguments.back() + " ";
    }
    std::string line = built_from(arguments);
    EXPECT_EQ(line.size(), 100000u);
    EXPECT_EQ(line, expected);
}

}  // namespace
