// The console on Windows: the error line, and the key that a console window of
// the launcher's own waits for.

#include "platform.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The launcher's text as bytes for a file or a pipe: in the ANSI code page, as the
// system's 8-bit calls give it.
std::string ansi_bytes(const std::wstring &text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string bytes(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

}  // namespace

// To a console in the platform's own characters, which a console shows as they
// are; to a file or a pipe as the 8-bit bytes that the system's 8-bit calls give.
void write_error_line(const std::wstring &line)
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        std::wstring whole = line + L"\n";
        DWORD written = 0;
        WriteConsoleW(error, whole.data(), DWORD(whole.size()), &written, nullptr);
    } else {
        std::fprintf(stderr, "%s\n", ansi_bytes(line).c_str());
    }
}

namespace {

// Whether the console has a window on the screen: one made with CREATE_NO_WINDOW
// has none, and one made hidden (SW_HIDE), Wine's on a Unix terminal or a
// pseudoconsole's is not shown.  IsWindowVisible is USER32's, which the launcher
// does not import, so that a launch loads no more than KERNEL32: it is looked up
// only here, on the way to a wait, and without it nothing waits.
bool console_window_shown()
{
    HWND window = GetConsoleWindow();
    if (!window)
        return false;
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    FARPROC found = user32 ? GetProcAddress(user32, "IsWindowVisible") : nullptr;
    // By way of void (*)(), the way to give a FARPROC its function's own type.
    auto visible = reinterpret_cast<BOOL(WINAPI *)(HWND)>(reinterpret_cast<void (*)()>(found));
    return visible && visible(window);
}

}  // namespace

// Started from a shortcut or by a double-click, the launcher is alone on a console
// made for it, which closes as soon as it ends.  It waits only where a person sees
// the line and can press a key: on a console window that is shown, with its input
// and standard error there.
bool alone_on_console()
{
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) && console_window_shown();
}

void wait_for_key()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    SetConsoleMode(input, 0);  // a key, not a line
    wchar_t key;
    DWORD read = 0;
    ReadConsoleW(input, &key, 1, &read, nullptr);
    SetConsoleMode(input, mode);
}
