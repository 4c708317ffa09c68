// Console events: Ctrl-C, Ctrl-Break, the console closing and the system shutting
// down, which arrive on POSIX as SIGINT, SIGQUIT, SIGHUP and SIGTERM.

#include "layer.h"

#include <cerrno>
#include <iterator>

namespace {

struct console_event {
    int signal_number;
    DWORD event;
};

constexpr console_event events[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGQUIT, CTRL_BREAK_EVENT},
    {SIGHUP, CTRL_CLOSE_EVENT},
    {SIGTERM, CTRL_SHUTDOWN_EVENT},
};

PHANDLER_ROUTINE handler = nullptr;
bool handled[std::size(events)];  // given the launcher's handler, not left ignored

volatile sig_atomic_t child = 0;           // the running child, which events reach
volatile sig_atomic_t undelivered = 0;     // an event that came while none ran

void dispatch(int signal_number, siginfo_t *info, void *)
{
    int saved = errno;
    // A terminal's signal (from the kernel) reaches the whole foreground process
    // group, the child with it; one that a process sent to the launcher alone must
    // be passed on.  One from the child itself is its own to know about.
    if (!child)
        undelivered = signal_number;
    else if (info->si_code <= 0 && info->si_pid != child)
        kill(child, signal_number);

    DWORD event = CTRL_C_EVENT;
    for (const console_event &entry : events)
        if (entry.signal_number == signal_number)
            event = entry.event;
    if (!handler(event)) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);  // taken when this handler returns
    }
    errno = saved;
}

}  // namespace

bool stands_for_console_event(int signal_number)
{
    for (const console_event &entry : events)
        if (entry.signal_number == signal_number)
            return true;
    return false;
}

void reset_console_handlers()
{
    for (std::size_t i = 0; i < std::size(events); ++i)
        if (handled[i])
            signal(events[i].signal_number, SIG_DFL);
}

void pass_console_events_to(pid_t running)
{
    child = running;
    if (running && undelivered) {
        kill(running, undelivered);
        undelivered = 0;
    }
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add)
{
    if (!HandlerRoutine || !Add)
        return fail(ERROR_NOT_SUPPORTED);
    handler = HandlerRoutine;
    struct sigaction action = {};
    action.sa_sigaction = dispatch;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(events); ++i) {
        struct sigaction previous;
        sigaction(events[i].signal_number, &action, &previous);
        // What the launcher's own parent made it ignore stays ignored, for the
        // child too: a handler, unlike SIG_IGN, does not outlive execve.
        handled[i] = previous.sa_handler != SIG_IGN;
        if (!handled[i])
            sigaction(events[i].signal_number, &previous, nullptr);
    }
    return TRUE;
}
