#pragma once

// The few Windows kernel calls that the launcher makes, provided on POSIX with the
// meaning the launcher relies on.  Nothing else of the platform is declared.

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
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef struct SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

// Nothing in it is read but its size: the child gets the launcher's console,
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
#define CREATE_SUSPENDED 0x00000004u
#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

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
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// Starts the program that the command line's first word names, as its own start-up
// would split that command line.  Only what the launcher passes is provided: no
// application name, attributes, inherited handles, environment or directory, and
// no flag but CREATE_SUSPENDED, which holds the child before its first instruction.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    STARTUPINFOA *lpStartupInfo, PROCESS_INFORMATION *lpProcessInformation);

// Lets a held child run.  Returns its previous suspend count, or (DWORD)-1 when the
// program cannot be started after all.
DWORD ResumeThread(HANDLE hThread);

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

// Waits for the child itself to end; INFINITE is the only time-out.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// One bit per processor, processor 0 in bit 0.  Setting is for a held child, whose
// every thread then has the new mask, those it has and those it starts later.
BOOL GetProcessAffinityMask(HANDLE hProcess, DWORD_PTR *lpProcessAffinityMask,
                            DWORD_PTR *lpSystemAffinityMask);
BOOL SetProcessAffinityMask(HANDLE hProcess, DWORD_PTR dwProcessAffinityMask);

// The handler sees CTRL_C_EVENT for SIGINT and CTRL_BREAK_EVENT for SIGQUIT; when it
// returns FALSE the signal takes its default action.  The child is not given it.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);

DWORD GetLastError(void);

// The words for one of the error codes above, from FORMAT_MESSAGE_FROM_SYSTEM.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list *Arguments);
