// Fuzzes the Windows child command line: the input is the arguments after the
// launcher's own name, separated by NUL bytes, each byte one character.
//
// What must always hold for a line that is built (one that is refused is never
// passed on):
//   - cmd.exe, reading it, finds each of & | < > ^ ( ) between double quotes,
//     every quote opening or closing them and a line feed closing them;
//   - for a program named as cmd.exe or a batch file, it holds no %, carriage
//     return or line feed;
//   - where the arguments hold none of those characters, it is the arguments
//     joined, each followed by one blank;
//   - where they hold no double quote, the C run-time's start-up splits it into
//     the program's name, each argument that was put in quotes as it was, and the
//     words of each other argument.

#include "windows/child_command_line.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using words = std::vector<std::wstring>;

const std::wstring_view metacharacters = L"&|<>^()";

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

bool metacharacters_quoted(std::wstring_view line)
{
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"')
            quoted = !quoted;
        else if (c == L'\n')
            quoted = false;
        else if (!quoted && metacharacters.find(c) != std::wstring_view::npos)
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

    check(metacharacters_quoted(*line), "cmd.exe finds its characters between quotes");
    if (read_by_cmd(arguments[1]))
        check(!holds_any(*line, L"%\r\n"), "no % and no line ends where cmd.exe reads the line");

    bool plain = true;
    bool quotes = false;
    std::wstring joined;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        plain = plain && !holds_any(arguments[i], metacharacters) &&
                !(i == 1 && holds_any(arguments[i], L" \t"));
        quotes = quotes || holds_any(arguments[i], L"\"");
        joined += arguments[i] + L' ';
    }
    if (plain)
        check(*line == joined, "arguments without those characters are joined as they are");

    if (quotes)
        return 0;
    words expected = {arguments[1]};  // in quotes, or without a blank
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (holds_any(arguments[i], metacharacters)) {
            expected.push_back(arguments[i]);
        } else {
            words split = blank_split(arguments[i]);
            expected.insert(expected.end(), split.begin(), split.end());
        }
    }
    check(crt_split(*line) == expected, "the start-up reads each quoted argument as it was");
    return 0;
}
