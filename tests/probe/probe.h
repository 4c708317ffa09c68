#pragma once

// What the probe needs of the platform it runs on.

#include <optional>
#include <string>

// The processors this process, or the calling thread, may run on: "0 2 3".
std::string process_processors();
std::string thread_processors();

long process_id();

// The command line as the platform handed it over, where it has one.
std::optional<std::string> raw_command_line();

// Starts `count` threads at once, each running `body`, and waits for them all.
void run_threads(int count, void (*body)());

// Starts a copy of the probe that outlives this one (it sleeps a minute, its output
// discarded) and returns its process id.
long start_grandchild();

// Interrupts (SIGINT, Ctrl-C) are caught from here on; wait_for_interrupt returns
// once one has come since it last returned.
void catch_interrupts();
void wait_for_interrupt();

void sleep_for_ms(int milliseconds);
