#include "launch.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// Ctrl-C and Ctrl-Break reach every process on the console: the child decides what
// they mean, and the launcher stays to wait for it.  A handler, unlike the ignore
// flag, is not inherited, so the child keeps the default handling.
BOOL WINAPI leave_interrupts_to_child(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// The system's own words for an error, made a phrase to follow a colon:
// "File not found.\r\n" becomes "file not found".
std::string reason_for(DWORD error, const std::string &program)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    std::string reason = length ? std::string(text, length) : "error " + std::to_string(error);
    while (!reason.empty() && std::string(" \t\r\n.").find(reason.back()) != std::string::npos)
        reason.pop_back();
    if (!reason.empty())
        reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    // Some messages name the program through an insert: "%1 is not a valid Win32 application".
    std::string::size_type insert = reason.find("%1");
    if (insert != std::string::npos)
        reason.replace(insert, 2, program);
    return reason;
}

int report_failure(const std::string &program, DWORD error)
{
    std::string line = "ombit: cannot start \"" + program + "\": " + reason_for(error, program);
    std::fprintf(stderr, "%s\n", line.c_str());
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 127 : 126;
}

}  // namespace

int launch_on_first_processor(std::string &child_command_line, const std::string &program)
{
    SetConsoleCtrlHandler(leave_interrupts_to_child, TRUE);

    // Created held, the child runs none of its code until its mask is narrowed.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, &child_command_line[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &child))
        return report_failure(program, GetLastError());

    // Processor 0 alone, never another in its place: when the launcher may not use
    // processor 0 the new mask is 0, which the system refuses, and the child keeps
    // the mask it inherited.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(child.hProcess, &process_mask, &system_mask))
        SetProcessAffinityMask(child.hProcess, process_mask & 1);

    if (ResumeThread(child.hThread) == DWORD(-1)) {
        DWORD error = GetLastError();
        TerminateProcess(child.hProcess, 126);  // a held child must not outlive the launcher
        return report_failure(program, error);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    return 0;
}
