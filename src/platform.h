#pragma once

// What the launcher needs of the platform it runs on.  Each platform's folder
// implements it with that platform's own calls (src/linux/, src/windows/), and
// its native.h, found through the include path, gives the types below:
//   native_char    the character type of the platform's arguments
//   NATIVE(s)      a string literal in that type
//   native_main    the name of the entry point that takes them
//   launch_error   why a program could not be started
//   child_end      how a child ended, as the platform tells it

#include "native.h"

#include <string>

using native_text = std::basic_string<native_char>;

// How a launch went: the program ran and ended as `end` says, or it could not be
// started, for the reason `error` gives.
struct launch_result {
    bool started = false;
    launch_error error = {};
    child_end end = {};
};

// Starts the program that the arguments after the launcher's own name name, with
// those arguments, confined to processor 0 from its first instruction (where the
// launcher may not use processor 0, on the processors the launcher has), and
// returns once it has ended.
launch_result launch_on_first_processor(int argc, native_char *argv[]);

// Whether the child was ended by the user's interrupt (a console event; on Linux
// SIGINT, SIGQUIT, SIGHUP or SIGTERM), which must end the launcher the same way,
// so that a script or a shell loop that started it stops too.
bool ended_by_interrupt(const child_end &end);
[[noreturn]] void end_as(const child_end &end);

// Whether an error says that nothing has the program's name, or a file it needs.
bool means_not_found(const launch_error &error);

// The system's words for an error, without a full stop.
native_text error_words(const launch_error &error, const native_text &program);

// Writes one line on standard error, as the console it goes to shows text.
void write_error_line(const native_text &line);

// Whether the launcher is alone on a console that a person sees and that closes
// when the launcher ends (a shortcut's, a double-click's), with its input and
// standard error there; then wait_for_key waits until a key is pressed on it.
bool alone_on_console();
void wait_for_key();
