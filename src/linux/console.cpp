// The console on Linux: the terminal on standard input and error.

#include "platform.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const int ending_signals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The terminal's settings from before the key was waited for, which a signal that
// ends the launcher meanwhile puts back.
termios terminal_before;

void restore_terminal_and_end(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // taken when this handler returns
}

}  // namespace

void write_error_line(const std::string &line)
{
    std::string whole = line + "\n";
    for (std::size_t written = 0; written < whole.size();) {
        ssize_t done = write(STDERR_FILENO, whole.data() + written, whole.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        written += std::size_t(done);
    }
}

bool alone_on_console()
{
    // A terminal opened for the launcher (a desktop's "run in terminal"): it leads
    // the terminal's session, and its input and standard error are that terminal.
    struct stat input, error;
    return tcgetsid(STDIN_FILENO) == getpid() && isatty(STDERR_FILENO) &&
           fstat(STDIN_FILENO, &input) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
           input.st_rdev == error.st_rdev;
}

void wait_for_key()
{
    if (tcgetattr(STDIN_FILENO, &terminal_before) != 0)
        return;
    // A key, not a line, unechoed; Ctrl-C is a key too.
    termios key = terminal_before;
    key.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG));
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;

    struct sigaction restore = {}, previous[std::size(ending_signals)];
    restore.sa_handler = restore_terminal_and_end;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN)  // what the parent ignored stays so
            sigaction(ending_signals[i], &restore, nullptr);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &key);
    char pressed;
    while (read(STDIN_FILENO, &pressed, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal_before);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &previous[i], nullptr);
}
