#include "child_command_line.h"

bool needs_quotes(const TCHAR *program)
{
    text name = program;
    return name.find_first_of(_T(" \t")) != text::npos && name.find(_T('"')) == text::npos;
}

text build_child_command_line(int argc, TCHAR *argv[], bool quote_program)
{
    text line;
    line.reserve(200);  // enough for most command lines in one allocation; it grows as needed
    for (int i = 1; i < argc; ++i) {
        bool quoted = i == 1 && quote_program && needs_quotes(argv[i]);
        if (quoted)
            line += _T('"');
        line += argv[i];
        if (quoted)
            line += _T('"');
        line += _T(' ');
    }
    return line;
}
