// The new process shares the launcher's memory and runs on a stack of its own until
// execve, while the launcher waits (CLONE_VM | CLONE_VFORK), as posix_spawn starts
// one: nothing is copied, and what it writes to `program_start` the launcher reads
// once it resumes.  The launcher has no signal handlers, only signals blocked, so
// nothing of its own can run in it.

#include "start_program.h"

#include "search_path.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Used by one new process at a time, and only until it runs the program.
alignas(16) char new_process_stack[64 * 1024];

// What runs on that stack is not instrumented by AddressSanitizer, which knows only
// the launcher's own stack and would take it for an overflow.
#define ON_NEW_PROCESS_STACK __attribute__((no_sanitize("address")))

char shell[] = "/bin/sh";

// Runs `file` with the program's arguments, or when it has no interpreter line, the
// shell on it, as execvp does: the shell's arguments are put where the launcher's
// name and the program's stand, which the launcher puts back.  Returns only when
// neither can run, with errno saying why.
ON_NEW_PROCESS_STACK void run(program_start &start, const char *file)
{
    char **program = start.argv + 1;
    execve(file, program, environ);
    if (errno != ENOEXEC)
        return;
    start.argv[0] = shell;
    start.argv[1] = const_cast<char *>(file);
    execve(shell, start.argv, environ);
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
    if (start.ignore_child_ends)
        signal(SIGCHLD, SIG_IGN);
    if (start.on_processor_0) {
        cpu_set_t processor_0;
        CPU_ZERO(&processor_0);
        CPU_SET(0, &processor_0);
        if (sched_setaffinity(0, sizeof processor_0, &processor_0) != 0) {
            start.error = errno;
            _exit(127);
        }
    }
    sigprocmask(SIG_SETMASK, &start.signal_mask, nullptr);

    const char *name = start.argv[1];
    if (!*name) {
        start.error = ENOENT;  // names no file, as execvp says
    } else if (std::strchr(name, '/')) {
        run(start, name);
        start.error = errno;
    } else {
        char file[PATH_MAX];
        start.error = search_path(name, start.path, file, [&start](const char *each) {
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

    char *launcher_name = start.argv[0];
    char *program_name = start.argv[1];
    pid_t pid = clone(become_program, new_process_stack + sizeof new_process_stack,
                      CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    start.argv[0] = launcher_name;
    start.argv[1] = program_name;
    if (pid < 0) {
        start.error = errno;
    } else if (start.error) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    return pid;
}
