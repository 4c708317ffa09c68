#pragma once

#include "text.h"

// Says on standard error that `program` could not be started, and why.  When the
// launcher is alone on a console of its own, one that closes when it ends, it then
// waits for a key, so that the line can be read.
//
// Returns the launcher's exit status: 127 when the program, or a file it needs, was
// not found, and 126 when it could not be started for another reason.
int report_failure(const text &program, DWORD error);
