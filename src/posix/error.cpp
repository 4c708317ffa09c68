// Errors: the code that GetLastError gives, and the words for it.

#include "layer.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Each thread has its own code, and success does not reset it, so it means something only straight
// after a call that failed.
thread_local DWORD last_error = 0;
thread_local std::string missing_file;  // the words for ERROR_MOD_NOT_FOUND

struct message {
    DWORD error;
    const char *text;
};

// Every code that error_from_errno can return has a row here; one added there without a row makes
// FormatMessageA fail with ERROR_MR_MID_NOT_FOUND.
const message messages[] = {
    {ERROR_FILE_NOT_FOUND, "File not found."},
    {ERROR_PATH_NOT_FOUND, "Path not found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many open files."},
    {ERROR_ACCESS_DENIED, "Access denied."},
    {ERROR_INVALID_HANDLE, "Invalid handle."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory."},
    {ERROR_GEN_FAILURE, "General failure."},
    {ERROR_SHARING_VIOLATION, "File in use."},
    {ERROR_NOT_SUPPORTED, "Not supported."},
    {ERROR_INVALID_PARAMETER, "Invalid parameter."},
    {ERROR_INSUFFICIENT_BUFFER, "Buffer too small."},
    {ERROR_MOD_NOT_FOUND, "A file the program needs was not found."},
    {ERROR_BAD_EXE_FORMAT, "Bad executable format."},
    {ERROR_FILENAME_EXCED_RANGE, "File name or command line too long."},
    {ERROR_MR_MID_NOT_FOUND, "No words for this error."},
    {ERROR_CANT_RESOLVE_FILENAME, "Too many levels of symbolic links."},
};

}  // namespace

// The fixed result lets a failing function record its reason and return in one statement; where
// the return type is DWORD it becomes 0.
BOOL fail(DWORD error)
{
    last_error = error;
    return FALSE;
}

BOOL fail_missing(const char *what, const std::string &file)
{
    // For example, "Interpreter" and /opt/x give: Interpreter "/opt/x" not found. The words stay
    // until the next such failure on this thread replaces them.
    missing_file = std::string(what) + " \"" + file + "\" not found.";
    return fail(ERROR_MOD_NOT_FOUND);
}

DWORD error_from_errno(int error)
{
    // Several errno values share one code, so the exact errno cannot be recovered from it
    // afterwards; values not listed become the general failure.
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ESRCH:
    case EBADF:
    case ENOTTY:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case EAGAIN:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOEXEC:
    case ELIBBAD:
        return ERROR_BAD_EXE_FORMAT;
    case E2BIG:
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD GetLastError(void)
{
    return last_error;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer,
                     DWORD nSize, va_list *)
{
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM))
        return fail(ERROR_NOT_SUPPORTED);
    for (const message &entry : messages) {
        if (entry.error != dwMessageId)
            continue;
        // Words that name the missing file win over the table's general ones, which serve when
        // fail_missing has not run on this thread.
        const char *text = entry.error == ERROR_MOD_NOT_FOUND && !missing_file.empty()
                               ? missing_file.c_str()
                               : entry.text;
        std::size_t length = std::strlen(text);
        // The terminating zero needs room too: "Access denied." has 14 characters, so nSize must
        // be at least 15, and 14 is returned.
        if (length >= nSize)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(lpBuffer, text, length + 1);
        return DWORD(length);
    }
    return fail(ERROR_MR_MID_NOT_FOUND);
}
