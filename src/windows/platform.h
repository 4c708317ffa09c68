#pragma once

// The platform as the launcher sees it on Windows: the system's own calls in their
// wide-character form (the build defines UNICODE), so that every file name and
// argument reaches the child as it was given, whatever the ANSI code page holds.

#include <windows.h>

#include <tchar.h>

#include <string>

// The launcher's text as bytes for a file or a pipe: in the ANSI code page, as the
// system's 8-bit calls give it.
inline std::string ansi_bytes(const std::wstring &text)
{
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string bytes(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}
