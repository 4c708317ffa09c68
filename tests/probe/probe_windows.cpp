/*
 * Answers the probe's platform calls with the Windows API: wmain turns its UTF-16 arguments into
 * UTF-8 and hands them to run_probe, which calls back into the functions here. Processor lists are
 * read out of affinity masks. A console handler passes Ctrl-C to the waiting code through one
 * event, which catch_interrupts has to create before wait_for_interrupt can wait on it.
 */
#include "probe.h"

#include <windows.h>

#include <vector>

namespace {

std::string utf8(const wchar_t *text)
{
    // With a length of -1 the size counts the terminating zero: "ab" gives 3, and 2 bytes are left
    // after pop_back. A failed conversion gives 0; the string then still gets one byte, so that
    // pop_back has one to remove and the result is empty.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(std::size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();  // the terminating zero
    return bytes;
}

// One bit for each processor, the lowest for processor 0: a mask of 13, binary 1101, gives "0 2
// 3", and a mask of 0 an empty string.
std::string processors_in(DWORD_PTR mask)
{
    std::string list;
    for (unsigned cpu = 0; cpu < sizeof mask * 8; ++cpu)
        if (mask >> cpu & 1)
            list += (list.empty() ? "" : " ") + std::to_string(cpu);
    return list;
}

DWORD_PTR own_mask()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
    return process_mask;
}

HANDLE interrupt = nullptr;

BOOL WINAPI note_interrupt(DWORD event)
{
    // FALSE passes any other event on to the next handler, in the end the system's own, which ends
    // the process.
    if (event != CTRL_C_EVENT)
        return FALSE;
    SetEvent(interrupt);
    return TRUE;
}

DWORD WINAPI run_body(LPVOID body)
{
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

}  // namespace

// Built with -municode: the arguments as the C run-time's wide start-up splits them.
int wmain(int argc, wchar_t *argv[])
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8(argv[i]));
    return run_probe(arguments);
}

std::string process_processors()
{
    return processors_in(own_mask());
}

// There is no call that reads a thread's mask: setting it to the process's, which
// it may not exceed, hands back what it was.
std::string thread_processors()
{
    return processors_in(SetThreadAffinityMask(GetCurrentThread(), own_mask()));
}

long process_id()
{
    return long(GetCurrentProcessId());
}

std::string image_file()
{
    wchar_t file[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, file, MAX_PATH);
    // A length of MAX_PATH means that the name was cut short, and 0 that the call failed: both
    // give an empty string.
    file[length < MAX_PATH ? length : 0] = L'\0';
    return utf8(file);
}

std::optional<std::string> raw_command_line()
{
    return utf8(GetCommandLineW());
}

void run_threads(int count, void (*body)())
{
    std::vector<HANDLE> threads;
    for (int i = 0; i < count; ++i)
        threads.push_back(
            CreateThread(nullptr, 0, run_body, reinterpret_cast<LPVOID>(body), 0, nullptr));
    for (HANDLE thread : threads)
        WaitForSingleObject(thread, INFINITE);
}

long start_grandchild()
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // A null value removes the variable, so that the copy, which inherits this environment, does
    // not start one in turn.
    SetEnvironmentVariableA("PROBE_GRANDCHILD", nullptr);
    SetEnvironmentVariableA("PROBE_SLEEP_MS", "60000");
    HANDLE nothing = CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The copy can use the handle only if it is inheritable and CreateProcessA is told to let
    // handles be inherited, as it is below.
    SetHandleInformation(nothing, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = nothing;
    startup.hStdError = nothing;
    PROCESS_INFORMATION grandchild = {};
    char line[] = "probe";
    if (!CreateProcessA(self, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &grandchild))
        return -1;
    return long(grandchild.dwProcessId);
}

void catch_interrupts(int)
{
    // Resets itself when a wait ends, and starts unset. A Ctrl-C that comes before the wait stays
    // recorded, but two before it count as one. It is created before the handler is registered, so
    // that the handler has an event to set.
    interrupt = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

void wait_for_interrupt()
{
    WaitForSingleObject(interrupt, INFINITE);
}

void sleep_for_ms(int milliseconds)
{
    Sleep(DWORD(milliseconds));
}
