// The launch on Windows: the child created held, narrowed to processor 0, let run
// and waited for.

#include "platform.h"

#include "child_command_line.h"

// The loader's statuses are in ntstatus.h, whose names windows.h then leaves to it.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <ntstatus.h>

namespace {

// Every console event (Ctrl-C, Ctrl-Break, the console closing) reaches the child as
// well: the child decides what it means, and the launcher waits, to end the way the
// child ended.  A handler, unlike the ignore flag, is not inherited.
BOOL WINAPI leave_events_to_child(DWORD)
{
    return TRUE;
}

launch_result not_started(DWORD error)
{
    launch_result result;
    result.error = error;
    return result;
}

// Ends a held child that is not to run, for the reason the last call gave: it
// must not outlive the launcher.
launch_result abandon(const PROCESS_INFORMATION &child)
{
    DWORD error = GetLastError();
    TerminateProcess(child.hProcess, 127);
    return not_started(error);
}

// A program that the system could not load ends with one of the loader's own
// statuses before its first instruction: a failure to start, told by the system
// error that matches it.
struct loader_failure {
    NTSTATUS status;
    DWORD error;
};

const loader_failure loader_failures[] = {
    {STATUS_DLL_NOT_FOUND, ERROR_MOD_NOT_FOUND},
    {STATUS_ENTRYPOINT_NOT_FOUND, ERROR_PROC_NOT_FOUND},
    {STATUS_ORDINAL_NOT_FOUND, ERROR_INVALID_ORDINAL},
    {STATUS_INVALID_IMAGE_FORMAT, ERROR_BAD_EXE_FORMAT},
    {STATUS_DLL_INIT_FAILED, ERROR_DLL_INIT_FAILED},
};

}  // namespace

launch_result launch_on_first_processor(int argc, wchar_t *argv[])
{
    SetConsoleCtrlHandler(leave_events_to_child, TRUE);

    std::optional<std::wstring> child_command_line = build_child_command_line(argc, argv);
    if (!child_command_line)
        return not_started(unsafe_argument_error);

    // Created held, the child runs none of its code until its mask is narrowed.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, &(*child_command_line)[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &child))
        return not_started(GetLastError());

    // Processor 0 alone, never another in its place: when the launcher may not use
    // processor 0 the new mask is 0, which the system refuses, and the child keeps
    // the mask it inherited.  A mask that cannot be read or set is no reason to let
    // a child run that is not confined.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(child.hProcess, &process_mask, &system_mask))
        return abandon(child);
    if (!SetProcessAffinityMask(child.hProcess, process_mask & 1) && (process_mask & 1))
        return abandon(child);

    if (ResumeThread(child.hThread) == DWORD(-1))
        return abandon(child);
    WaitForSingleObject(child.hProcess, INFINITE);

    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    for (const loader_failure &failure : loader_failures)
        if (status == DWORD(failure.status))
            return not_started(failure.error);
    launch_result result;
    result.started = true;
    result.end = status;
    return result;
}

bool ended_by_interrupt(const child_end &end)
{
    return end == DWORD(STATUS_CONTROL_C_EXIT);
}

void end_as(const child_end &end)
{
    ExitProcess(UINT(end));
}
