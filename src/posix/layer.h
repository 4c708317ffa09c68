#pragma once

// What the kernel calls of this layer share among themselves.

#include <windows.h>

#include <sys/types.h>

// A child that CreateProcessA started.  Its process and thread handles both point
// here, and stay valid for the life of the launcher.
struct child_process {
    pid_t pid;
    int held;     // the parent's end of the channel to a held child; -1 once it runs
    bool reaped;  // waited for, so that its pid may already belong to another process
};

// The child a handle stands for while its pid is still its own; otherwise none,
// with ERROR_INVALID_HANDLE.
child_process *live_child(HANDLE handle);

// Waits for a child to end, through interrupted calls.
void reap(child_process &child);

// Leaves `error` for GetLastError and returns FALSE, for the caller to hand on.
BOOL fail(DWORD error);

// The Windows code that means what an errno value means.
DWORD error_from_errno(int error);
