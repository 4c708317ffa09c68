// Ctrl-C and Ctrl-Break, which arrive on POSIX as SIGINT and SIGQUIT from the terminal.

#include "layer.h"

#include <initializer_list>

#include <signal.h>

namespace {

PHANDLER_ROUTINE handler = nullptr;

void dispatch(int signal_number)
{
    if (handler(signal_number == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT))
        return;
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add)
{
    if (!HandlerRoutine || !Add)
        return fail(ERROR_NOT_SUPPORTED);
    handler = HandlerRoutine;
    for (int signal_number : {SIGINT, SIGQUIT}) {
        struct sigaction action = {};
        sigaction(signal_number, nullptr, &action);
        // What the launcher's own parent made it ignore stays ignored, for the child too.
        if (action.sa_handler == SIG_IGN)
            continue;
        // A handler, unlike SIG_IGN, does not outlive execve: the child gets the default.
        action.sa_handler = dispatch;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
    return TRUE;
}
