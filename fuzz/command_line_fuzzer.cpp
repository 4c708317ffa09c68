// Fuzzes the Windows child command line: the input is the arguments after the
// launcher's own name, separated by NUL bytes, each byte one character.
//
// What must always hold for a line that is built (one that is refused is never
// passed on):
//   - cmd.exe, reading it, finds each of & | < > ^ between double quotes, every
//     quote opening or closing them and a line feed closing them, and ( ) too
//     for a program named as cmd.exe or a batch file;
//   - for such a program, it holds no %, carriage return or line feed;
//   - where the arguments hold none of those characters, it is the arguments
//     joined, each followed by one blank;
//   - where they hold no double quote, the C run-time's start-up splits it into
//     the program's name, each argument with one of & | < > ^ as it was, and each
//     other argument as it was or as its words (one with ( ) may have been put in
//     quotes).

#include "windows/child_command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using words = std::vector<std::wstring>;

const std::wstring_view in_any_command = L"&|<>^";
const std::wstring_view in_cmds_commands = L"&|<>^()";

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "does not hold: %s\n", what);
        std::abort();
    }
}

bool holds_any(std::wstring_view text, std::wstring_view characters)
{
    return text.find_first_of(characters) != std::wstring_view::npos;
}

bool blank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

bool quoted_for_cmd(std::wstring_view line, std::wstring_view acted_on)
{
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"')
            quoted = !quoted;
        else if (c == L'\n')
            quoted = false;
        else if (!quoted && acted_on.find(c) != std::wstring_view::npos)
            return false;
    }
    return true;
}

// Whether the program, by its own name, is one that cmd.exe reads the line for.
bool read_by_cmd(std::wstring name)
{
    std::wstring plain;
    for (wchar_t c : name)
        if (c != L'"')
            plain += c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
    while (!plain.empty() && (plain.back() == L'.' || plain.back() == L' '))
        plain.pop_back();
    std::wstring base = plain.substr(plain.find_last_of(L"\\/:") + 1);  // npos + 1 is 0
    auto ends_in = [&](std::wstring_view end) {
        return plain.size() >= end.size() &&
               plain.compare(plain.size() - end.size(), end.size(), end) == 0;
    };
    return base == L"cmd" || base == L"cmd.exe" || ends_in(L".bat") || ends_in(L".cmd");
}

// The C run-time's split of a command line, by Microsoft's rules ("Parsing C
// command-line arguments"), with msvcrt's "" in a group, which is one quote and
// ends the group.  The program's name is read to the first blank or tab, or in
// quotes to the next quote, with no backslash escapes.
words crt_split(std::wstring_view line)
{
    words split;
    std::size_t i = 0;
    std::wstring name;
    if (i < line.size() && line[i] == L'"') {
        for (++i; i < line.size() && line[i] != L'"'; ++i)
            name += line[i];
        if (i < line.size())
            ++i;
    }
    for (; i < line.size() && !blank(line[i]); ++i)
        name += line[i];
    split.push_back(name);

    for (;;) {
        while (i < line.size() && blank(line[i]))
            ++i;
        if (i == line.size())
            return split;
        std::wstring word;
        bool grouped = false;
        while (i < line.size() && (grouped || !blank(line[i]))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == L'"') {
                word.append(backslashes / 2, L'\\');
                if (backslashes % 2) {
                    word += L'"';
                } else if (grouped && i + 1 < line.size() && line[i + 1] == L'"') {
                    word += L'"';
                    grouped = false;
                    ++i;
                } else {
                    grouped = !grouped;
                }
                ++i;
            } else {
                word.append(backslashes, L'\\');
                if (i < line.size() && (grouped || !blank(line[i])))
                    word += line[i++];
            }
        }
        split.push_back(word);
    }
}

// The words of an argument that holds no quote: what lies between its blanks and tabs.
words blank_split(const std::wstring &argument)
{
    words split;
    std::wstring word;
    for (wchar_t c : argument + L' ') {
        if (!blank(c)) {
            word += c;
        } else if (!word.empty()) {
            split.push_back(word);
            word.clear();
        }
    }
    return split;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::wstring> arguments = {L"ombit", L""};
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += wchar_t(data[i]);
    }
    std::vector<wchar_t *> argv;
    for (std::wstring &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::optional<std::wstring> line = build_child_command_line(int(arguments.size()), argv.data());
    if (!line)
        return 0;

    const bool by_cmd = read_by_cmd(arguments[1]);
    check(quoted_for_cmd(*line, by_cmd ? in_cmds_commands : in_any_command),
          "cmd.exe finds its characters between quotes");
    if (by_cmd)
        check(!holds_any(*line, L"%\r\n"), "no % and no line ends where cmd.exe reads the line");

    bool plain = true;
    bool quotes = false;
    std::wstring joined;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        plain = plain && !holds_any(arguments[i], in_cmds_commands) &&
                !(i == 1 && holds_any(arguments[i], L" \t"));
        quotes = quotes || holds_any(arguments[i], L"\"");
        joined += arguments[i] + L' ';
    }
    if (plain)
        check(*line == joined, "arguments without those characters are joined as they are");

    if (quotes)
        return 0;
    const words split = crt_split(*line);
    check(!split.empty() && split[0] == arguments[1], "the program's name is read as it was");
    std::size_t next = 1;
    auto comes_next = [&](const words &these) {
        bool comes = split.size() - next >= these.size() &&
                     std::equal(these.begin(), these.end(), split.begin() + long(next));
        if (comes)
            next += these.size();
        return comes;
    };
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (holds_any(arguments[i], in_any_command))
            check(comes_next({arguments[i]}), "the start-up reads a quoted argument as it was");
        else if (!holds_any(arguments[i], L"()") || !comes_next({arguments[i]}))
            check(comes_next(blank_split(arguments[i])), "the start-up reads the other words");
    }
    check(next == split.size(), "the start-up reads no more words");
    return 0;
}
