// Errors on Windows: the system's error codes, and its words for them.

#include "platform.h"

#include "child_command_line.h"

#include <windows.h>

bool means_not_found(const launch_error &error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_MOD_NOT_FOUND;
}

// "File not found.\r\n" becomes "File not found".
std::wstring error_words(const launch_error &error, const std::wstring &program)
{
    if (error == unsafe_argument_error)
        return L"an argument holds characters that cannot be passed safely";
    wchar_t words[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, words, sizeof words / sizeof *words, nullptr);
    std::wstring reason(words, length);
    while (!reason.empty() && std::wstring(L" \t\r\n.").find(reason.back()) != std::wstring::npos)
        reason.pop_back();
    if (reason.empty())
        return L"error " + std::to_wstring(error);
    // Some messages name the program through an insert: "%1 is not a valid Win32 application".
    std::wstring::size_type insert = reason.find(L"%1");
    if (insert != std::wstring::npos)
        reason.replace(insert, 2, program);
    return reason;
}
