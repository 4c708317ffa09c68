#pragma once

// What the kernel calls of this layer share among themselves.

#include <windows.h>

#include <string>

#include <sched.h>
#include <signal.h>
#include <sys/types.h>

// A child that CreateProcessA made ready.  Its process and thread handles both
// point here, and stay valid for the life of the launcher.
struct child_process {
    enum state_type { held, running, ended } state;
    pid_t pid;                  // 0 while held: it is created when it is let run
    std::string command_line;
    bool narrowed;              // to start on `processors` rather than the launcher's
    cpu_set_t processors;
    DWORD exit_code;            // once ended
    int end_signal;             // the signal that ended it, or 0
};

// The child a handle stands for while its pid is still its own (not yet ended);
// otherwise none, with ERROR_INVALID_HANDLE.
child_process *live_child(HANDLE handle);

// What a new process needs to become a program, all made before it is started:
// between its start and execve it may only make async-signal-safe calls.
struct program_start {
    const char *name;           // as the command line gives it
    char **argv;                // argv[-1] is a free slot, for /bin/sh
    const char *path;           // where to look for a name without a slash
    const cpu_set_t *processors;  // none: the launcher's own
    int parent_death_signal;    // the launcher's, or 0
    pid_t launcher;             // whose death sends it
    sigset_t signal_mask;       // the launcher's, restored before execve
    int error;                  // the errno when it could not become the program
};

// Starts a process that becomes the program, as execvp would run it: a name
// without a slash looked for along the path, a file without an interpreter line
// run by /bin/sh.  Returns its pid, or -1 with `start.error` set and no process
// left.
pid_t start_program(program_start &start);

// Whether a signal stands for a console event: SIGINT, SIGQUIT, SIGHUP or SIGTERM.
bool stands_for_console_event(int signal_number);

// The launcher's handlers for console events, which a new process must not run.
void reset_console_handlers();

// Console events are passed on to this child from now on (0: to none).  One that
// arrived while none ran is passed on to it now.  Called with signals blocked.
void pass_console_events_to(pid_t child);

// Leaves `error` for GetLastError and returns FALSE, for the caller to hand on.
BOOL fail(DWORD error);

// The Windows code that means what an errno value means.
DWORD error_from_errno(int error);

// Leaves ERROR_MOD_NOT_FOUND for a file the program needs and lacks: what it is
// ("Interpreter", "Program loader") and its name.
BOOL fail_missing(const char *what, const std::string &file);
