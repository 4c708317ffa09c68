/*
 * Checks build_child_command_line through tables of arguments, each with the exact line expected
 * or with a refusal. The cases are byte strings: built_from widens them, calls the function with
 * an argv like the one a program gets at its start, and narrows the result. Each test puts a
 * launcher's name in front of the arguments, since the function leaves the first one out. The
 * first three tests cover lines that are built, the fourth those that are refused, and the last
 * one long input.
 */
#include "windows/child_command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The Windows command line is UTF-16; the cases are written in bytes, each one
// character.
std::wstring widened(const std::string &bytes)
{
    std::wstring text;
    // Through unsigned char, so that byte 0x95 becomes the character 0x95; a signed char would be
    // extended to 0xFF95.
    for (unsigned char byte : bytes)
        text += wchar_t(byte);
    return text;
}

// Undoes widened, and keeps only the low 8 bits of each character: enough here, where the
// characters come from single bytes.
std::string narrowed(const std::wstring &text)
{
    std::string bytes;
    for (wchar_t c : text)
        bytes += char(c);
    return bytes;
}

// The line, or nothing where the launch is refused.
std::optional<std::string> built_from(const std::vector<std::string> &arguments)
{
    std::vector<std::wstring> wide;
    for (const std::string &argument : arguments)
        wide.push_back(widened(argument));
    // Pointers are taken only once wide is complete: a later push_back could move the strings and
    // leave earlier pointers dangling.
    std::vector<wchar_t *> argv;
    for (std::wstring &argument : wide)
        argv.push_back(argument.data());
    // As in a real argv, a null pointer follows the last argument, and argc does not count it.
    argv.push_back(nullptr);
    std::optional<std::wstring> line = build_child_command_line(int(arguments.size()), argv.data());
    if (!line)
        return std::nullopt;
    return narrowed(*line);
}

// One row of a table whose line is to be built; what says which rule the row is for and is printed
// when it fails.
struct join_case {
    const char *what;
    std::vector<std::string> arguments;  // after the launcher's own name
    std::string line;
};

TEST(BuildChildCommandLine, JoinsEveryArgumentUnchangedEachFollowedByOneBlank)
{
    // An empty argument still brings its blank, so a, "", b, "" gives "a", two blanks, "b", two
    // blanks. No quotes mark it, and the child cannot tell it from spacing.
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
        // A refused line is an empty optional, which equals no string, so a refusal fails the row
        // too.
        EXPECT_EQ(built_from(arguments), c.line) << c.what;
    }
}

TEST(BuildChildCommandLine, QuotesAProgramWithBlanksThatHasNoQuotesOfItsOwn)
{
    // Only the first argument is quoted for a blank or a tab: "my game" gets quotes, while "two
    // words" after it stays bare. One quote anywhere in the name is enough to leave it as it is.
    const join_case cases[] = {
        {"a path with a blank", {"/opt/My Games/game", "-w"}, "\"/opt/My Games/game\" -w "},
        {"a tab", {"a\tb"}, "\"a\tb\" "},
        {"only the program", {"my game", "two words", "x"}, "\"my game\" two words x "},
        {"no blank: as it is", {"game", "-w"}, "game -w "},
        {"a quote of its own: as it is", {"\"a b\"c", "d"}, "\"a b\"c d "},
        {"an empty program", {"", "x"}, " x "},
        {"a character cmd.exe acts on", {"a&b.exe", "x"}, "\"a&b.exe\" x "},
        {"a backslash at the end stays one: the name is read to the quote as it is",
         {"C:\\a (1)\\", "x"},
         "\"C:\\a (1)\\\" x "},
    };
    for (const join_case &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "ombit");
        EXPECT_EQ(built_from(arguments), c.line) << c.what;
    }
}

TEST(BuildChildCommandLine, QuotesALaterArgumentThatCmdWouldActOnAndThatHasNoQuotes)
{
    // Before a closing quote, a program's argument parser halves a run of backslashes, so the run
    // is doubled: one at the end becomes two, three become six. A backslash further in, as in
    // a\b\&c, is not followed by a quote and stays single. Parentheses are quoted only when
    // cmd.exe runs the program, which is why the same (x86) stays bare after a plain program.
    const join_case cases[] = {
        {"a command after &", {"t.bat", "a & echo INJECTED"}, "t.bat \"a & echo INJECTED\" "},
        {"a redirection", {"t.bat", "x > INJ1.txt"}, "t.bat \"x > INJ1.txt\" "},
        {"each character alone", {"game", "&", "|", "<", ">", "^"},
         "game \"&\" \"|\" \"<\" \">\" \"^\" "},
        {"( ) too where cmd.exe runs the program", {"t.bat", "(", ")", "x)else(y"},
         "t.bat \"(\" \")\" \"x)else(y\" "},
        {"( ) in a batch file's name", {"a(1).bat", "x"}, "\"a(1).bat\" x "},
        {"( ) as they are elsewhere", {"game", "(x86)", "a)"}, "game (x86) a) "},
        {"a path with (x86) typed without quotes, for the system's search",
         {"C:\\Program", "Files", "(x86)\\Game\\game.exe", "-z"},
         "C:\\Program Files (x86)\\Game\\game.exe -z "},
        {"its own quotes around ( ) for a batch file", {"t.bat", "say \"(b)\""},
         "t.bat say \"(b)\" "},
        {"( ) outside its own quotes, for a program", {"game", "say \"a\" (b)"},
         "game say \"a\" (b) "},
        {"only the arguments that hold one", {"game", "-w", "a|b", "c d"}, "game -w \"a|b\" c d "},
        {"a backslash at the end doubled, to stand for itself before the quote",
         {"game", "C:\\x&y\\"},
         "game \"C:\\x&y\\\\\" "},
        {"every backslash of a run at the end doubled",
         {"game", "|\\\\\\"},
         "game \"|\\\\\\\\\\\\\" "},
        {"backslashes elsewhere as they are", {"game", "a\\b\\&c"}, "game \"a\\b\\&c\" "},
        {"quotes of its own, with the character between them: as it is",
         {"t.bat", "say \"a & b\""},
         "t.bat say \"a & b\" "},
        {"% to a program that is not cmd.exe's: plain text", {"game", "100%", "%PATH%"},
         "game 100% %PATH% "},
        {"cmd.exe after /c, not at the start of its command",
         {"cmd", "/c", "t.bat", "a & b"},
         "cmd /c t.bat \"a & b\" "},
        {"a name that only ends in cmd.exe", {"xcmd.exe", "/c", "a&b"}, "xcmd.exe /c \"a&b\" "},
        {"a batch file's name inside another", {"t.bat.exe", "%x%"}, "t.bat.exe %x% "},
        {"a line feed where no character needs quotes", {"game", "a\nb", "c&d"},
         "game a\nb \"c&d\" "},
    };
    for (const join_case &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "ombit");
        EXPECT_EQ(built_from(arguments), c.line) << c.what;
    }
}

// One row whose launch must be refused, so it has arguments but no line.
struct refusal_case {
    const char *what;
    std::vector<std::string> arguments;  // after the launcher's own name
};

TEST(BuildChildCommandLine, RefusesALineThatCmdWouldNotReadAsData)
{
    // Quotes are followed across the whole line, as cmd.exe reads it. After a"b the quotes are
    // open, so the one put before c&d would close them and leave the & outside. In x^"&" the caret
    // escapes the first quote, so the & is outside again. The rows with t.bat after another word
    // are refused because CreateProcessW, given no separate program name, may try longer pieces of
    // the line, up to each blank, as the file to start. After /c, cmd may strip the first and last
    // quote, which would bare the & in "a&b.bat".
    const refusal_case cases[] = {
        {"outside the argument's own quotes", {"game", "say \"a\" & b"}},
        {"( ) outside them, for a batch file", {"t.bat", "say \"a\" (b)"}},
        {"after a quote that an earlier argument left open", {"game", "a\"b", "c&d"}},
        {"an escaped quote, which opens no quotes", {"game", "x^\"&\""}},
        {"after a line feed, which closes quotes", {"game", "a\n&b"}},
        {"% to a batch file", {"t.bat", "%PATH%"}},
        {"% to a .cmd file", {"t.cmd", "100%"}},
        {"% in any case of the name", {"C:\\Dir\\T.BaT", "%x"}},
        {"% with dots and blanks at the name's end", {"t.bat. .", "%x"}},
        {"% with a dot at the name's end, without quotes", {"t.bat.", "%x"}},
        {"% to a batch file in quotes", {"C:\\My Dir\\t.bat", "%x"}},
        {"% to a batch file whose name holds quotes", {"\"C:\\My Dir\"\\t.bat", "%x"}},
        {"% to a batch file found by longer names", {"C:\\my", "dir\\t.bat", "%x"}},
        {"% to a batch file a later word may name", {"game.exe", "x.bat", "%x"}},
        {"% to cmd", {"cmd", "/c", "echo %PATH%"}},
        {"% to cmd.exe in a folder", {"C:\\Windows\\System32\\CMD.EXE", "/c", "echo", "%x%"}},
        {"% in the batch file's own name", {"100%.bat"}},
        {"a line feed to a batch file", {"t.bat", "a\nb"}},
        {"a carriage return to a batch file", {"t.bat", "a\rb"}},
        {"a quoted command after cmd /c, whose quotes it may take off",
         {"cmd", "/c", "a&b.bat", "x"}},
        {"the same after /C", {"cmd.exe", "/C", "echo a & echo b"}},
        {"the same after /k", {"cmd", "/k", "echo a | more"}},
        {"the same after /r among other switches", {"cmd", "/d", "/r", "(x)"}},
        {"the same with the quote at once after the switch", {"cmd", "/c\"a&b\""}},
    };
    for (const refusal_case &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "ombit");
        EXPECT_EQ(built_from(arguments), std::nullopt) << c.what;
    }
}

// Length alone must neither cut nor change a line: one argument of 300 characters, then 10000
// short ones.
TEST(BuildChildCommandLine, BuildsLinesFarBeyondTheFirstReservation)
{
    std::string long_argument(300, 'x');
    EXPECT_EQ(built_from({"ombit", long_argument}), long_argument + " ");

    std::vector<std::string> arguments = {"ombit"};
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        // Nine characters each, "arg", a digit and "abcde", and with the blank ten: 10000 of them
        // make the 100000 checked below. The changing digit would show arguments that were swapped
        // or repeated.
        arguments.push_back("arg" + std::to_string(i % 10) + "abcde");
        expected += arguments.back() + " ";
    }
    // A refusal becomes an empty string here, so it shows as a wrong size and not as an exception.
    std::string line = built_from(arguments).value_or("");
    EXPECT_EQ(line.size(), 100000u);
    EXPECT_EQ(line, expected);
}

}  // namespace
