#include "launch.h"

namespace {

// Every console event (Ctrl-C, Ctrl-Break, the console closing) reaches the child as
// well: the child decides what it means, and the launcher waits, to end the way the
// child ended.  A handler, unlike the ignore flag, is not inherited.
BOOL WINAPI leave_events_to_child(DWORD)
{
    return TRUE;
}

}  // namespace

DWORD launch_on_first_processor(text &child_command_line)
{
    SetConsoleCtrlHandler(leave_events_to_child, TRUE);

    // Created held, the child runs none of its code until its mask is narrowed.
    STARTUPINFO startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcess(nullptr, &child_command_line[0], nullptr, nullptr, FALSE,
                       CREATE_SUSPENDED, nullptr, nullptr, &startup, &child))
        return GetLastError();

    // Processor 0 alone, never another in its place: when the launcher may not use
    // processor 0 the new mask is 0, which the system refuses, and the child keeps
    // the mask it inherited.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(child.hProcess, &process_mask, &system_mask))
        SetProcessAffinityMask(child.hProcess, process_mask & 1);

    if (ResumeThread(child.hThread) == DWORD(-1)) {
        DWORD error = GetLastError();
        TerminateProcess(child.hProcess, 127);  // a held child must not outlive the launcher
        return error;
    }
    WaitForSingleObject(child.hProcess, INFINITE);

    // Ended by a console event, the child's status says so; the launcher's must too,
    // or a script or a shell loop that started it would not stop at the user's Ctrl-C.
    DWORD status = 0;
    if (GetExitCodeProcess(child.hProcess, &status) && status == STATUS_CONTROL_C_EXIT)
        ExitProcess(status);
    return 0;
}

bool names_no_program(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
