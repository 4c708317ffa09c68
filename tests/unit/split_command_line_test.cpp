/*
 * Checks the splitting of a command line into a program name and arguments, where the name follows
 * simpler quoting rules than the rest. Tables of lines and expected words cover blanks, quotes and
 * backslashes, first in the default locale and then in Shift-JIS, where a byte that looks like a
 * backslash may be half of a character. Another test lengthens an unquoted name blank by blank, as
 * a path with spaces needs.
 */
#include "split_command_line.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using words = std::vector<std::string>;

struct split_case {
    const char *what;
    const char *line;
    words arguments;  // the program name first
};

TEST(SplitCommandLine, FollowsTheRunTimeStartUpRules)
{
    // Inside a group, two quotes give one quote and close the group: in "a""   b" the first word
    // is a", the blanks then separate, and the last quote opens an empty group after b. Before a
    // quote, backslashes count in pairs: three and a quote give one backslash and a plain quote,
    // while four and a quote give two backslashes and open a group. The name is always present,
    // even if empty, so an empty line still gives one word.
    const split_case cases[] = {
        // Blanks and tabs
        {"words", "prog a b c", {"prog", "a", "b", "c"}},
        {"runs of blanks and tabs, a trailing blank", "prog  a\t\tb ", {"prog", "a", "b"}},
        {"nothing after the name", "prog ", {"prog"}},
        {"an empty line", "", {""}},
        // Double-quote groups
        {"a group keeps blanks", "prog \"a b\" c", {"prog", "a b", "c"}},
        {"a group keeps tabs", "prog \"a\tb\"", {"prog", "a\tb"}},
        {"an empty group is an empty argument", "prog \"\" x", {"prog", "", "x"}},
        {"a group inside a word", "prog a\"b c\"d", {"prog", "ab cd"}},
        {"groups one after the other", "prog \"a \"b\" c\"", {"prog", "a b c"}},
        {"a group left open runs to the end", "prog \"a b", {"prog", "a b"}},
        // Two double quotes inside a group give one and end it
        {"then blanks separate again", "prog \"a\"\"   b\"", {"prog", "a\"", "b"}},
        {"then a word goes on", "prog \"a\"\"b c\"", {"prog", "a\"b", "c"}},
        {"outside a group they are an empty group", "prog a\"\"b", {"prog", "ab"}},
        {"three in a row", "prog \"\"\"", {"prog", "\""}},
        // Backslashes
        {"alone they are literal", "prog a\\b a\\\\b \\", {"prog", "a\\b", "a\\\\b", "\\"}},
        {"an odd run before a quote escapes it", "prog a\\\"b \\\\\\\"", {"prog", "a\"b", "\\\""}},
        {"an even run before a quote is halved", "prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"a group that ends in one", "prog \"a\\\\\" b", {"prog", "a\\", "b"}},
        {"four then a quote", "prog \\\\\\\\\"", {"prog", "\\\\"}},
        // The program name
        {"a quoted name keeps its blanks", "\"C:\\Program Files\\x.exe\" a",
         {"C:\\Program Files\\x.exe", "a"}},
        {"an argument may follow a quoted name at once", "\"a b\"c d", {"a b", "c", "d"}},
        {"a quoted name left open runs to the end", "\"a b", {"a b"}},
        {"an empty quoted name", "\"\" x", {"", "x"}},
        {"quotes in an unquoted name are plain", "a\"b c", {"a\"b", "c"}},
        {"backslashes in the name are plain", "C:\\dir\\\" x", {"C:\\dir\\\"", "x"}},
        {"a leading blank leaves the name empty", " x", {"", "x"}},
        {"a single blank", " ", {""}},
    };
    for (const split_case &c : cases)
        EXPECT_EQ(split_command_line(c.line), c.arguments) << c.what << ": [" << c.line << "]";
}

TEST(SplitCommandLine, LongerProgramNamesRunToEachFollowingBlank)
{
    const std::string line = "/opt/My Games/game -x ";
    program_name name = split_program_name(line);
    std::vector<std::string> names = {std::string(name.name)};
    // Each step moves the end of the name to the next blank, or to the end of the line when none
    // is left. The trailing blank therefore gives one more name, the whole line, after which there
    // is nothing to lengthen.
    while (std::optional<program_name> longer = longer_program_name(line, name)) {
        name = *longer;
        names.emplace_back(name.name);
        // Name and rest always join to the exact line, so the blank that ends the name belongs to
        // the rest.
        EXPECT_EQ(std::string(name.name) + std::string(name.rest), line);
    }
    EXPECT_EQ(names, (words{"/opt/My", "/opt/My Games/game", "/opt/My Games/game -x",
                            "/opt/My Games/game -x "}));

    // The second candidate is /opt/My Games/game, which leaves " -x "; the blanks around -x must
    // add no empty arguments.
    program_name found = *longer_program_name(line, split_program_name(line));
    EXPECT_EQ(split_arguments(found.rest), words{"-x"});

    EXPECT_FALSE(longer_program_name("\"a b\" c", split_program_name("\"a b\" c")))
        << "a quoted name is never made longer";
    EXPECT_FALSE(longer_program_name("prog", split_program_name("prog")));
}

// Shift-JIS puts 0x5C, the backslash, in the trail byte of some characters:
// 0x95 0x5C is U+8868, 0x83 0x5C is U+30BD.
TEST(SplitCommandLine, ATrailByteIsNeverABackslash)
{
    // The C library looks at LOCPATH while newlocale loads the locale, so it is set only around
    // that call. It is removed before the result is checked, so that a failed load does not leave
    // it set.
    ASSERT_EQ(setenv("LOCPATH", SHIFT_JIS_LOCPATH, 1), 0);
    locale_t shift_jis = newlocale(LC_CTYPE_MASK, "ja_JP.SJIS", locale_t(0));
    unsetenv("LOCPATH");
    ASSERT_TRUE(shift_jis) << "no Shift-JIS locale in " SHIFT_JIS_LOCPATH;

    // Were the 0x5C of a character counted as a backslash, it would escape the quote after it and
    // the group would not open or close there. One expected word is written as two literals
    // because a hex escape takes in every hex digit that follows, and the a would join \x5c.
    const split_case cases[] = {
        {"before a closing quote", "prog \"\x95\x5c\" x", {"prog", "\x95\x5c", "x"}},
        {"before an opening quote", "prog \x83\x5c\"a b\"", {"prog", "\x83\x5c" "a b"}},
        {"two trail backslashes then a quote", "prog \x95\x5c\x83\x5c\" x\"",
         {"prog", "\x95\x5c\x83\x5c x"}},
        {"a real backslash after one still escapes", "prog \x95\x5c\\\"", {"prog", "\x95\x5c\""}},
        {"in the program name", "\x95\x5c\" x", {"\x95\x5c\"", "x"}},
        {"a lead byte at the very end", "prog a\x95", {"prog", "a\x95"}},
    };
    // Changes the locale of this thread only. The loop uses EXPECT rather than ASSERT, so a failed
    // case still reaches the lines that put the old locale back.
    locale_t previous = uselocale(shift_jis);
    for (const split_case &c : cases)
        EXPECT_EQ(split_command_line(c.line), c.arguments) << c.what;
    // The old locale must be back before the other is freed, as a locale in use may not be freed.
    // The last check needs it too: there 0x5C after 0x95 is a real backslash that escapes the
    // quote, so the group runs to the end of the line.
    uselocale(previous);
    freelocale(shift_jis);

    // In the C locale every byte stands alone, and the same bytes read otherwise.
    EXPECT_EQ(split_command_line("prog \"\x95\x5c\" x"), (words{"prog", "\x95\" x"}));
}

}  // namespace
