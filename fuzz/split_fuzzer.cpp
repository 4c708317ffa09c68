// Fuzzes the reading of command lines: the splitter, and the builder whose output
// it reads.  The first byte picks the locale the text is read in (the C locale,
// UTF-8 or Shift-JIS, whose trail bytes may be backslashes); the rest is the text.
//
// Besides running clean under the sanitizers, what must always hold:
//  - splitting removes and never adds: no byte comes out more often than it went in;
//  - every longer program name is the line cut at a later point;
//  - plain arguments (no blank, tab, double quote or backslash), joined as the
//    launcher joins them and split again, come back as they were, and a program
//    name made of two of them with a blank between comes back whole.

#include "child_command_line.h"
#include "split_command_line.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

locale_t locales[3];

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "does not hold: %s\n", what);
        std::abort();
    }
}

void check_split(std::string_view line)
{
    std::array<long, 256> left{};
    for (unsigned char byte : line)
        ++left[byte];
    for (const std::string &argument : split_command_line(line))
        for (unsigned char byte : argument)
            check(--left[byte] >= 0, "a byte comes out more often than it went in");

    program_name name = split_program_name(line);
    while (std::optional<program_name> longer = longer_program_name(line, name)) {
        check(longer->name.size() > name.name.size(), "a longer name is longer");
        check(std::string(longer->name) + std::string(longer->rest) == line,
              "a longer name and its rest make the line");
        name = *longer;
    }
}

bool plain(char c)
{
    return c != ' ' && c != '\t' && c != '"' && c != '\\' && c != '\0';
}

void check_round_trip(std::string_view text)
{
    std::vector<std::string> arguments;
    std::string word;
    for (char c : text) {
        if (plain(c)) {
            word += c;
        } else if (!word.empty()) {
            arguments.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        arguments.push_back(std::move(word));
    if (arguments.empty())
        return;

    std::vector<char *> argv = {const_cast<char *>("ombit")};
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string line = build_child_command_line(int(argv.size() - 1), argv.data(), false);
    check(split_command_line(line) == arguments, "plain arguments come back as they were");

    // A program name with a blank, which the builder quotes, comes back whole.
    if (arguments.size() < 2)
        return;
    std::string program = arguments[0] + " " + arguments[1];
    argv[1] = program.data();
    line = build_child_command_line(int(argv.size() - 1), argv.data(), true);
    std::vector<std::string> read = split_command_line(line);
    check(!read.empty() && read[0] == program, "a quoted program name comes back whole");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    locales[0] = newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    locales[1] = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    locales[2] = newlocale(LC_CTYPE_MASK, "ja_JP.SJIS", locale_t(0));  // from LOCPATH
    for (locale_t &locale : locales)
        if (!locale)
            locale = locales[0];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    uselocale(locales[data[0] % 3]);
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    check_split(text);
    check_round_trip(text);
    return 0;
}
