// Starts a program as a parent that wants no console window for it starts it,
// waits for it, and reports how it ended: "status N".  The end-to-end tests start
// the launcher so.
//     hidden_parent no-window|detached PROGRAM [ARGUMENT ...]
// no-window: CREATE_NO_WINDOW, a console of its own that has no window; its
// standard handles are that console's.  detached: DETACHED_PROCESS, no console.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 3) {
        std::fputs("usage: hidden_parent no-window|detached PROGRAM [ARGUMENT ...]\n", stderr);
        return 2;
    }
    DWORD how = std::wstring(argv[1]) == L"detached" ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    // Each in quotes, which is enough for the tests' paths: none holds a quote or
    // ends in a backslash.
    std::wstring line;
    for (int i = 2; i < argc; ++i)
        line += L"\"" + std::wstring(argv[i]) + L"\" ";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, how, nullptr, nullptr,
                        &startup, &child)) {
        std::fprintf(stderr, "hidden_parent: cannot start: error %lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    std::printf("status %lu\n", status);
    return 0;
}
