// Times how long it takes to start a command and see it end, for several
// commands taken in turn, so that the machine's drift hits them all alike.  Each
// round starts one command further on, so that none always runs first.
//
//   spawn_timer ROUNDS COMMAND [ARG...] [-- COMMAND [ARG...]]...
//
// A word @FILE stands for the words in FILE, each ended by a NUL byte: more than
// one command line could hold.
//
// Prints one line per command: its median and its fastest time per start, in
// microseconds.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

double microseconds_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: spawn_timer ROUNDS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n",
                   stderr);
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    std::vector<std::vector<char *>> commands(1);
    std::vector<std::string> files;
    files.reserve(std::size_t(argc));  // never moved: the commands point into them
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else if (argv[i][0] == '@') {
            std::ifstream in(argv[i] + 1, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            for (std::size_t at = 0; at < files.back().size(); at = files.back().find('\0', at) + 1)
                commands.back().push_back(&files.back()[at]);
        } else {
            commands.back().push_back(argv[i]);
        }
    }
    for (std::vector<char *> &command : commands)
        command.push_back(nullptr);

    std::vector<std::vector<double>> times(commands.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < commands.size(); ++turn) {
            std::size_t c = (std::size_t(round) + turn) % commands.size();
            double start = microseconds_now();
            pid_t pid;
            if (posix_spawnp(&pid, commands[c][0], nullptr, nullptr, commands[c].data(),
                             environ) != 0) {
                std::perror(commands[c][0]);
                return 1;
            }
            int status;
            waitpid(pid, &status, 0);
            times[c].push_back(microseconds_now() - start);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "%s ended with status %d\n", commands[c][0], status);
                return 1;
            }
        }
    }
    for (std::vector<double> &samples : times) {
        std::sort(samples.begin(), samples.end());
        std::printf("%.1f %.1f\n", samples[samples.size() / 2], samples.front());
    }
    return 0;
}
