// Child processes: made ready, let run, ended, waited for, and the launcher's own
// end.
//
// A held child is only its command line and mask until it is let run: then a new
// process is started that sets its mask and becomes the program, so that the
// program runs on that mask from its first instruction.

#include "layer.h"
#include "lookup.h"
#include "search_path.h"
#include "split_command_line.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <forward_list>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::forward_list<child_process> children;  // never moved: handles point into it

// What ended the child whose STATUS_CONTROL_C_EXIT GetExitCodeProcess last reported.
int signal_that_ended_a_child = 0;

// The child's start-up would read its command line in the user's encoding; the
// launcher itself stays in the C locale.  ASCII reads alike in every encoding in
// use, so only other text is worth the files that a locale is read from.
class users_encoding {
public:
    explicit users_encoding(std::string_view text)
    {
        bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        user = ascii ? locale_t(0) : newlocale(LC_CTYPE_MASK, "", locale_t(0));
        if (user)
            previous = uselocale(user);
    }
    ~users_encoding()
    {
        if (user) {
            uselocale(previous);
            freelocale(user);
        }
    }
    users_encoding(const users_encoding &) = delete;
    users_encoding &operator=(const users_encoding &) = delete;

private:
    locale_t user = locale_t(0);
    locale_t previous = locale_t(0);
};

// Starts the program that `words.name` names, with the arguments that follow it.
// 0, or the errno for why it could not be started.
int start(child_process &child, const program_name &words)
{
    std::vector<std::string> arguments;
    {
        users_encoding encoding(child.command_line);
        arguments = split_arguments(words.rest);
    }
    std::string name(words.name);
    std::vector<char *> argv = {nullptr, name.data()};  // a slot before it, for /bin/sh
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    program_start program = {};
    program.name = name.c_str();
    program.argv = argv.data() + 1;
    program.path = program_path();
    program.processors = child.narrowed ? &child.processors : nullptr;
    pid_t pid = start_program(program);
    if (pid < 0)
        return program.error;
    child.pid = pid;
    child.state = child_process::running;
    return 0;
}

// Errors that say a name is not a program that can run, so that a longer run of
// words may be one.
bool not_a_program(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EACCES;
}

// Starts the program that the command line's first word names; when it names none,
// the first longer run of words that does, so that a path with blanks needs no
// quotes.  When nothing longer does, the first word's failure is the one reported.
BOOL start_named_program(child_process &child)
{
    std::string_view line = child.command_line;
    program_name first = split_program_name(line);
    int error = start(child, first);
    if (error == 0)
        return TRUE;

    std::string file;
    if (error == ENOENT && find_program(std::string(first.name), file) == 0)
        return fail_needed_file(file);  // it is there: what it needs is not
    if (!not_a_program(error))
        return fail(error_from_errno(error));

    program_name words = first;
    while (std::optional<program_name> longer = longer_program_name(line, words)) {
        words = *longer;
        int found = find_program(std::string(words.name), file);
        if (found == ENAMETOOLONG)
            break;  // every longer name is longer still
        if (found != 0)
            continue;
        int longer_error = start(child, words);
        if (longer_error == 0)
            return TRUE;
        if (longer_error == ENOENT)
            return fail_needed_file(file);
        return fail(error_from_errno(longer_error));
    }
    return fail(error_from_errno(error));
}

void reap(child_process &child)
{
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!child.end_signal)
        child.exit_code = DWORD(WEXITSTATUS(status));
    else if (stands_for_console_event(child.end_signal))
        child.exit_code = STATUS_CONTROL_C_EXIT;
    else
        child.exit_code = DWORD(128 + child.end_signal);
    child.state = child_process::ended;
    pass_console_events_to(0);
}

// Ends the launcher by a signal, as the child was ended, with no core file of its own.
[[noreturn]] void end_by(int signal_number)
{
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

}  // namespace

child_process *live_child(HANDLE handle)
{
    child_process *child = static_cast<child_process *>(handle);
    if (!child || child->state == child_process::ended) {
        fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return child;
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
    if (split_program_name(lpCommandLine).name.empty())
        return fail(ERROR_FILE_NOT_FOUND);

    child_process &child = children.emplace_front();
    child.state = child_process::held;
    child.command_line = lpCommandLine;
    if (!(dwCreationFlags & CREATE_SUSPENDED) && ResumeThread(&child) == DWORD(-1))
        return FALSE;
    lpProcessInformation->hProcess = &child;
    lpProcessInformation->hThread = &child;
    lpProcessInformation->dwProcessId = DWORD(child.pid);
    lpProcessInformation->dwThreadId = DWORD(child.pid);
    return TRUE;
}

DWORD ResumeThread(HANDLE hThread)
{
    child_process *child = live_child(hThread);
    if (!child)
        return DWORD(-1);
    if (child->state == child_process::running)
        return 0;  // running already: it was not suspended
    if (start_named_program(*child))
        return 1;
    child->state = child_process::ended;
    child->exit_code = 127;
    return DWORD(-1);
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    child_process *child = live_child(hProcess);
    if (!child)
        return FALSE;
    if (child->state == child_process::running) {
        kill(child->pid, SIGKILL);
        reap(*child);
    }
    child->state = child_process::ended;
    child->exit_code = uExitCode;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    child_process *child = static_cast<child_process *>(hHandle);
    if (!child || dwMilliseconds != INFINITE || child->state == child_process::held) {
        // A held child would never end.
        fail(child ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (child->state == child_process::running)
        reap(*child);
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    child_process *child = static_cast<child_process *>(hProcess);
    if (!child)
        return fail(ERROR_INVALID_HANDLE);
    *lpExitCode = child->state == child_process::ended ? child->exit_code : STILL_ACTIVE;
    if (*lpExitCode == STATUS_CONTROL_C_EXIT)
        signal_that_ended_a_child = child->end_signal;
    return TRUE;
}

void ExitProcess(UINT uExitCode)
{
    if (uExitCode == STATUS_CONTROL_C_EXIT)
        end_by(signal_that_ended_a_child ? signal_that_ended_a_child : SIGINT);
    std::exit(int(uExitCode));
}
