#pragma once

#include "platform.h"

// Says on standard error that `program` could not be started, and why.  When the
// launcher is alone on a console of its own, one that closes when it ends, it then
// waits for a key, so that the line can be read.
//
// Returns the launcher's exit status: 127 when the program, or a file it needs, was
// not found, and 126 when it could not be started for another reason.
int report_failure(const native_text &program, const launch_error &error);

// The system's words made a phrase to follow a colon: "No such file" becomes
// "no such file", while a first word in capitals keeps them ("DLL not found").
template <typename Char>
std::basic_string<Char> as_phrase(std::basic_string<Char> words)
{
    auto capital = [&words](std::size_t i) {
        return i < words.size() && words[i] >= Char('A') && words[i] <= Char('Z');
    };
    if (capital(0) && !capital(1))
        words[0] = Char(words[0] - Char('A') + Char('a'));
    return words;
}

// The text with its control characters written out (\r, \n, \t, \x1b, ...), so
// that a name never puts a terminal's escape sequences on the screen.
native_text shown(const native_text &text);
