#pragma once

// What the probe needs of the platform it runs on.  Each platform's file has the
// entry point, which hands the arguments, text in UTF-8, to run_probe.

#include <optional>
#include <string>
#include <vector>

// Reports and does what the environment says; returns the exit status.
int run_probe(const std::vector<std::string> &arguments);

// The processors this process, or the calling thread, may run on: "0 2 3".
std::string process_processors();
std::string thread_processors();

long process_id();

// The program file this process was started from, as the system names it.
std::string image_file();

// The command line as the platform handed it over, where it has one.
std::optional<std::string> raw_command_line();

// Starts `count` threads at once, each running `body`, and waits for them all.
void run_threads(int count, void (*body)());

// Starts a copy of the probe that outlives this one (it sleeps a minute, its output
// discarded) and returns its process id.
long start_grandchild();

// Interrupts (Ctrl-C; where there are signals, SIGINT or the signal given) are
// caught from here on; wait_for_interrupt returns once one has come since it last
// returned.
void catch_interrupts(int signal_number);
void wait_for_interrupt();

void sleep_for_ms(int milliseconds);
