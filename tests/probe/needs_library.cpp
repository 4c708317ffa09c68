// A program that needs a library of its own (tests/probe/needed_library.cpp)
// before its first instruction; it reports what the library's function returns.

#include <cstdio>

extern "C" __declspec(dllimport) int needed_function();

int main()
{
    std::printf("needed_function %d\n", needed_function());
    return 0;
}
