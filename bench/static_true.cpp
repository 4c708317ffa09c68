// A target that exits 0 as soon as it runs, so that a measured start is the
// launcher's and the kernel's work alone.  Linked statically without the C
// start-up files: no dynamic loader, no libc initialisation, just _exit.

#include <unistd.h>

extern "C" [[noreturn]] void _start()
{
    _exit(0);
}
