// Child processes: started held before their first instruction, let run, ended and
// waited for.
//
// A held child is a fork of the launcher that waits on a socket.  Released, it
// becomes the program with execve; the socket closes on exec, so the parent reads
// end of file when the program runs and the errno when it could not.

#include "layer.h"
#include "split_command_line.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <forward_list>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::forward_list<child_process> children;  // never moved: handles point into it

// 0 when the file can be run, else the errno that execve would give.
int check_program(const std::string &file)
{
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EACCES;
    return access(file.c_str(), X_OK) == 0 ? 0 : errno;
}

// The file a program name stands for.  A name with a slash is a path; any other is
// looked for along PATH as execvp does, the current directory only where PATH
// names it.  `error` is left 0, or the errno for why it cannot be run.
std::string find_program(const std::string &name, int &error)
{
    if (name.empty()) {
        error = ENOENT;
        return name;
    }
    if (name.find('/') != std::string::npos) {
        error = check_program(name);
        return name;
    }
    const char *path = std::getenv("PATH");
    std::string_view directories = path ? path : "/bin:/usr/bin";
    bool denied = false;
    for (;;) {
        std::size_t colon = directories.find(':');
        std::string directory(directories.substr(0, colon));
        std::string file = (directory.empty() ? "." : directory) + "/" + name;
        error = check_program(file);
        if (error == 0)
            return file;
        if (error == EACCES)
            denied = true;
        else if (error != ENOENT && error != ENOTDIR)
            return file;
        if (colon == std::string_view::npos)
            break;
        directories.remove_prefix(colon + 1);
    }
    error = denied ? EACCES : ENOENT;
    return name;
}

bool names_nothing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

struct command {
    program_name words;
    std::string file;
    int error;
};

// The program a command line starts with: its first word, or when that names
// nothing, the first longer run of words that does, so that a path with blanks
// needs no quotes.  When none does, the first word and why it failed.
command find_command(std::string_view line)
{
    command first{split_program_name(line), {}, 0};
    first.file = find_program(std::string(first.words.name), first.error);
    command found = first;
    while (names_nothing(found.error)) {
        std::optional<program_name> longer = longer_program_name(line, found.words);
        if (!longer)
            return first;
        found.words = *longer;
        found.file = find_program(std::string(longer->name), found.error);
    }
    return found;
}

// The held child: it waits to be released, then becomes the program or tells its
// parent why it could not.  Only async-signal-safe calls from here on.
[[noreturn]] void run_when_released(int channel, const char *file, char *const argv[])
{
    char release;
    ssize_t got;
    while ((got = read(channel, &release, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) {
        execve(file, argv, environ);
        int error = errno;
        if (write(channel, &error, sizeof error)) {
        }
    }
    _exit(127);  // could not become the program, or given up on: end of file
}

}  // namespace

child_process *live_child(HANDLE handle)
{
    child_process *child = static_cast<child_process *>(handle);
    if (!child || child->reaped) {
        fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return child;
}

void reap(child_process &child)
{
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child.reaped = true;
}

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    STARTUPINFOA *, PROCESS_INFORMATION *lpProcessInformation)
{
    if (lpApplicationName || !lpCommandLine || lpProcessAttributes || lpThreadAttributes ||
        bInheritHandles || (dwCreationFlags & ~CREATE_SUSPENDED) || lpEnvironment ||
        lpCurrentDirectory || !lpProcessInformation)
        return fail(ERROR_NOT_SUPPORTED);

    // The child's start-up would read its command line in the user's encoding; the
    // launcher itself stays in the C locale.  ASCII reads alike in every encoding in
    // use, so only other text is worth the files that a locale is read from.
    std::string_view line = lpCommandLine;
    bool ascii = std::all_of(line.begin(), line.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    locale_t user = ascii ? locale_t(0) : newlocale(LC_CTYPE_MASK, "", locale_t(0));
    locale_t previous = user ? uselocale(user) : locale_t(0);
    command program = find_command(line);
    std::vector<std::string> arguments = split_arguments(program.words.rest);
    if (user) {
        uselocale(previous);
        freelocale(user);
    }
    if (program.error)
        return fail(error_from_errno(program.error));

    // Everything the held child needs is made before the fork: it may not allocate.
    arguments.insert(arguments.begin(), std::string(program.words.name));
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return fail(error_from_errno(errno));
    pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        run_when_released(channel[1], program.file.c_str(), argv.data());
    }
    int error = errno;
    close(channel[1]);
    if (pid < 0) {
        close(channel[0]);
        return fail(error_from_errno(error));
    }

    children.push_front({pid, channel[0], false});
    child_process &child = children.front();
    if (!(dwCreationFlags & CREATE_SUSPENDED) && ResumeThread(&child) == DWORD(-1))
        return FALSE;
    lpProcessInformation->hProcess = &child;
    lpProcessInformation->hThread = &child;
    lpProcessInformation->dwProcessId = DWORD(pid);
    lpProcessInformation->dwThreadId = DWORD(pid);
    return TRUE;
}

DWORD ResumeThread(HANDLE hThread)
{
    child_process *child = live_child(hThread);
    if (!child)
        return DWORD(-1);
    if (child->held < 0)
        return 0;  // running already: it was not suspended

    int channel = std::exchange(child->held, -1);
    char release = 1;
    int error = 0;
    ssize_t got = 0;
    // A child killed while held reads nothing and gives end of file: it has ended,
    // which the wait will see.
    if (send(channel, &release, 1, MSG_NOSIGNAL) == 1)
        while ((got = read(channel, &error, sizeof error)) < 0 && errno == EINTR) {
        }
    close(channel);
    if (got != sizeof error)
        return 1;
    reap(*child);
    fail(error_from_errno(error));
    return DWORD(-1);
}

BOOL TerminateProcess(HANDLE hProcess, UINT)
{
    child_process *child = live_child(hProcess);
    if (!child)
        return FALSE;
    kill(child->pid, SIGKILL);
    if (child->held >= 0)
        close(std::exchange(child->held, -1));
    reap(*child);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    child_process *child = static_cast<child_process *>(hHandle);
    if (!child || dwMilliseconds != INFINITE) {
        fail(child ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!child->reaped)
        reap(*child);
    return WAIT_OBJECT_0;
}
