// The console: the terminal on standard input and error, and those descriptors
// themselves.

#include "layer.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace {

struct standard_stream {
    int fd;
};

// A handle is the address of one of these elements, so GetStdHandle and descriptor agree on it
// without further bookkeeping; the array must stay in place for as long as handles are in use.
standard_stream streams[] = {{STDIN_FILENO}, {STDERR_FILENO}};

// The descriptor a handle from GetStdHandle stands for, or -1.
int descriptor(HANDLE handle)
{
    for (standard_stream &stream : streams)
        if (handle == &stream)
            return stream.fd;
    // No open file has this number, so the system call that a caller makes with it fails with
    // EBADF and the caller needs no check of its own.
    return -1;
}

struct mode_flag {
    DWORD mode;
    tcflag_t local;
};

constexpr mode_flag mode_flags[] = {
    {ENABLE_LINE_INPUT, ICANON},
    {ENABLE_ECHO_INPUT, ECHO},
    {ENABLE_PROCESSED_INPUT, ISIG},
};

}  // namespace

HANDLE GetStdHandle(DWORD nStdHandle)
{
    switch (nStdHandle) {
    case STD_INPUT_HANDLE:
        return &streams[0];
    case STD_ERROR_HANDLE:
        return &streams[1];
    }
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
}

BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode)
{
    termios terminal;
    if (tcgetattr(descriptor(hConsoleHandle), &terminal) != 0)
        return fail(ERROR_INVALID_HANDLE);
    *lpMode = 0;
    for (const mode_flag &flag : mode_flags)
        if (terminal.c_lflag & flag.local)
            *lpMode |= flag.mode;
    return TRUE;
}

BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode)
{
    int fd = descriptor(hConsoleHandle);
    termios terminal;
    // The current settings are read first because tcsetattr replaces them all: only the three
    // flags in the table, and the two read limits below, may differ afterwards.
    if (tcgetattr(fd, &terminal) != 0)
        return fail(ERROR_INVALID_HANDLE);
    for (const mode_flag &flag : mode_flags) {
        if (dwMode & flag.mode)
            terminal.c_lflag |= flag.local;
        else
            terminal.c_lflag &= ~flag.local;
    }
    // With VMIN 1 and VTIME 0 a read waits without a time limit for a single byte, where ICANON
    // would hold it back until the line ends.
    if (!(dwMode & ENABLE_LINE_INPUT)) {  // a read returns at each key
        terminal.c_cc[VMIN] = 1;
        terminal.c_cc[VTIME] = 0;
    }
    if (tcsetattr(fd, TCSANOW, &terminal) != 0)
        return fail(error_from_errno(errno));
    return TRUE;
}

DWORD GetConsoleProcessList(LPDWORD lpdwProcessList, DWORD dwProcessCount)
{
    pid_t leader = tcgetsid(STDIN_FILENO);
    if (leader < 0) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    pid_t self = getpid();
    // The session's leader stands for whatever else is on the terminal: 1 when that is the
    // launcher itself, otherwise 2.
    DWORD count = leader == self ? 1 : 2;
    // A list too short for the count is left untouched, and the count is still returned to say how
    // much room is needed.
    if (dwProcessCount >= count) {
        lpdwProcessList[0] = DWORD(self);
        if (count == 2)
            lpdwProcessList[1] = DWORD(leader);
    }
    return count;
}

BOOL ReadConsoleA(HANDLE hConsoleInput, LPVOID lpBuffer, DWORD nNumberOfCharsToRead,
                  LPDWORD lpNumberOfCharsRead, LPVOID)
{
    ssize_t got;
    while ((got = read(descriptor(hConsoleInput), lpBuffer, nNumberOfCharsToRead)) < 0 &&
           errno == EINTR) {
    }
    if (got < 0)
        return fail(error_from_errno(errno));
    *lpNumberOfCharsRead = DWORD(got);
    return TRUE;
}

BOOL WriteConsoleA(HANDLE hConsoleOutput, const void *lpBuffer, DWORD nNumberOfCharsToWrite,
                   LPDWORD lpNumberOfCharsWritten, LPVOID)
{
    const char *text = static_cast<const char *>(lpBuffer);
    DWORD written = 0;
    // A write may take only part of the text: if 4 bytes of 10 go out, the next turn offers the
    // remaining 6 from offset 4.
    while (written < nNumberOfCharsToWrite) {
        ssize_t done = write(descriptor(hConsoleOutput), text + written,
                             nNumberOfCharsToWrite - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            break;
        written += DWORD(done);
    }
    *lpNumberOfCharsWritten = written;
    // The loop stops short only after a failed write, so errno still holds that write's reason
    // here.
    return written == nNumberOfCharsToWrite ? TRUE : fail(error_from_errno(errno));
}
