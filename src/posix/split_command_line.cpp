/*
 * Cuts a command line into a program name and its arguments, left to right by byte offset. The
 * name is split off first, and backslashes have no special meaning in it; what follows goes to the
 * argument splitter, where they can escape quotes. Scanning goes by the calling thread's locale,
 * so that must be in place before a call. Names and rests are views into the caller's line, which
 * must outlive them; arguments are copies.
 */
#include "split_command_line.h"

#include <cwchar>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The bytes in the character that starts at `at`.  Every multibyte encoding in use
// keeps ASCII bytes for themselves, so only a byte of 0x80 or more can lead.
std::size_t char_length(std::string_view line, std::size_t at)
{
    if (static_cast<unsigned char>(line[at]) < 0x80)
        return 1;
    std::mbstate_t state{};
    // Failures come back as size_t(-1) or size_t(-2), more than the line has left, so the one
    // comparison below catches both.
    std::size_t length = std::mbrlen(line.data() + at, line.size() - at, &state);
    // An invalid or incomplete sequence is one byte on its own.
    return length == 0 || length > line.size() - at ? 1 : length;
}

// Where the first character that `stop` holds for lies, from `at`, or the end.
template <typename Stop>
std::size_t find_char(std::string_view line, std::size_t at, Stop stop)
{
    while (at < line.size() && !stop(line[at]))
        at += char_length(line, at);
    return at;
}

}  // namespace

program_name split_program_name(std::string_view line)
{
    if (!line.empty() && line[0] == '"') {
        std::size_t close = find_char(line, 1, [](char c) { return c == '"'; });
        // With no closing quote, close is the line's size, and substr would throw one past it.
        std::size_t rest = close < line.size() ? close + 1 : close;
        return {line.substr(1, close - 1), line.substr(rest)};
    }
    std::size_t end = find_char(line, 0, is_blank);
    return {line.substr(0, end), line.substr(end)};
}

std::optional<program_name> longer_program_name(std::string_view line, const program_name &name)
{
    std::size_t end = name.name.size();
    if ((!line.empty() && line[0] == '"') || end >= line.size())
        return std::nullopt;
    // Starting past the blank that ended the last name makes each name longer: in `my prog x`,
    // "my" becomes "my prog", leaving " x".
    end = find_char(line, end + 1, is_blank);
    return program_name{line.substr(0, end), line.substr(end)};
}

std::vector<std::string> split_arguments(std::string_view rest)
{
    std::vector<std::string> arguments;
    std::size_t at = 0;
    for (;;) {
        while (at < rest.size() && is_blank(rest[at]))
            ++at;
        if (at == rest.size())
            return arguments;

        std::string argument;
        bool grouped = false;
        while (at < rest.size() && (grouped || !is_blank(rest[at]))) {
            std::size_t backslashes = 0;
            while (at < rest.size() && rest[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at < rest.size() && rest[at] == '"') {
                // Three backslashes and a quote give one backslash here, then a literal quote.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++at;
                } else if (grouped && at + 1 < rest.size() && rest[at + 1] == '"') {
                    argument += '"';
                    at += 2;
                    grouped = false;
                } else {
                    grouped = !grouped;
                    ++at;
                }
                continue;
            }
            argument.append(backslashes, '\\');
            // The loop tested its condition before the backslashes were taken, so the end and
            // blanks are tested again: after a final `a\` there is no character left to read.
            if (at == rest.size() || (!grouped && is_blank(rest[at])))
                break;
            std::size_t length = char_length(rest, at);
            argument.append(rest.substr(at, length));
            at += length;
        }
        arguments.push_back(std::move(argument));
    }
}

std::vector<std::string> split_command_line(std::string_view line)
{
    program_name program = split_program_name(line);
    std::vector<std::string> arguments = split_arguments(program.rest);
    arguments.insert(arguments.begin(), std::string(program.name));
    return arguments;
}
