#include "child_command_line.h"

#include <algorithm>
#include <string_view>

namespace {

using text = std::wstring_view;

// What cmd.exe acts on outside double quotes, in any command it runs: & | < >
// run, pipe and redirect, and ^ escapes the next character, a quote too, which
// then opens no quotes.  Between double quotes they are plain text.
constexpr text in_any_command = L"&|<>^";
// ( ) too where cmd.exe runs the program: they group commands into blocks, in a
// batch file's own commands too, where a ) in an argument can end a block.
// Elsewhere they are left as they are, so that the system still finds a program
// by longer names in "C:\Program Files (x86)\..." typed without quotes.
constexpr text in_cmds_commands = L"&|<>^()";

bool holds_any(text argument, text characters)
{
    return argument.find_first_of(characters) != text::npos;
}

// Who reads the child's command line, as far as cmd.exe's rules go; each one
// reads it by more of them than the one before.
enum class reader {
    program,     // the program itself
    batch_file,  // cmd.exe, which the system starts for a .bat or .cmd file: cmd /c "line"
    cmd,         // cmd.exe started by name, which may take the quotes off its command
};

bool ends_in(text name, text end)
{
    if (name.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        wchar_t c = name[name.size() - end.size() + i];
        if (c >= L'A' && c <= L'Z')
            c = wchar_t(c - L'A' + L'a');
        if (c != end[i])
            return false;
    }
    return true;
}

// Whether the name is that file's, alone or after a folder.
bool names_file(text name, text file)
{
    return ends_in(name, file) &&
           (name.size() == file.size() ||
            text(L"\\/:").find(name[name.size() - file.size() - 1]) != text::npos);
}

// Who reads the line of a program by that name; case makes no difference to the
// system.
reader reader_of_name(text name)
{
    if (names_file(name, L"cmd") || names_file(name, L"cmd.exe"))
        return reader::cmd;
    if (ends_in(name, L".bat") || ends_in(name, L".cmd"))
        return reader::batch_file;
    return reader::program;
}

// The system takes the program's name from the line's start: what is in quotes
// there, or the first word, and when that names nothing, ever longer runs of
// words (CreateProcess).  Each name it may take is looked at, without its quotes
// and the dots and blanks at its end, which the system leaves off; the one whose
// reader goes by the most of cmd.exe's rules counts.
reader reader_of_line(text line)
{
    reader found = reader::program;
    std::wstring name;    // the line so far, without its quotes
    std::size_t end = 0;  // of the name, without the dots and blanks at its end
    for (wchar_t c : line) {
        if (c == L' ' || c == L'\t')
            found = std::max(found, reader_of_name(text(name).substr(0, end)));
        if (c == L'"')
            continue;
        name += c;
        if (c != L'.' && c != L' ')
            end = name.size();
    }
    return found;
}

// Whether cmd.exe, reading the line, finds each of those characters between
// double quotes: every quote opens or closes them, and a line feed closes them.
bool quoted_for_cmd(text line, text acted_on)
{
    bool quoted = false;
    for (wchar_t c : line) {
        if (c == L'"')
            quoted = !quoted;
        else if (c == L'\n')
            quoted = false;
        else if (!quoted && acted_on.find(c) != text::npos)
            return false;
    }
    return true;
}

// cmd.exe runs what follows its switch /c (or /k, or /r) as a command, and when
// that starts with a quote it may first take off that quote and the last one on
// the line (cmd /?); the line must hold without them too.
bool quoted_for_cmd_itself(const std::wstring &line)
{
    const std::size_t last = line.rfind(L'"');
    for (std::size_t quote = line.find(L'"'); quote != text::npos;
         quote = line.find(L'"', quote + 1)) {
        std::size_t letter = quote == 0 ? text::npos : line.find_last_not_of(L" \t", quote - 1);
        if (letter == text::npos || letter == 0 || line[letter - 1] != L'/' ||
            text(L"cCkKrR").find(line[letter]) == text::npos)
            continue;
        std::wstring without = line;
        without.erase(last, 1);
        if (quote != last)
            without.erase(quote, 1);
        if (!quoted_for_cmd(without, in_cmds_commands))
            return false;
    }
    return true;
}

std::size_t trailing_backslashes(text argument)
{
    std::size_t kept = argument.find_last_not_of(L'\\');
    return argument.size() - (kept == text::npos ? 0 : kept + 1);
}

// In quotes, a program's name names exactly that program, which the system
// would otherwise look for by its first words first, the program's start-up
// reads it as one word, and cmd.exe runs it as one name.
bool needs_quotes(text program, text acted_on)
{
    return holds_any(program, L" \t") || holds_any(program, acted_on);
}

}  // namespace

std::optional<std::wstring> build_child_command_line(int argc, wchar_t *argv[])
{
    // Who reads the line goes by the names in it, which quotes do not change.
    std::wstring line;
    line.reserve(200);  // enough for most command lines in one allocation; it grows as needed
    for (int i = 1; i < argc; ++i) {
        line += argv[i];
        line += L' ';
    }
    const reader reader = reader_of_line(line);
    const text acted_on = reader == reader::program ? in_any_command : in_cmds_commands;

    line.clear();
    for (int i = 1; i < argc; ++i) {
        text argument = argv[i];
        bool quoted = (i == 1 ? needs_quotes(argument, acted_on) : holds_any(argument, acted_on)) &&
                      !holds_any(argument, L"\"");
        if (quoted)
            line += L'"';
        line += argument;
        // The child's start-up reads its own name to the closing quote as it is;
        // in a later argument, each two backslashes before a quote stand for one.
        if (quoted && i > 1)
            line.append(trailing_backslashes(argument), L'\\');
        if (quoted)
            line += L'"';
        line += L' ';
    }

    if (!quoted_for_cmd(line, acted_on))
        return std::nullopt;
    // cmd.exe expands % even between quotes, into text that may hold quotes of its
    // own (%CMDCMDLINE%); a line feed ends its command, and it drops carriage returns.
    if (reader != reader::program && line.find_first_of(L"%\r\n") != text::npos)
        return std::nullopt;
    if (reader == reader::cmd && !quoted_for_cmd_itself(line))
        return std::nullopt;
    return line;
}
