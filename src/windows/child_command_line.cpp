#include "child_command_line.h"

bool needs_quotes(const std::wstring &program)
{
    return program.find_first_of(L" \t") != std::wstring::npos &&
           program.find(L'"') == std::wstring::npos;
}

std::wstring build_child_command_line(int argc, wchar_t *argv[])
{
    std::wstring line;
    line.reserve(200);  // enough for most command lines in one allocation; it grows as needed
    for (int i = 1; i < argc; ++i) {
        bool quoted = i == 1 && needs_quotes(argv[i]);
        if (quoted)
            line += L'"';
        line += argv[i];
        if (quoted)
            line += L'"';
        line += L' ';
    }
    return line;
}
