// A program that calls one of the secure C run-time functions, which msvcrt.dll
// has only from Windows Vista on.
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    char copy[64];
    strcpy_s(copy, sizeof copy, argc > 1 ? argv[1] : "");
    std::puts(copy);
    return 0;
}
