// The POSIX stand-ins for the kernel calls, held to what the launcher relies on.

#include "layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <elf.h>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own and short ways to start children through the
// layer. Scripts report by writing to a file there, mostly "out", which the test reads once the
// child has ended; waiting first is what makes the content complete.
class PosixKernel : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/ombit-kernel-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    std::string make_file(const std::string &name, const std::string &text, fs::perms mode)
    {
        fs::create_directories((dir / name).parent_path());
        // The stream is closed before the mode is set and before anyone runs the file: Linux
        // refuses to execute a file that is still open for writing, and a mode without write
        // permission could not come first.
        std::ofstream(path(name)) << text;
        fs::permissions(path(name), mode);
        return path(name);
    }

    std::string make_script(const std::string &name, const std::string &body)
    {
        return make_file(name, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all);
    }

    std::string read(const std::string &name) const
    {
        // A file that is not there reads as an empty string, so a child that wrote nothing shows
        // up as a failed comparison.
        std::ifstream file(path(name));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Makes a child ready from `line`, held when asked; false with the error otherwise.
    bool create(std::string line, PROCESS_INFORMATION &child, DWORD flags = CREATE_SUSPENDED)
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        // Cleared so that after a failed call no handle from an earlier child is left in it; the
        // failure table looks at hProcess to tell whether there is something to wait for.
        child = {};
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                              nullptr, &startup, &child);
    }

    // Starts `line` as the launcher does, without narrowing its mask: 0, or the
    // error with which it could not be started.
    DWORD start(const std::string &line, PROCESS_INFORMATION &child)
    {
        // A held child has no process yet, so a failure to start can come from either call: from
        // CreateProcessA, or from ResumeThread, which then returns DWORD(-1).
        if (!create(line, child))
            return GetLastError();
        return ResumeThread(child.hThread) == DWORD(-1) ? GetLastError() : 0;
    }

    // Runs `line` to its end; its exit code.
    DWORD run(const std::string &line)
    {
        PROCESS_INFORMATION child;
        EXPECT_EQ(start(line, child), 0u) << line;
        EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
        // Starts as STILL_ACTIVE so that a query that fails is not taken for a clean exit with 0.
        DWORD exit_code = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &exit_code));
        return exit_code;
    }

    fs::path dir;
};

// What a line of /proc/PID/status says.
std::string status_line(const std::string &status, const std::string &key)
{
    // The key has to start the line and be followed by a colon. What is returned keeps the tab
    // after the colon, which std::stoul skips.
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

TEST_F(PosixKernel, AHeldChildRunsNoneOfTheProgramUntilResumed)
{
    std::string script = make_script("touch", "echo ran > " + path("out"));
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create(script + " ", child));
    EXPECT_NE(child.hProcess, nullptr);
    // Process and thread share one handle, so there is one thing to wait for, resume or terminate.
    EXPECT_EQ(child.hThread, child.hProcess);
    EXPECT_EQ(child.dwProcessId, 0u) << "there is no process yet";
    // Time enough for the script to write its file, were it running already.
    usleep(50 * 1000);
    EXPECT_FALSE(fs::exists(path("out")));
    DWORD exit_code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &exit_code));
    EXPECT_EQ(exit_code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_FAILED)
        << "a held child would never end";

    // ResumeThread returns the suspend count from before the call, so 1 means this call let the
    // child go and 0 that it was already running.
    EXPECT_EQ(ResumeThread(child.hThread), 1u) << "a held child was suspended once";
    EXPECT_EQ(ResumeThread(child.hThread), 0u) << "a running one is not suspended";
    EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(read("out"), "ran\n");
    EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0) << "ended stays ended";
}

TEST_F(PosixKernel, WithoutCreateSuspendedTheChildRunsAtOnce)
{
    std::string script = make_script("touch", "echo ran > " + path("out"));
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create(script, child, 0));
    EXPECT_NE(child.dwProcessId, 0u);
    EXPECT_EQ(ResumeThread(child.hThread), 0u);
    WaitForSingleObject(child.hProcess, INFINITE);
    EXPECT_EQ(read("out"), "ran\n");

    // With nothing held back there is no later ResumeThread to report the error, so the call
    // itself has to fail.
    EXPECT_FALSE(create(path("none") + " ", child, 0)) << "its failure to start is CreateProcess's";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PosixKernel, TheChildGetsItsArgumentsByTheStartUpRules)
{
    // The child sees -c, a script, "sh" as $0 and then four arguments: a, b c, d"e and an empty
    // one. printf repeats its format for each, so the brackets show where every argument begins
    // and ends; the blank at the end of the line must not add a fifth pair.
    run("/bin/sh -c \"printf '[%s]' \\\"$@\\\" > " + path("out") +
        "\" sh a \"b c\" d\\\"e \"\" ");
    EXPECT_EQ(read("out"), "[a][b c][d\"e][]");
}

TEST_F(PosixKernel, AChildIsStartedWithTheCallersLocaleEncoding)
{
    // In Shift-JIS the character 95 5C ends in the byte of a backslash. Read byte by byte, that
    // backslash would escape the closing quote and the line would give one argument, running on
    // through the x; read by the locale's encoding it gives two.
    ASSERT_EQ(setenv("LOCPATH", SHIFT_JIS_LOCPATH, 1), 0);
    ASSERT_EQ(setenv("LC_ALL", "ja_JP.SJIS", 1), 0);
    run("/bin/sh -c \"printf '[%s]' \\\"$@\\\" > " + path("out") + "\" sh \"\x95\x5c\" x");
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
    EXPECT_EQ(read("out"), "[\x95\x5c][x]");
}

std::string read_file(const std::string &name)
{
    // Read to the end of the stream and not by size, since files under /proc report a size of 0.
    std::ifstream file(name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::set<std::string> descriptors(const std::string &process)
{
    // Listing "self" also catches the descriptor that reads the directory, which is closed again
    // by the time this returns.
    std::set<std::string> open;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/" + process + "/fd"))
        open.insert(entry.path().filename());
    return open;
}

TEST_F(PosixKernel, TheChildGetsTheCallersSignalMaskAndDescriptors)
{
    // Blocked in the caller, blocked in the child: signals are blocked around the
    // start and the caller's own mask is restored before the program runs.
    sigset_t hup, before;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, &before);
    std::set<std::string> inherited;
    for (const std::string &fd : descriptors("self")) {
        // A descriptor that is gone by now, such as the one that did the listing, gives -1 here.
        // Those marked close-on-exec are left out because the child's exec drops them.
        int flags = fcntl(std::stoi(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            inherited.insert(fd);
    }
    PROCESS_INFORMATION held, child;
    ASSERT_TRUE(create("/bin/true", held));  // ready to start while the other one starts
    ASSERT_EQ(start("/bin/sleep 10", child), 0u);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // dwProcessId was filled in while the child was still held and so is 0; the process number has
    // to come from the layer's own record.
    std::string pid = std::to_string(static_cast<child_process *>(child.hProcess)->pid);
    // Once it sleeps, its program loader has closed what it opened.
    for (int i = 0; i < 500 && read_file("/proc/" + pid + "/wchan").find("sleep") ==
                                   std::string::npos; ++i)
        usleep(1000);
    // Both are read before the child is terminated, because its /proc entry goes away with it.
    std::string status = read_file("/proc/" + pid + "/status");
    std::set<std::string> open = descriptors(pid);
    TerminateProcess(child.hProcess, 1);
    TerminateProcess(held.hProcess, 1);

    // The mask is hexadecimal with signal n at bit n-1: SIGHUP, 1, is bit 0 and SIGTERM, 15, is
    // bit 14. The caller blocked only SIGHUP itself, so a set SIGTERM bit would mean that the
    // layer's own blocking had reached the program.
    unsigned long blocked = std::stoul(status_line(status, "SigBlk"), nullptr, 16);
    EXPECT_TRUE(blocked >> (SIGHUP - 1) & 1) << status_line(status, "SigBlk");
    EXPECT_FALSE(blocked >> (SIGTERM - 1) & 1) << status_line(status, "SigBlk");
    EXPECT_EQ(open, inherited) << "what the caller passes on, and nothing of the layer's";
}

TEST_F(PosixKernel, ANameWithoutASlashIsLookedForAlongPath)
{
    make_file("denied/tool", "#!/bin/sh\necho denied > " + path("out") + "\n",
              fs::perms::owner_read);
    make_script("bin/tool", "echo found \"$1\" > " + path("out"));
    const char *saved = std::getenv("PATH");
    std::string path_before = saved ? saved : "";

    // The search meets a directory that is not there, then a tool without execute permission, and
    // only then the one that runs.
    setenv("PATH", (path("missing") + ":" + path("denied") + ":" + path("bin")).c_str(), 1);
    run("tool x ");
    EXPECT_EQ(read("out"), "found x\n") << "a file it may not run is passed over";

    // The current directory counts only where PATH names it, as an empty entry.
    ASSERT_EQ(chdir(path("bin").c_str()), 0);
    PROCESS_INFORMATION child;
    // The current directory holds a tool that would run, yet PATH does not name that directory, so
    // it must not be found.
    setenv("PATH", path("missing").c_str(), 1);
    EXPECT_EQ(start("tool ", child), ERROR_FILE_NOT_FOUND);
    // The colon at the end leaves an empty entry after it, which stands for the current directory.
    setenv("PATH", (path("missing") + ":").c_str(), 1);
    EXPECT_EQ(start("tool ", child), 0u);
    WaitForSingleObject(child.hProcess, INFINITE);

    // With no usable tool further along, the one that was passed over decides the error: access
    // denied, not "not found".
    setenv("PATH", path("denied").c_str(), 1);
    EXPECT_EQ(start("tool ", child), ERROR_ACCESS_DENIED);

    setenv("PATH", path_before.c_str(), 1);
    // Leaves the test's directory before TearDown removes it, so that later tests do not run in a
    // directory that is gone.
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(PosixKernel, APathWithBlanksNeedsNoQuotes)
{
    // Unquoted, the name is tried up to each blank in turn: ".../My" is not there, ".../My
    // Games/game" is, and what follows becomes the arguments. "$#" shows that the name's second
    // half was not also passed as one.
    std::string game = make_script("My Games/game", "echo \"$#:$1\" > " + path("out"));
    run(game + " -x ");
    EXPECT_EQ(read("out"), "1:-x\n");
    run("\"" + game + "\" -y");
    EXPECT_EQ(read("out"), "1:-y\n");

    // Shorter names that are a directory or a file that may not run are passed over.
    fs::create_directories(path("Program Files"));
    make_file("Program", "not this one\n", fs::perms::owner_read);
    make_script("Program Files (x86)/Game/game", "echo \"$1\" > " + path("out"));
    // Here ".../Program" is a file that may not run and ".../Program Files" a directory; both
    // exist, and neither may stop the search before the third name.
    run(path("Program Files (x86)/Game/game") + " -z");
    EXPECT_EQ(read("out"), "-z\n");

    // The first word is what fails when nothing longer names a program.
    PROCESS_INFORMATION child;
    // ".../My" is not there, hence not found, although the longer ".../My Games" is a directory.
    // In the next line the first word, ".../Program", exists without execute permission, hence
    // access denied.
    EXPECT_EQ(start(path("My Games") + " nothing ", child), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(start(path("Program Files") + " nothing ", child), ERROR_ACCESS_DENIED);
    EXPECT_EQ(start("\"" + path("My Games") + "\" game", child), ERROR_ACCESS_DENIED)
        << "a quoted name is never made longer";
}

// A copy of an ELF program whose program loader (PT_INTERP) is a file that is not
// there; the loader it names.
std::string without_its_loader(const std::string &program, const std::string &copy)
{
    std::ifstream in(program, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::string loader;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry;
        // Copied out and not read in place, because nothing aligns the image's bytes for an
        // Elf64_Phdr.
        std::memcpy(&entry, image.data() + header.e_phoff + i * header.e_phentsize, sizeof entry);
        if (entry.p_type == PT_INTERP) {
            // p_filesz counts the ending NUL, so the last character is at p_filesz - 2: for a name
            // of 27 characters the size is 28 and the index 26. Changing one character in place
            // keeps the length, and with it the offsets in the rest of the file.
            image[entry.p_offset + entry.p_filesz - 2] = 'X';  // its last character
            loader = image.substr(entry.p_offset, entry.p_filesz - 1);
        }
    }
    std::ofstream(copy, std::ios::binary) << image;
    fs::permissions(copy, fs::perms::owner_all);
    // Still empty when the program has no PT_INTERP, as a static one has none; the caller checks
    // for that.
    return loader;
}

// One command line that must not start, with the code start() has to return. An empty `words`
// leaves the text unchecked.
struct failure_case {
    const char *what;
    std::string line;
    DWORD error;
    std::string words;  // what FormatMessageA says, where it names more than the error
};

TEST_F(PosixKernel, EveryFailureToStartIsReportedWithItsCode)
{
    make_file("plain", "just text\n", fs::perms::owner_read | fs::perms::owner_write);
    make_file("orphan", "#!" + path("no-interpreter") + " -x\n", fs::perms::owner_all);
    // A chain of two: grand-orphan is run by orphan, which is there, and orphan by no-interpreter,
    // which is not. The words have to name the last one.
    make_file("grand-orphan", "#!" + path("orphan") + "\n", fs::perms::owner_all);
    std::string loader = without_its_loader("/bin/true", path("no-loader"));
    ASSERT_FALSE(loader.empty()) << "/bin/true names no program loader";
    // A link to itself, which the system gives up on with ELOOP.
    fs::create_symlink(path("loop"), path("loop"));
    // Each blank offers a longer name to try, and with this many the name grows past the 255 bytes
    // a file name may have. The error must still be that of the first word, not found, and not
    // that of a name too long.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += " argument" + std::to_string(i);

    const failure_case cases[] = {
        {"a program that is not there", "ombit-no-such-program ", ERROR_FILE_NOT_FOUND, ""},
        {"an empty command line", "", ERROR_FILE_NOT_FOUND, ""},
        {"a command line that is one blank", " ", ERROR_FILE_NOT_FOUND, ""},
        {"a quoted empty name", "\"\" x", ERROR_FILE_NOT_FOUND, ""},
        {"a directory that is not there", path("none/prog") + " ", ERROR_FILE_NOT_FOUND, ""},
        {"a file where a directory should be", path("plain") + "/prog ", ERROR_PATH_NOT_FOUND, ""},
        {"a directory", path("") + " ", ERROR_ACCESS_DENIED, ""},
        {"no execute permission", path("plain") + " ", ERROR_ACCESS_DENIED, ""},
        {"a name too long", "/" + std::string(5000, 'x') + " ", ERROR_FILENAME_EXCED_RANGE, ""},
        {"a loop of links", path("loop") + " ", ERROR_CANT_RESOLVE_FILENAME, ""},
        {"not there, with many arguments", path("none") + many, ERROR_FILE_NOT_FOUND, ""},
        {"an interpreter that is not there", path("orphan") + " ", ERROR_MOD_NOT_FOUND,
         "Interpreter \"" + path("no-interpreter") + "\" not found."},
        {"an interpreter's interpreter", path("grand-orphan") + " ", ERROR_MOD_NOT_FOUND,
         "Interpreter \"" + path("no-interpreter") + "\" not found."},
        {"a program loader that is not there", path("no-loader") + " ", ERROR_MOD_NOT_FOUND,
         "Program loader \"" + loader + "\" not found."},
    };
    for (const failure_case &c : cases) {
        PROCESS_INFORMATION child;
        EXPECT_EQ(start(c.line, child), c.error) << c.what;
        if (!c.words.empty()) {
            char words[512];
            // The call is given the code alone, so the file it names has to come from what the
            // layer kept of the failure just now. Another start in between could change the words.
            ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, c.error, 0, words, sizeof words, nullptr),
                      0u);
            EXPECT_EQ(words, c.words) << c.what;
        }
        // A handle means the child was made ready and failed only when resumed. It has to count as
        // ended then, or a caller waiting for it would hang.
        if (child.hProcess) {
            EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0)
                << c.what << ": nothing left to wait for";
        }
    }
}

TEST_F(PosixKernel, AFileWithoutAnInterpreterLineRunsUnderTheShell)
{
    // The kernel refuses to execute such a file, so the layer has to hand it to the shell, with
    // the file's path as $0 and the arguments after it.
    std::string script = make_file("script", "echo \"$0:$1\" > " + path("out") + "\n",
                                   fs::perms::owner_all);
    EXPECT_EQ(run(script + " a"), 0u);
    EXPECT_EQ(read("out"), script + ":a\n");

    make_file("bin/script", "echo found > " + path("out") + "\n", fs::perms::owner_all);
    const char *saved = std::getenv("PATH");
    std::string path_before = saved ? saved : "";
    // The same for a name found along PATH, where the shell needs the file that was found and not
    // the bare word.
    setenv("PATH", path("bin").c_str(), 1);
    EXPECT_EQ(run("script"), 0u);
    setenv("PATH", path_before.c_str(), 1);
    EXPECT_EQ(read("out"), "found\n");
}

TEST_F(PosixKernel, OnlyWhatTheLauncherPassesIsProvided)
{
    // Each call below departs in a single argument from the form that create() uses: an
    // application name, inherited handles, a current directory. They must be refused, because a
    // caller could not tell that an argument had been ignored.
    std::string line = "/bin/true";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    EXPECT_FALSE(CreateProcessA("/bin/true", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &child));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &child));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "/",
                                &startup, &child));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(PosixKernel, TerminatingAHeldChildLeavesNothingBehind)
{
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create(make_script("touch", "echo ran > " + path("out")), child));
    // No process exists to be killed, so the layer has to record the end itself: the wait returns
    // at once, the code is the one given here, and the handle can no longer be resumed.
    EXPECT_TRUE(TerminateProcess(child.hProcess, 7));
    EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &exit_code));
    EXPECT_EQ(exit_code, 7u);
    EXPECT_EQ(ResumeThread(child.hThread), DWORD(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    usleep(50 * 1000);
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(PosixKernel, TheExitCodeSaysHowTheChildEnded)
{
    EXPECT_EQ(run("/bin/sh -c \"exit 3\""), 3u);
    // "$$" is the shell itself, so the child dies by the signal. Codes follow the shell's custom
    // of 128 plus the signal: 137 for SIGKILL, 139 for SIGSEGV.
    EXPECT_EQ(run("/bin/sh -c \"kill -KILL $$\""), 128u + SIGKILL);
    EXPECT_EQ(run("/bin/sh -c \"kill -SEGV $$\""), 128u + SIGSEGV);
    // These four stand for console events and share one code, so SIGINT gives
    // STATUS_CONTROL_C_EXIT and not 130. The core limit of 0 is for SIGQUIT, whose default action
    // writes a core file.
    for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
        EXPECT_EQ(run("/bin/sh -c \"ulimit -c 0; kill -" + std::to_string(signal_number) +
                      " $$\""),
                  STATUS_CONTROL_C_EXIT)
            << "a console event: signal " << signal_number;
}

bool ended_by_sigquit_without_core(int status)
{
    // WCOREDUMP means something only for a process that a signal ended, so that is asked first.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT && !WCOREDUMP(status);
}

TEST_F(PosixKernel, ExitingWithAConsoleEventsCodeEndsByTheChildsSignal)
{
    // The child has to run inside EXPECT_EXIT's own process: ExitProcess gets the same code for
    // each signal, so which one to die by must be remembered from the child that process ran last.
    auto end_as = [this](const char *signal_name) {
        EXPECT_EQ(run(std::string("/bin/sh -c \"ulimit -c 0; kill -") + signal_name + " $$\""),
                  STATUS_CONTROL_C_EXIT);
        ExitProcess(STATUS_CONTROL_C_EXIT);
    };
    EXPECT_EXIT(end_as("TERM"), testing::KilledBySignal(SIGTERM), "");
    // Were the launcher to dump a core of its own, it could here.
    struct rlimit any_core;
    getrlimit(RLIMIT_CORE, &any_core);
    // The limit is raised here, in the process that EXPECT_EXIT copies, while "ulimit -c 0" binds
    // only the child's shell. The absence of a core is thus ExitProcess's doing.
    any_core.rlim_cur = any_core.rlim_max;
    setrlimit(RLIMIT_CORE, &any_core);
    EXPECT_EXIT(end_as("QUIT"), ended_by_sigquit_without_core, "");
    EXPECT_EXIT(ExitProcess(5), testing::ExitedWithCode(5), "");
}

BOOL WINAPI keep_running(DWORD)
{
    // TRUE says the event is dealt with, so the caller outlives it and can go on to look at the
    // child.
    return TRUE;
}

TEST_F(PosixKernel, AConsoleEventSentToTheCallerAloneReachesTheChildOnce)
{
    ASSERT_TRUE(SetConsoleCtrlHandler(keep_running, TRUE));
    // The child counts the SIGTERMs it gets, and ends after the first second without one.
    std::string counter = make_script(
        "count", "n=0; trap 'n=$((n+1)); echo $n > " + path("out") +
                     "' TERM; touch " + path("ready") +
                     "; i=0; while [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); [ -e " +
                     path("stop") + " ] && break; done");
    PROCESS_INFORMATION child;
    ASSERT_EQ(start(counter, child), 0u);
    // The script touches "ready" after setting its trap. A SIGTERM sent any earlier would end it
    // by the default action instead of being counted.
    while (!fs::exists(path("ready")))
        usleep(10 * 1000);
    kill(getpid(), SIGTERM);  // as a supervisor ends the launcher
    // Waits up to a second for the first signal to be counted.
    for (int i = 0; i < 100 && !fs::exists(path("out")); ++i)
        usleep(10 * 1000);
    usleep(200 * 1000);  // time for a second one, were it to come
    // Breaks the script's loop at its next turn; without it the loop would run for 50 turns of 0.1
    // seconds.
    std::ofstream(path("stop")) << "";
    WaitForSingleObject(child.hProcess, INFINITE);
    // The trap writes the running count over the file each time, so a signal delivered twice would
    // leave a 2 here.
    EXPECT_EQ(read("out"), "1\n");

    // One that came while no child ran reaches the next one started, at its start.
    kill(getpid(), SIGTERM);
    // The sleep has no trap, so the signal that was kept ends it at once; were it lost, this would
    // take the full 30 seconds and return 0.
    EXPECT_EQ(run("/bin/sleep 30"), STATUS_CONTROL_C_EXIT);
}

TEST_F(PosixKernel, ASignalTheCallersParentIgnoredStaysIgnored)
{
    // Set before the handler is installed, as it would be in a process started with SIGHUP
    // ignored; installing the handler must not undo it.
    signal(SIGHUP, SIG_IGN);
    ASSERT_TRUE(SetConsoleCtrlHandler(keep_running, TRUE));
    // An ignored signal stays ignored across exec while a caught one goes back to its default, so
    // grep, reading its own status, shows what was handed down.
    run("/bin/sh -c \"grep SigIgn /proc/self/status > " + path("out") + "\"");
    unsigned long ignored = std::stoul(status_line(read("out"), "SigIgn"), nullptr, 16);
    EXPECT_TRUE(ignored >> (SIGHUP - 1) & 1) << read("out");
    // The caller catches SIGTERM and does not ignore it, so the child must not find it ignored.
    EXPECT_FALSE(ignored >> (SIGTERM - 1) & 1) << read("out");

    // Runs in a process of its own, so the handler set there and the death by SIGTERM do not touch
    // the other tests.
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler([](DWORD) -> BOOL { return FALSE; }, TRUE);
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "")
        << "a handler that returns FALSE leaves the signal its default action";
}

TEST_F(PosixKernel, TheCallersParentDeathSignalIsTheChildsToo)
{
    // The kernel clears this setting in a forked child, so the layer has to set it again there.
    // For the same reason the shell below uses exec: a python3 that it forked would report 0.
    ASSERT_EQ(prctl(PR_SET_PDEATHSIG, SIGUSR1), 0);
    // PR_GET_PDEATHSIG is 2.
    run("/bin/sh -c \"exec python3 -c 'import ctypes; s = ctypes.c_int(); "
        "ctypes.CDLL(None).prctl(2, ctypes.byref(s)); print(s.value)' > " +
        path("out") + "\"");
    prctl(PR_SET_PDEATHSIG, 0);
    EXPECT_EQ(read("out"), std::to_string(SIGUSR1) + "\n");
}

DWORD_PTR own_mask()
{
    cpu_set_t set;
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    DWORD_PTR mask = 0;
    // A bit for each processor that fits the mask: processors 0 and 2 give 5. Those numbered past
    // its last bit are left out.
    for (unsigned cpu = 0; cpu < sizeof mask * 8; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= DWORD_PTR(1) << cpu;
    return mask;
}

TEST_F(PosixKernel, AHeldChildHasTheCallersMaskUntilItIsSet)
{
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create("/bin/sh -c \"grep Cpus_allowed_list /proc/self/status > " +
                           path("out") + "\"",
                       child));
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &process_mask, &system_mask));
    EXPECT_EQ(process_mask, own_mask());
    EXPECT_EQ(system_mask, own_mask()) << "the processors the caller may give";

    // Keeps the lowest set bit, 1100 in binary giving 0100, and so names a single processor that
    // the caller is known to have.
    DWORD_PTR lowest = process_mask & -process_mask;
    ASSERT_TRUE(SetProcessAffinityMask(child.hProcess, lowest));
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &process_mask, &system_mask));
    EXPECT_EQ(process_mask, lowest);
    // Guards against the layer narrowing the caller along with the child.
    EXPECT_EQ(own_mask() & lowest, lowest) << "the caller's own mask is left as it was";

    ResumeThread(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    // Turns the one-bit mask back into the processor's number, 0100 giving 2, which is how /proc
    // lists it.
    int cpu = __builtin_ctzll(lowest);
    EXPECT_EQ(read("out"), "Cpus_allowed_list:\t" + std::to_string(cpu) + "\n")
        << "the program and what it starts keep the mask";
}

TEST_F(PosixKernel, AMaskNamingNoUsableProcessorChangesNothing)
{
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create("/bin/sleep 0.2", child));
    DWORD_PTR before = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &before, &system_mask));

    EXPECT_FALSE(SetProcessAffinityMask(child.hProcess, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Zero when the system's mask already names every processor it can hold; then there is no
    // unusable one to ask for.
    if (DWORD_PTR unusable = ~system_mask) {
        // The child's present processors are in this mask as well, so it must be refused as a
        // whole and not trimmed to the usable part.
        EXPECT_FALSE(SetProcessAffinityMask(child.hProcess, unusable | before));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "more than the system's";
    }
    DWORD_PTR after = 0;
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &after, &system_mask));
    EXPECT_EQ(after, before);

    ResumeThread(child.hThread);
    // The child sleeps for 0.2 seconds so that it is still running for this query and for the
    // attempt below.
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &after, &system_mask));
    EXPECT_EQ(after, before) << "a running child's own mask";
    // The same mask would be valid for a held child, so the refusal is about the child running and
    // not about the value.
    EXPECT_FALSE(SetProcessAffinityMask(child.hProcess, before & -before))
        << "only a held child is narrowed";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    WaitForSingleObject(child.hProcess, INFINITE);
}

TEST(PosixConsole, ATerminalIsAConsoleWhoseModeSaysHowInputComes)
{
    int controller, terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    int saved_input = dup(STDIN_FILENO);
    // Fetched once, before standard input is exchanged, and used throughout: the handle has to
    // follow whatever descriptor 0 refers to at the time of each call.
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);

    ASSERT_EQ(dup2(terminal, STDIN_FILENO), STDIN_FILENO);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(input, &mode));
    // A new terminal collects lines, echoes and turns keys such as Ctrl-C into signals; each of
    // these has its own flag in the console mode.
    EXPECT_EQ(mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT),
              ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    ASSERT_TRUE(SetConsoleMode(input, 0));
    // Writing to the controlling end is like typing. No newline follows, so in line mode the read
    // below would go on waiting.
    ASSERT_EQ(write(controller, "k", 1), 1);
    char key = 0;
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleA(input, &key, 1, &read, nullptr)) << "a key, with no line to end";
    EXPECT_EQ(std::string(&key, read), "k");
    DWORD now = 0;
    ASSERT_TRUE(GetConsoleMode(input, &now));
    EXPECT_EQ(now, 0u);
    // Going from 0 back to the saved mode shows that each flag is switched on again as well as
    // off.
    ASSERT_TRUE(SetConsoleMode(input, mode));
    ASSERT_TRUE(GetConsoleMode(input, &now));
    EXPECT_EQ(now, mode);

    DWORD processes[2];
    EXPECT_EQ(GetConsoleProcessList(processes, 2), 0u) << "not this process's terminal";

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    dup2(pipe_ends[0], STDIN_FILENO);
    EXPECT_FALSE(GetConsoleMode(input, &mode)) << "a pipe is no console";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Standard input is put back before its saved copy is closed with the rest.
    dup2(saved_input, STDIN_FILENO);
    for (int fd : {saved_input, controller, terminal, pipe_ends[0], pipe_ends[1]})
        close(fd);
}

TEST(PosixErrors, EveryCodeTheLayerSetsHasWords)
{
    char text[256];
    // The range takes in numbers that Linux leaves unassigned, such as 41, so an errno without a
    // case of its own must also lead to a code that has words.
    for (int error = 1; error < 134; ++error) {
        DWORD code = error_from_errno(error);
        EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr),
                  0u)
            << "errno " << error << ", code " << code;
    }
    // The length returned leaves out the ending NUL: "File not found." is 15 characters, with no
    // line break after it.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text,
                             sizeof text, nullptr),
              15u);
    EXPECT_STREQ(text, "File not found.");
    // Fifteen bytes hold the text but not its NUL, so the call fails and does not hand back a text
    // cut short.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text,
                             15, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 12345, 0, text, sizeof text,
                             nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

}  // namespace
