// The launch on Linux: the child started on processor 0, and the launcher waiting
// for it while it passes signals on, as transparent to shells, terminals and
// supervisors as a program that became the child.
//
// Every signal is blocked and taken synchronously (sigwaitinfo), reaping
// included, so that a signal is passed on only to a child that has not been
// reaped: its pid cannot have been given to another process.

#include "platform.h"

#include "needed_file.h"
#include "search_path.h"
#include "start_program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

launch_result not_started(int error, const char *program)
{
    launch_result result;
    result.error.number = error;
    if (error == ENOENT || error == ENOTDIR) {
        // The kernel says the same when the program is there and an interpreter or
        // program loader it names is not: that one is the file to name.
        if (std::optional<needed_file> missing = missing_file_of(program)) {
            result.error.needed_kind = missing->kind;
            result.error.needed_file = missing->name;
        }
    }
    return result;
}

// Whether a signal the kernel sent (a terminal's: Ctrl-C, Ctrl-\, Ctrl-Z, a
// resize) reached the child as well: it goes to the terminal's whole foreground
// process group, unless the child has left it; a hang-up, only to the session's
// leader, which the launcher may be.
bool reached_child_too(pid_t child, int signal_number)
{
    if ((signal_number == SIGHUP || signal_number == SIGCONT) && getsid(0) == getpid())
        return false;
    return getpgid(child) == getpgrp();
}

// Passes a signal that the launcher got on to the child, unless the child got it
// itself or sent it.
void pass_on(pid_t child, const siginfo_t &info)
{
    if (info.si_code > 0 ? reached_child_too(child, info.si_signo) : info.si_pid == child)
        return;
    if (info.si_code == SI_QUEUE)
        sigqueue(child, info.si_signo, info.si_value);
    else
        kill(child, info.si_signo);
}

// Stops the launcher as the child was stopped, so that its shell sees it stopped
// and can continue it; the signal that continues it is passed on to the child.
void stop_as(int signal_number)
{
    if (signal_number == SIGSTOP) {
        raise(SIGSTOP);
        return;
    }
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    struct sigaction previous;
    sigaction(signal_number, &stop, &previous);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // taken here
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(signal_number, &previous, nullptr);
}

// Waits for the child to end, passing signals on meanwhile; its wait status.
int wait_for(pid_t child)
{
    sigset_t all;
    sigfillset(&all);
    for (;;) {
        int status = 0;
        pid_t got = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (got < 0 && errno != EINTR)
            return 0;  // not ours to wait for: nothing to say of its end
        if (got == child && WIFSTOPPED(status)) {
            stop_as(WSTOPSIG(status));
            continue;
        }
        if (got == child)
            return status;
        siginfo_t info;
        if (sigwaitinfo(&all, &info) > 0 && info.si_signo != SIGCHLD)
            pass_on(child, info);
    }
}

}  // namespace

launch_result launch_on_first_processor(int, char *argv[])
{
    // Processor 0 alone, never another in its place: when the launcher may not use
    // processor 0, the child keeps the launcher's processors.  A mask that cannot
    // be read is no reason to start a child that is not confined.
    cpu_set_t processors;
    if (sched_getaffinity(0, sizeof processors, &processors) != 0)
        return not_started(errno, argv[1]);

    program_start start = {};
    start.argv = argv;
    start.path = program_path();
    start.on_processor_0 = CPU_ISSET(0, &processors);

    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &start.signal_mask);
    // A parent that ignores SIGCHLD would leave no status to wait for: the launcher
    // takes it back, and the program gets what the launcher was given.
    struct sigaction child_ends;
    sigaction(SIGCHLD, nullptr, &child_ends);
    start.ignore_child_ends = child_ends.sa_handler == SIG_IGN;
    if (start.ignore_child_ends || (child_ends.sa_flags & SA_NOCLDWAIT)) {
        struct sigaction taken = {};
        taken.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &taken, nullptr);
    }

    launch_result result;
    pid_t child = start_program(start);
    if (child < 0) {
        result = not_started(start.error, argv[1]);
    } else {
        result.started = true;
        result.end = wait_for(child);
    }

    sigaction(SIGCHLD, &child_ends, nullptr);
    sigprocmask(SIG_SETMASK, &start.signal_mask, nullptr);
    return result;
}

bool ended_by_interrupt(const child_end &end)
{
    if (!WIFSIGNALED(end))
        return false;
    int signal_number = WTERMSIG(end);
    return signal_number == SIGINT || signal_number == SIGQUIT || signal_number == SIGHUP ||
           signal_number == SIGTERM;
}

void end_as(const child_end &end)
{
    // By the child's signal, with no core file of the launcher's own.
    int signal_number = WTERMSIG(end);
    std::fflush(nullptr);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}
