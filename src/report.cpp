#include "report.h"

#include "launch.h"

#include <cstdio>

namespace {

// The system's own words for an error, made a phrase to follow a colon:
// "File not found.\r\n" becomes "file not found".
text reason_for(DWORD error, const text &program)
{
    TCHAR words[512];
    DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, words, sizeof words / sizeof *words, nullptr);
    text reason(words, length);
    while (!reason.empty() && text(_T(" \t\r\n.")).find(reason.back()) != text::npos)
        reason.pop_back();
    if (reason.empty()) {
        text digits;
        do
            digits.insert(digits.begin(), TCHAR(_T('0') + error % 10));
        while (error /= 10);
        return _T("error ") + digits;
    }
    if (reason[0] >= _T('A') && reason[0] <= _T('Z'))
        reason[0] = TCHAR(reason[0] - _T('A') + _T('a'));
    // Some messages name the program through an insert: "%1 is not a valid Win32 application".
    text::size_type insert = reason.find(_T("%1"));
    if (insert != text::npos)
        reason.replace(insert, 2, program);
    return reason;
}

// One line on standard error, written so that it reads right: to a console in the
// platform's own characters, which a console shows as they are; to a file or a pipe
// as the 8-bit bytes that the system's 8-bit calls give.
void write_error_line(const text &line)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        text whole = line + _T("\n");
        DWORD written = 0;
        WriteConsole(error, whole.data(), DWORD(whole.size()), &written, nullptr);
    } else {
        std::fprintf(stderr, "%s\n", ansi_bytes(line).c_str());
    }
}

// Started from a shortcut or by a double-click, the launcher is alone on a console
// made for it, which closes as soon as it ends.
void wait_for_a_key_when_alone()
{
    DWORD processes[2];
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1 || !GetConsoleMode(input, &mode))
        return;
    write_error_line(_T("Press a key to close this window."));
    SetConsoleMode(input, 0);  // a key, not a line
    TCHAR key;
    DWORD read = 0;
    ReadConsole(input, &key, 1, &read, nullptr);
    SetConsoleMode(input, mode);
}

}  // namespace

int report_failure(const text &program, DWORD error)
{
    write_error_line(_T("ombit: cannot start \"") + program + _T("\": ") + reason_for(error, program));
    wait_for_a_key_when_alone();
    return names_no_program(error) || error == ERROR_MOD_NOT_FOUND ? 127 : 126;
}
