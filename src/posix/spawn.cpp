// Starting a process that becomes the program, confined before its first
// instruction.
//
// The new process shares the launcher's memory and runs on a stack of its own until
// execve, while the launcher waits (CLONE_VM | CLONE_VFORK): nothing is copied, and
// what it writes to `program_start` the launcher reads once it resumes.  Signals are
// blocked around its start, and it resets the launcher's handlers before it lets
// them through again, so that no handler of the launcher's runs in it.

#include "layer.h"
#include "search_path.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Used by one new process at a time, and only until it runs the program.
alignas(16) char new_process_stack[64 * 1024];

// What runs on that stack is not instrumented by AddressSanitizer, which knows
// only the launcher's own stack and would take it for an overflow; the C
// library's posix_spawn is not instrumented either.
#define ON_NEW_PROCESS_STACK __attribute__((no_sanitize("address")))

char shell[] = "/bin/sh";

// Runs `file`, or when it has no interpreter line, the shell on it, as execvp does.
// Returns only when neither can run, with errno saying why.
ON_NEW_PROCESS_STACK void run(program_start &start, const char *file)
{
    execve(file, start.argv, environ);
    if (errno != ENOEXEC)
        return;
    char *name = start.argv[0];
    start.argv[-1] = shell;
    start.argv[0] = const_cast<char *>(file);
    execve(shell, start.argv - 1, environ);
    start.argv[0] = name;
    errno = ENOEXEC;  // the file's own failure is the one to report
}

// The new process.  Only async-signal-safe calls until execve.
ON_NEW_PROCESS_STACK int become_program(void *argument)
{
    program_start &start = *static_cast<program_start *>(argument);
    if (start.parent_death_signal) {
        prctl(PR_SET_PDEATHSIG, start.parent_death_signal);
        if (getppid() != start.launcher)
            _exit(127);  // the launcher has died already: that signal will not come
    }
    reset_console_handlers();
    if (start.processors && sched_setaffinity(0, sizeof *start.processors, start.processors)) {
        start.error = errno;
        _exit(127);
    }
    sigprocmask(SIG_SETMASK, &start.signal_mask, nullptr);
    if (std::strchr(start.name, '/')) {
        run(start, start.name);
        start.error = errno;
    } else {
        char file[PATH_MAX];
        start.error = search_path(start.name, start.path, file, [&start](const char *each) {
            run(start, each);
            return errno;
        });
    }
    _exit(127);
}

}  // namespace

pid_t start_program(program_start &start)
{
    // A supervisor that set a parent-death signal on the launcher expects it to end
    // the program too; a new process does not inherit it.
    int signal_number = 0;
    prctl(PR_GET_PDEATHSIG, &signal_number);
    start.parent_death_signal = signal_number;
    start.launcher = signal_number ? getpid() : 0;
    start.error = 0;

    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &start.signal_mask);
    pid_t pid = clone(become_program, new_process_stack + sizeof new_process_stack,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    if (pid < 0) {
        start.error = errno;
    } else if (start.error) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    } else {
        pass_console_events_to(pid);
    }
    sigprocmask(SIG_SETMASK, &start.signal_mask, nullptr);
    return pid;
}
