#pragma once

// Starting a process that becomes the program, as execvp would run it, confined
// before its first instruction.

#include <signal.h>
#include <sys/types.h>

// What the new process needs, all made before it is started: between its start
// and execve it may only make async-signal-safe calls.
struct program_start {
    char **argv;               // the launcher's own: argv[1] names the program
    const char *path;          // where to look for a name without a slash
    bool on_processor_0;       // to run on processor 0 alone, or on the launcher's
    bool ignore_child_ends;    // SIGCHLD was ignored: the program inherits that
    int parent_death_signal;   // the launcher's, or 0
    pid_t launcher;            // whose death sends it
    sigset_t signal_mask;      // restored before execve
    int error;                 // the errno when it could not become the program
};

// Starts a process that becomes the program that argv[1] names, with argv[1]
// onwards as its arguments: a name without a slash is looked for along the path,
// a file without an interpreter line is run by /bin/sh.  Call it with every
// signal blocked.  Returns its pid, or -1 with `start.error` set and no process
// left.
pid_t start_program(program_start &start);
