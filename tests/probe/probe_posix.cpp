/*
 * Answers the probe's platform calls on Linux: main passes its arguments unchanged to run_probe,
 * which calls back into the functions here. Processor lists come from the scheduler's affinity
 * mask, the program file from /proc. Interrupts pass from a signal handler to the waiting code
 * through one flag, so catch_interrupts must run before wait_for_interrupt.
 */
#include "probe.h"

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace {

// A task of 0 is the calling thread. A mask that cannot be read gives "unknown", not an empty
// list.
std::string processors_of(pid_t task)
{
    cpu_set_t set;
    if (sched_getaffinity(task, sizeof set, &set) != 0)
        return "unknown";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            list += (list.empty() ? "" : " ") + std::to_string(cpu);
    return list;
}

volatile std::sig_atomic_t interrupted = 0;
int interrupt_signal = SIGINT;

void note_interrupt(int)
{
    interrupted = 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    return run_probe(std::vector<std::string>(argv, argv + argc));
}

std::string process_processors()
{
    return processors_of(getpid());
}

std::string thread_processors()
{
    return processors_of(0);
}

long process_id()
{
    return long(getpid());
}

std::string image_file()
{
    char file[4096];
    ssize_t length = readlink("/proc/self/exe", file, sizeof file);
    // readlink writes no terminating zero, so its length bounds the text; a failure, -1, gives an
    // empty string.
    return std::string(file, length > 0 ? std::size_t(length) : 0);
}

std::optional<std::string> raw_command_line()
{
    return std::nullopt;
}

void run_threads(int count, void (*body)())
{
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(body);
    for (std::thread &thread : threads)
        thread.join();
}

long start_grandchild()
{
    // The copy inherits this environment: with the variable still set it would start a copy of its
    // own, and so on.
    unsetenv("PROBE_GRANDCHILD");
    setenv("PROBE_SLEEP_MS", "60000", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char name[] = "probe";
    char *argv[] = {name, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void catch_interrupts(int signal_number)
{
    if (signal_number)
        interrupt_signal = signal_number;
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(interrupt_signal, &action, nullptr);
    // Held back outside the wait, so that one arriving before it is not missed.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, interrupt_signal);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
}

void wait_for_interrupt()
{
    sigset_t none;
    // The empty mask lets the signal in only while sigsuspend sleeps, so none can slip in between
    // the test of the flag and the sleep. The loop sleeps again when another signal ended it.
    sigemptyset(&none);
    while (!interrupted)
        sigsuspend(&none);
    interrupted = 0;
}

void sleep_for_ms(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
