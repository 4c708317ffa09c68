#include "child_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string built_from(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return build_child_command_line(int(arguments.size()), argv.data());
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
        {"blanks and tabs kept", {"C:\\My Games\\nwn.exe", "x\ty"}, "C:\\My Games\\nwn.exe x\ty "},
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
