#pragma once

#include "platform.h"

// Says on standard error that `program` could not be started, and why.  When the
// launcher is alone on a console of its own, one that closes when it ends, it then
// waits for a key, so that the line can be read.
//
// Returns the launcher's exit status: 127 when the program, or a file it needs, was
// not found, and 126 when it could not be started for another reason.
int report_failure(const native_text &program, const launch_error &error);

// The text with its control characters written out (\r, \n, \t, \x1b, ...), so
// that a name never puts a terminal's escape sequences on the screen.
native_text shown(const native_text &text);
