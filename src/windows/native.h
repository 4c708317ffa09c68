#pragma once

// The launcher's types on Windows: arguments in UTF-16 (the build defines
// UNICODE and starts at wmain), so that every file name and argument reaches the
// child as it was given, whatever the ANSI code page holds.

using native_char = wchar_t;
#define NATIVE(literal) L##literal
#define native_main wmain

// Why a program could not be started: the system's error code (a DWORD).
using launch_error = unsigned long;

// How the child ended: its exit code (a DWORD).
using child_end = unsigned long;
