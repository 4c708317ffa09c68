#pragma once

// The platform as the launcher sees it on POSIX: the kernel calls of the layer of
// our own, and text as the bytes the launcher was given.

#include <windows.h>

#include <string>

#define _tmain main
#define _T(text) text

// The launcher's text as bytes for a file or a pipe: it is bytes already.
inline std::string ansi_bytes(const std::string &text)
{
    return text;
}
