#pragma once

// The few Windows kernel calls that the launcher makes, provided on POSIX with the
// meaning the launcher relies on.  Nothing else of the platform is declared.  Text
// is the launcher's own bytes: the generic names (CreateProcess, TCHAR, ...) are
// the 8-bit ones, as on Windows without UNICODE.

#include <cstdarg>
#include <cstdint>

#define WINAPI
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uintptr_t DWORD_PTR;  // an unsigned machine word, as wide as a processor mask
typedef void *HANDLE;
typedef char TCHAR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef struct SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

// Nothing in it is read but its size: the child gets the launcher's terminal,
// standard descriptors and settings.
typedef struct {
    DWORD cb;
} STARTUPINFOA;

typedef struct {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION;

typedef BOOL(WINAPI *PHANDLER_ROUTINE)(DWORD event);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define STATUS_CONTROL_C_EXIT 0xC000013Au
#define CREATE_SUSPENDED 0x00000004u
#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u
#define CTRL_SHUTDOWN_EVENT 6u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define STD_INPUT_HANDLE DWORD(-10)
#define STD_ERROR_HANDLE DWORD(-12)
#define INVALID_HANDLE_VALUE HANDLE(-1)
#define ENABLE_PROCESSED_INPUT 0x0001u
#define ENABLE_LINE_INPUT 0x0002u
#define ENABLE_ECHO_INPUT 0x0004u

// The error codes that the calls below leave for GetLastError.
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// Child processes.

// Makes ready to start the program that the command line's first word names, as
// its own start-up would split that command line.  Only what the launcher passes
// is provided: no application name, attributes, inherited handles, environment or
// directory, and no flag but CREATE_SUSPENDED.  A held child (CREATE_SUSPENDED) is
// created when it is let run, already confined to its processor mask, so that it
// runs none of the program's code elsewhere; until then its process id is 0.  A
// command line that names no program at all fails here; every other failure to
// start shows when the child is let run.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    STARTUPINFOA *lpStartupInfo, PROCESS_INFORMATION *lpProcessInformation);
#define CreateProcess CreateProcessA
typedef STARTUPINFOA STARTUPINFO;

// Lets a held child run.  Returns its previous suspend count, or (DWORD)-1 when the
// program cannot be started after all: then no process is left of it.
DWORD ResumeThread(HANDLE hThread);

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

// Waits for the child itself to end; INFINITE is the only time-out.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// A child that ended gives its exit status.  One ended by SIGINT, SIGQUIT, SIGHUP
// or SIGTERM, the signals that stand for console events, gives
// STATUS_CONTROL_C_EXIT, as a Windows program ended by a console event does; one
// ended by another signal gives 128 plus that signal's number, as a shell shows it.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Ends the launcher.  STATUS_CONTROL_C_EXIT ends it by the signal that ended the
// child it came from (SIGINT when there was none), leaving no core file.
[[noreturn]] void ExitProcess(UINT uExitCode);

// One bit per processor, processor 0 in bit 0.  The system's mask is the processors
// the launcher itself may run on: others may not be the launcher's to give at all.
// A held child's mask is the one it will start with; it may be set to any part of
// the system's mask, and then every thread of the program has it from its first
// instruction.  A running child's mask is not set.
BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR *lpProcessAffinityMask,
                            DWORD_PTR *lpSystemAffinityMask);
BOOL SetProcessAffinityMask(HANDLE hProcess, DWORD_PTR dwProcessAffinityMask);

// The console: the terminal the launcher was started on.

// The handler sees CTRL_C_EVENT for SIGINT, CTRL_BREAK_EVENT for SIGQUIT,
// CTRL_CLOSE_EVENT for SIGHUP and CTRL_SHUTDOWN_EVENT for SIGTERM; when it returns
// FALSE the signal takes its default action.  Every process on a Windows console
// gets its events; a terminal's signals reach the child of themselves, and a signal
// sent to the launcher alone is passed on to the running child (or to the next one
// started), so that the child sees each event once.  What the launcher's own parent
// made it ignore stays ignored, for the child too.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);

// Standard input and error.
HANDLE GetStdHandle(DWORD nStdHandle);

// A handle on a terminal is a console.  Its mode tells whether input comes in lines
// (ENABLE_LINE_INPUT), is echoed and turns Ctrl-C into a signal.
BOOL GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
BOOL SetConsoleMode(HANDLE hConsoleHandle, DWORD dwMode);

// The processes on the launcher's console: on a terminal whose session it leads (a
// terminal opened for it) the launcher alone, otherwise also the session's leader.
// 0 when standard input is not the launcher's terminal.
DWORD GetConsoleProcessList(LPDWORD lpdwProcessList, DWORD dwProcessCount);

BOOL ReadConsoleA(HANDLE hConsoleInput, LPVOID lpBuffer, DWORD nNumberOfCharsToRead,
                  LPDWORD lpNumberOfCharsRead, LPVOID pInputControl);
BOOL WriteConsoleA(HANDLE hConsoleOutput, const void *lpBuffer, DWORD nNumberOfCharsToWrite,
                   LPDWORD lpNumberOfCharsWritten, LPVOID lpReserved);
#define ReadConsole ReadConsoleA
#define WriteConsole WriteConsoleA

// Errors.

DWORD GetLastError(void);

// The words for one of the error codes above, from FORMAT_MESSAGE_FROM_SYSTEM.
// ERROR_MOD_NOT_FOUND's name the interpreter or program loader that the last
// program which could not be started needed and did not find.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list *Arguments);
#define FormatMessage FormatMessageA
