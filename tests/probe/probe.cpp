// The child that the end-to-end tests start through the launcher.  It reports, a
// line each, the processors it may run on (read before anything else), the file it
// was started from, its command line where the platform has one, its arguments in
// hex (text in UTF-8), and, where asked, the processors each of the threads it
// starts may run on.  Its environment says what else to do:
//   PROBE_THREADS=n       start n threads at once, each reporting "thread ..."
//   PROBE_GRANDCHILD=1    start a copy that outlives this one, report "grandchild PID"
//   PROBE_INTERRUPT=n     n times: report "ready", wait for an interrupt, report "interrupted"
//   PROBE_CATCH=n         where there are signals, signal n is the interrupt (SIGINT otherwise)
//   PROBE_WAIT_STDIN=1    report "ready", read standard input to its end
//   PROBE_SLEEP_MS=n      sleep before ending
//   PROBE_SIGNAL=n        end by raising signal n
//   PROBE_CRASH=1         end by writing through a null pointer
//   PROBE_EXIT=n          end with status n (decimal, up to 32 bits)

#include "probe.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string processors_at_start = process_processors();

unsigned long setting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::strtoul(value, nullptr, 10) : 0;
}

void report(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

void report_thread()
{
    report("thread " + thread_processors());
}

}  // namespace

int run_probe(const std::vector<std::string> &arguments)
{
    // Read first: a grandchild is started with settings of its own.
    const int threads = int(setting("PROBE_THREADS"));
    const int sleep_ms = int(setting("PROBE_SLEEP_MS"));

    report("processors " + processors_at_start);
    report("pid " + std::to_string(process_id()));
    report("image " + hex(image_file()));
    if (std::optional<std::string> line = raw_command_line())
        report("cmdline " + hex(*line));
    for (const std::string &argument : arguments)
        report("arg " + hex(argument));

    if (threads)
        run_threads(threads, report_thread);
    if (setting("PROBE_GRANDCHILD"))
        report("grandchild " + std::to_string(start_grandchild()));
    if (unsigned long interrupts = setting("PROBE_INTERRUPT")) {
        catch_interrupts(int(setting("PROBE_CATCH")));
        for (unsigned long i = 0; i < interrupts; ++i) {
            report("ready");
            wait_for_interrupt();
            report("interrupted");
        }
    }
    if (setting("PROBE_WAIT_STDIN")) {
        report("ready");
        while (std::getchar() != EOF) {
        }
    }
    sleep_for_ms(sleep_ms);
    if (unsigned long signal_number = setting("PROBE_SIGNAL"))
        std::raise(int(signal_number));
    if (unsigned long crash = setting("PROBE_CRASH"))
        *reinterpret_cast<volatile int *>(std::uintptr_t(crash - 1)) = 0;
    return int(setting("PROBE_EXIT"));  // all 32 bits of it where the platform has them
}
