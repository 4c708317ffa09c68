// A library that tests/probe/needs_library.cpp imports a function from, so that
// the end-to-end tests can run that program without it.  With PROBE_LIBRARY_FAILS
// set, its initialisation fails, as a library's may.

#include <windows.h>

extern "C" __declspec(dllexport) int needed_function()
{
    return 42;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    return reason != DLL_PROCESS_ATTACH ||
           GetEnvironmentVariableA("PROBE_LIBRARY_FAILS", nullptr, 0) == 0;
}
