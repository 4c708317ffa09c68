#include "child_command_line.h"

std::string build_child_command_line(int argc, char *argv[])
{
    std::string line;
    line.reserve(200);  // enough for most command lines in one allocation; it grows as needed
    for (int i = 1; i < argc; ++i) {
        line += argv[i];
        line += ' ';
    }
    return line;
}
