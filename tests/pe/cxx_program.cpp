// A C++ program that uses the run-time as the launcher does: a std::string, which
// brings in libstdc++'s exception support, and stdio.
#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    std::string line = argc > 1 ? argv[1] : "";
    line += '\n';
    std::fputs(line.c_str(), stdout);
    return 0;
}
