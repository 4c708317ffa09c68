/*
 * Turns a failed start into one line on standard error and an exit status. The program's name and
 * the error's words both go through the same escaping before they are written.
 */
#include "report.h"

#include <type_traits>

native_text shown(const native_text &text)
{
    static const native_char digits[] = NATIVE("0123456789abcdef");
    native_text out;
    out.reserve(text.size());
    for (native_char c : text) {
        // Where native_char is signed, a byte such as 0xc3 is negative; made unsigned first, it
        // stays above 0x20 and is kept.
        unsigned code = static_cast<std::make_unsigned_t<native_char>>(c);
        if (code >= 0x20 && code != 0x7f) {
            out += c;
            continue;
        }
        out += NATIVE('\\');
        switch (code) {
        case '\t':
            out += NATIVE('t');
            break;
        case '\n':
            out += NATIVE('n');
            break;
        case '\r':
            out += NATIVE('r');
            break;
        default:
            out += NATIVE('x');
            // Two digits are enough, as only codes below 0x20 and 0x7f get here.
            out += digits[code >> 4];
            out += digits[code & 15];
        }
    }
    return out;
}

int report_failure(const native_text &program, const launch_error &error)
{
    write_error_line(NATIVE("ombit: cannot start \"") + shown(program) + NATIVE("\": ") +
                     shown(as_phrase(error_words(error, program))));
    if (alone_on_console()) {
        write_error_line(NATIVE("Press a key to close this window."));
        wait_for_key();
    }
    return means_not_found(error) ? 127 : 126;
}
