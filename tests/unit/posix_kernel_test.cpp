// The POSIX stand-ins for the kernel calls, held to what the launcher relies on.

#include "layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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
        std::ifstream file(path(name));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Starts a child from `line`, held when asked; false with the error otherwise.
    bool create(std::string line, PROCESS_INFORMATION &child, DWORD flags = CREATE_SUSPENDED)
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        child = {};
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                              nullptr, &startup, &child);
    }

    // Runs `line` to its end, as the launcher does but without narrowing its mask.
    void run(const std::string &line)
    {
        PROCESS_INFORMATION child;
        ASSERT_TRUE(create(line, child)) << line << ": error " << GetLastError();
        ASSERT_EQ(ResumeThread(child.hThread), 1u) << line << ": error " << GetLastError();
        ASSERT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
    }

    fs::path dir;
};

bool ran_program(pid_t pid)
{
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) !=
           fs::read_symlink("/proc/self/exe");
}

TEST_F(PosixKernel, AHeldChildRunsNoneOfTheProgramUntilResumed)
{
    std::string script = make_script("touch", "echo ran > " + path("out"));
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create(script + " ", child));
    EXPECT_NE(child.hProcess, nullptr);
    EXPECT_EQ(child.hThread, child.hProcess);
    usleep(50 * 1000);
    EXPECT_FALSE(ran_program(pid_t(child.dwProcessId))) << "it became the program while held";
    EXPECT_FALSE(fs::exists(path("out")));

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
    EXPECT_EQ(ResumeThread(child.hThread), 0u);
    WaitForSingleObject(child.hProcess, INFINITE);
    EXPECT_EQ(read("out"), "ran\n");
}

TEST_F(PosixKernel, TheChildGetsItsArgumentsByTheStartUpRules)
{
    run("/bin/sh -c \"printf '[%s]' \\\"$@\\\" > " + path("out") +
        "\" sh a \"b c\" d\\\"e \"\" ");
    EXPECT_EQ(read("out"), "[a][b c][d\"e][]");
}

TEST_F(PosixKernel, AChildIsStartedWithTheCallersLocaleEncoding)
{
    ASSERT_EQ(setenv("LOCPATH", SHIFT_JIS_LOCPATH, 1), 0);
    ASSERT_EQ(setenv("LC_ALL", "ja_JP.SJIS", 1), 0);
    run("/bin/sh -c \"printf '[%s]' \\\"$@\\\" > " + path("out") + "\" sh \"\x95\x5c\" x");
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
    EXPECT_EQ(read("out"), "[\x95\x5c][x]");
}

TEST_F(PosixKernel, NoDescriptorOfTheLayerReachesTheChild)
{
    PROCESS_INFORMATION held;
    ASSERT_TRUE(create("/bin/true", held));  // its channel is open while this one starts
    run("/bin/sh -c \"ls -l /proc/$$/fd > " + path("out") + "\"");
    EXPECT_EQ(read("out").find("socket:"), std::string::npos) << read("out");
    TerminateProcess(held.hProcess, 1);
}

TEST_F(PosixKernel, ANameWithoutASlashIsLookedForAlongPath)
{
    make_file("denied/tool", "#!/bin/sh\necho denied > " + path("out") + "\n",
              fs::perms::owner_read);
    make_script("bin/tool", "echo found \"$1\" > " + path("out"));
    const char *saved = std::getenv("PATH");
    std::string path_before = saved ? saved : "";

    setenv("PATH", (path("missing") + ":" + path("denied") + ":" + path("bin")).c_str(), 1);
    run("tool x ");
    EXPECT_EQ(read("out"), "found x\n") << "a file it may not run is passed over";

    // The current directory counts only where PATH names it, as an empty entry.
    ASSERT_EQ(chdir(path("bin").c_str()), 0);
    PROCESS_INFORMATION child;
    setenv("PATH", path("missing").c_str(), 1);
    EXPECT_FALSE(create("tool ", child));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    setenv("PATH", (path("missing") + ":").c_str(), 1);
    EXPECT_TRUE(create("tool ", child));
    TerminateProcess(child.hProcess, 1);

    setenv("PATH", path("denied").c_str(), 1);
    EXPECT_FALSE(create("tool ", child));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    setenv("PATH", path_before.c_str(), 1);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(PosixKernel, APathWithBlanksNeedsNoQuotes)
{
    std::string game = make_script("My Games/game", "echo \"$#:$1\" > " + path("out"));
    run(game + " -x ");
    EXPECT_EQ(read("out"), "1:-x\n");
    run("\"" + game + "\" -y");
    EXPECT_EQ(read("out"), "1:-y\n");

    // The first word is what fails when nothing longer names a program.
    PROCESS_INFORMATION child;
    EXPECT_FALSE(create(path("My Games") + " nothing ", child));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "a directory, not a missing file";
}

struct failure_case {
    const char *what;
    std::string line;
    DWORD error;
    bool at_start;  // shows only once the held child is let run
};

TEST_F(PosixKernel, EveryFailureToStartIsReportedWithItsCode)
{
    make_file("plain", "just text\n", fs::perms::owner_read | fs::perms::owner_write);
    make_file("text", "just text\n", fs::perms::owner_all);
    make_file("orphan", "#!" + path("no-interpreter") + "\n", fs::perms::owner_all);
    fs::create_symlink(path("loop"), path("loop"));

    const failure_case cases[] = {
        {"a program that is not there", "ombit-no-such-program ", ERROR_FILE_NOT_FOUND, false},
        {"an empty command line", "", ERROR_FILE_NOT_FOUND, false},
        {"a command line that is one blank", " ", ERROR_FILE_NOT_FOUND, false},
        {"a quoted empty name", "\"\" x", ERROR_FILE_NOT_FOUND, false},
        {"a directory that is not there", path("none/prog") + " ", ERROR_FILE_NOT_FOUND, false},
        {"a file where a directory should be", path("plain") + "/prog ", ERROR_PATH_NOT_FOUND,
         false},
        {"a directory", path("") + " ", ERROR_ACCESS_DENIED, false},
        {"no execute permission", path("plain") + " ", ERROR_ACCESS_DENIED, false},
        {"a name too long", "/" + std::string(5000, 'x') + " ", ERROR_FILENAME_EXCED_RANGE,
         false},
        {"a loop of links", path("loop") + " ", ERROR_CANT_RESOLVE_FILENAME, false},
        {"not a program the system can run", path("text") + " ", ERROR_BAD_EXE_FORMAT, true},
        {"an interpreter that is not there", path("orphan") + " ", ERROR_FILE_NOT_FOUND, true},
    };
    for (const failure_case &c : cases) {
        PROCESS_INFORMATION child;
        bool created = create(c.line, child);
        if (!c.at_start) {
            EXPECT_FALSE(created) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(created) << c.what << ": error " << GetLastError();
        EXPECT_EQ(ResumeThread(child.hThread), DWORD(-1)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_NE(kill(pid_t(child.dwProcessId), 0), 0) << c.what << ": left behind";
        EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0) << c.what;
    }
}

TEST_F(PosixKernel, OnlyWhatTheLauncherPassesIsProvided)
{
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
    EXPECT_TRUE(TerminateProcess(child.hProcess, 1));
    EXPECT_NE(kill(pid_t(child.dwProcessId), 0), 0);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(fs::exists(path("out")));
    EXPECT_EQ(ResumeThread(child.hThread), DWORD(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

DWORD_PTR own_mask()
{
    cpu_set_t set;
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    DWORD_PTR mask = 0;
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
    EXPECT_EQ(process_mask & ~system_mask, 0u) << "the system has every processor it may use";

    DWORD_PTR lowest = process_mask & -process_mask;
    ASSERT_TRUE(SetProcessAffinityMask(child.hProcess, lowest));
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &process_mask, &system_mask));
    EXPECT_EQ(process_mask, lowest);

    ResumeThread(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    int cpu = __builtin_ctzll(lowest);
    EXPECT_EQ(read("out"), "Cpus_allowed_list:\t" + std::to_string(cpu) + "\n")
        << "the program and what it starts keep the mask";
}

TEST_F(PosixKernel, AMaskNamingNoUsableProcessorChangesNothing)
{
    PROCESS_INFORMATION child;
    ASSERT_TRUE(create("/bin/true", child));
    DWORD_PTR before = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &before, &system_mask));

    EXPECT_FALSE(SetProcessAffinityMask(child.hProcess, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD_PTR unusable = ~own_mask() & ~system_mask;
    if (unusable) {
        EXPECT_FALSE(SetProcessAffinityMask(child.hProcess, unusable));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    DWORD_PTR after = 0;
    ASSERT_TRUE(GetProcessAffinityMask(child.hProcess, &after, &system_mask));
    EXPECT_EQ(after, before);

    ResumeThread(child.hThread);
    EXPECT_FALSE(SetProcessAffinityMask(child.hProcess, 1)) << "only a held child is narrowed";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    WaitForSingleObject(child.hProcess, INFINITE);
}

TEST(PosixErrors, EveryCodeTheLayerSetsHasWords)
{
    char text[256];
    for (int error = 1; error < 134; ++error) {
        DWORD code = error_from_errno(error);
        EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, text, sizeof text, nullptr),
                  0u)
            << "errno " << error << ", code " << code;
    }
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text,
                             sizeof text, nullptr),
              15u);
    EXPECT_STREQ(text, "File not found.");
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
