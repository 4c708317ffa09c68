#!/usr/bin/env python3
"""End-to-end tests: the built launcher, run as a user runs it, with the probe as its child.

The same cases run against the Linux build and, under Wine, against the Windows build:
    OMBIT           the launcher
    OMBIT_PROBE     the probe, which reports what it received and where it may run
    OMBIT_EMULATOR  what runs Windows programs here ("wine"); empty for a native build
Where the two platforms differ in what a case expects, ARGUMENT_CASES (what the
child gets on each) and NOT_FOUND and REFUSED (the system's words) say so; a case
that is one platform's alone says why it is skipped on the other.
"""

import ctypes
import fcntl
import os
import platform
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from probe_report import Report

LAUNCHER = os.environ["OMBIT"].encode()
PROBE = os.environ["OMBIT_PROBE"].encode()
EMULATOR = [word.encode() for word in shlex.split(os.environ.get("OMBIT_EMULATOR", ""))]
WINDOWS = LAUNCHER.endswith(b".exe")
NEWLINE = b"\r\n" if WINDOWS else b"\n"
PLATFORM_LIMIT = 32767  # the longest command line Windows passes on
TIMEOUT = 120  # only against a hang: no case takes near this long

UTF8 = dict(os.environ, LC_ALL="C.UTF-8")  # Wine reads file names and arguments in it
STATUS_CONTROL_C_EXIT = 0xC000013A
PROMPT = b"Press a key to close this window."

BANNER = (b"Ombit 1.0   PLR 08-Jun-05 " + NEWLINE
          + b"   Workaround for NWN crashing on XPSP2 with GTXP on SMP systems " + NEWLINE
          + b"Usage: ombit <program> [command line] " + NEWLINE)


def probe_env(**settings):
    env = dict(os.environ)
    env.update({"PROBE_" + key.upper(): str(value) for key, value in settings.items()})
    return env


def launch(test, args, env=None, **popen):
    """Starts the launcher with these arguments after its own name, to be stopped
    when the test ends, whichever way it ends."""
    launcher = subprocess.Popen([*EMULATOR, LAUNCHER, *args], env=env, **popen)

    def stop():
        launcher.kill()
        launcher.wait()
        for stream in (launcher.stdin, launcher.stdout, launcher.stderr):
            if stream:
                stream.close()

    test.addCleanup(stop)
    return launcher


def run(args, prefix=(), env=None):
    """Runs the launcher to its end: (status, standard output, standard error)."""
    result = subprocess.run([*prefix, *EMULATOR, LAUNCHER, *args], env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    return result.returncode, result.stdout, result.stderr


def run_probe(args, prefix=(), env=None, probe=PROBE):
    """Runs the probe through the launcher; the launcher must end with status 0."""
    status, out, err = run([probe, *args], prefix, env)
    if status != 0 or err:
        raise AssertionError(f"launcher ended with {status}: {err!r}")
    return Report(out)


def delivered(args):
    """The arguments a program started here with these arguments gets from its start-up."""
    result = subprocess.run([*EMULATOR, PROBE, *args], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=TIMEOUT, check=True)
    return Report(result.stdout).args[1:]


def joined(args):
    return b"".join(arg + b" " for arg in args)


def failure(program, reason):
    return b'ombit: cannot start "' + program + b'": ' + reason + NEWLINE


def image(path):
    """The file name the system gives a program started from this path."""
    if WINDOWS:
        return b"Z:" + os.path.abspath(path).replace(b"/", b"\\")
    return os.path.realpath(path)


def exe(name):
    """A program's file name on the platform under test."""
    return name + b".exe" if WINDOWS else name


def launcher(*args):
    """The command that starts the launcher with these arguments."""
    return [*EMULATOR, LAUNCHER, *args]


class Terminal:
    """A command on a terminal of its own, as on a console window of its own on
    Windows: its session leads the terminal, and standard input is the terminal
    unless `input` says otherwise."""

    def __init__(self, test, command, env=None, input=None, cwd=None):
        self.controller, terminal = os.openpty()
        test.addCleanup(os.close, self.controller)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            command, env=env, cwd=cwd, stdin=terminal if input is None else input,
            stdout=terminal, stderr=terminal, preexec_fn=own_terminal)
        os.close(terminal)
        self.output = b""

        def stop():
            if self.process.returncode is None:
                self.process.kill()
                self.process.wait()

        test.addCleanup(stop)

    def shown(self):
        """What the terminal shows so far, its control sequences and carriage
        returns taken out; Wine's console moves the cursor in place of blanks."""
        text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), self.output)
        return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", text)

    def read_some(self, timeout):
        """Reads what the terminal shows within the time-out; whether it showed
        anything (not at its end, once everyone on it has ended)."""
        ready, _, _ = select.select([self.controller], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.controller, 4096)
        except OSError:  # the terminal is closed: everyone has ended
            return False
        self.output += data
        return bool(data)

    def read_until(self, word, timeout=TIMEOUT / 4):
        """Reads until the terminal shows `word`, or until its end; what it shows."""
        end = time.monotonic() + timeout
        while word not in self.shown() and time.monotonic() < end:
            if not self.read_some(0.1) and self.process.poll() is not None:
                break
        return self.shown()

    def type(self, keys):
        os.write(self.controller, keys)

    def wait(self):
        """Waits for the command to end, reading what it shows meanwhile, and then
        what is left: a program under Wine may take a while to end after its
        last line."""
        end = time.monotonic() + TIMEOUT
        while self.process.poll() is None and time.monotonic() < end:
            self.read_some(0.1)
        while self.read_some(1):
            pass
        return self.process.wait(TIMEOUT)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ombit-e2e-").encode()
        self.addCleanup(shutil.rmtree, self.dir)

    def file(self, name, content=b"", mode=0o644):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
        os.chmod(path, mode)
        return path

    def probe_copy(self, name):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(PROBE, path)
        return path


class Banner(unittest.TestCase):
    def test_without_arguments_the_banner_and_nothing_else(self):
        status, out, err = run([])
        self.assertEqual(out, BANNER)
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)

    def test_a_banner_that_cannot_be_written_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([*EMULATOR, LAUNCHER], stdin=subprocess.DEVNULL,
                                    stdout=full, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(result.stderr,
                         b"ombit: cannot write the banner: no space left on device" + NEWLINE)
        self.assertEqual(result.returncode, 1)


    @unittest.skipIf(WINDOWS, "SIGPIPE is Linux's")
    def test_a_banner_written_into_a_pipe_nobody_reads_ends_by_sigpipe(self):
        # As every Unix tool that writes; with SIGPIPE ignored it is a failure.
        for ignored, status, err in [
                (False, -signal.SIGPIPE, b""),
                (True, 1, b"ombit: cannot write the banner: broken pipe\n")]:
            with self.subTest(ignored=ignored):
                reader, writer = os.pipe()
                os.close(reader)
                result = subprocess.run(
                    [LAUNCHER], stdin=subprocess.DEVNULL, stdout=writer, stderr=subprocess.PIPE,
                    preexec_fn=lambda: signal.signal(
                        signal.SIGPIPE, signal.SIG_IGN if ignored else signal.SIG_DFL),
                    timeout=TIMEOUT)
                os.close(writer)
                self.assertEqual((result.returncode, result.stderr), (status, err))


# What a child started with these arguments after its name gets after its name:
# (what, the arguments, on Linux, on Windows, whether Wine's own start-up splits
# the child's command line otherwise).  On Linux the arguments are passed on as
# they are, as taskset and env pass them.  On Windows they are joined into one
# command line, each followed by one blank, which the child's start-up splits
# again by its own rules.
ARGUMENT_CASES = [
    ("no arguments", [], [], [], False),
    ("three words", [b"a", b"b", b"c"], [b"a", b"b", b"c"], [b"a", b"b", b"c"], False),
    ("an empty argument", [b"a", b"", b"b"], [b"a", b"", b"b"], [b"a", b"b"], False),
    ("a blank inside an argument", [b"a b"], [b"a b"], [b"a", b"b"], False),
    ("blanks alone", [b"  ", b"x"], [b"  ", b"x"], [b"x"], False),
    ("a tab inside an argument", [b"a\tb"], [b"a\tb"], [b"a", b"b"], False),
    ("quotes in an argument", [b'say "hi there"'], [b'say "hi there"'],
     [b"say", b"hi there"], False),
    ("a lone quote", [b'c"d', b"e"], [b'c"d', b"e"], [b"cd e "], False),
    ("backslashes", [b"a\\b", b'c\\\\"d e"', b'f\\"g'], [b"a\\b", b'c\\\\"d e"', b'f\\"g'],
     [b"a\\b", b"c\\d e", b'f"g'], False),
    ("two double quotes inside a group", [b'"a""', b"b"], [b'"a""', b"b"], [b'a"', b"b"], True),
    ("a newline inside an argument", [b"a\nb"], [b"a\nb"], [b"a\nb"], False),
    ("more than 200 characters", [b"x" * 300, b"y" * 10], [b"x" * 300, b"y" * 10],
     [b"x" * 300, b"y" * 10], False),
]

# The system's words for a failure to start: (on Linux, on Windows).
NOT_FOUND = (b"no such file or directory", b"file not found")[WINDOWS]
REFUSED = (b"permission denied", b"access denied")[WINDOWS]


class Arguments(Scratch):
    def check(self, what, args, on_linux, on_windows, platform_split):
        report = run_probe(args)
        if WINDOWS:
            # The child's command line is whatever the launcher got, each argument
            # followed by one blank, the last one included.
            got = delivered(args)
            self.assertEqual(report.cmdline, joined([PROBE, *got]), what)
            if platform_split:
                return
            self.assertEqual(got, args, what)
        self.assertEqual(report.args, [PROBE, *(on_windows if WINDOWS else on_linux)], what)

    def test_the_child_gets_the_arguments_as_its_platform_passes_them(self):
        for case in ARGUMENT_CASES:
            with self.subTest(case[0]):
                self.check(*case)

    def test_a_long_command_line_reaches_the_child_whole(self):
        # Windows passes on no command line longer than 32,767 characters, not even
        # to the launcher; Linux passes 100,000 arguments.
        count = (PLATFORM_LIMIT - 1000 - len(PROBE)) // 9 if WINDOWS else 100_000
        args = [b"%08d" % i for i in range(count)]
        report = run_probe(args)
        self.assertEqual(report.args, [PROBE, *args])
        if WINDOWS:
            self.assertEqual(report.cmdline, joined([PROBE, *args]))

    @unittest.skipIf(WINDOWS, "Windows arguments are text in the Windows code page")
    def test_every_byte_but_nul_reaches_the_child_as_it_is(self):
        every = bytes(range(1, 256))
        args = [every, every[::-1], b"\x80\xff", b"caf\xc3", b"\xe2\x82"]
        report = run_probe(args, env=UTF8)
        self.assertEqual(report.args, [PROBE, *args])

    @unittest.skipIf(WINDOWS, "Windows has no sh")
    def test_a_shell_gets_its_script_whole(self):
        result = subprocess.run(
            [LAUNCHER, b"sh", b"-c", b'echo "hi there"; printf "[%s]" "$@"', b"sh", b"a b", b""],
            stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b"hi there\n[a b][]")

    @unittest.skipIf(WINDOWS, "Windows has no sh")
    def test_a_chain_of_paths_with_blanks_as_a_game_store_hands_them(self):
        # A launch option such as "ombit %command%": a tool whose path has a
        # blank, given a program whose path has one.
        tool = self.file(b"common/Proton 9.0/proton",
                         b'#!/bin/sh\nshift\nexec "$@"\n', 0o755)
        game = self.probe_copy(b"common/My Game/game")
        report = run_probe([b"waitforexitandrun", game, b"-opt", b"a b"], probe=tool)
        self.assertEqual(report.image, image(game))
        self.assertEqual(report.args, [game, b"-opt", b"a b"])

    def test_a_program_with_blanks_in_its_name_is_started_by_that_name(self):
        # On Windows it is given to the child in quotes: the child's start-up reads
        # it as one word.
        game = self.probe_copy(os.path.join(b"My Games", os.path.basename(PROBE)))
        report = run_probe([b"-x"], probe=game)
        self.assertEqual(report.args, [game, b"-x"])
        self.assertEqual(report.image, image(game))
        if WINDOWS:
            self.assertEqual(report.cmdline, b'"' + game + b'" -x ')

    def test_the_program_named_is_started_not_one_a_shorter_name_names(self):
        # Were the name without quotes, Windows would look for "my" first.
        game = self.probe_copy(os.path.join(b"my game", exe(b"run")))
        impostor = self.probe_copy(exe(b"my"))
        report = run_probe([b"-w"], probe=game)
        self.assertEqual(report.image, image(game))
        self.assertEqual(report.args, [game, b"-w"])
        # Missing, it is said to be missing: no shorter name starts in its place,
        # nor a program and options read from its words.
        os.remove(game)
        for args in ([game, b"-w"], [game + b" -w"]):
            status, out, err = run(args)
            self.assertEqual((status, out, err), (127, b"", failure(args[0], NOT_FOUND)))
        self.assertTrue(os.path.exists(impostor))

    @unittest.skipUnless(WINDOWS, "the system's own search by longer names is Windows'")
    def test_typed_without_quotes_a_path_with_blanks_is_found(self):
        # Shorter names that are folders are passed over.
        game = self.probe_copy(os.path.join(b"Program Files (x86)", b"Game", exe(b"game")))
        os.makedirs(os.path.join(self.dir, b"Program Files"))
        words = game.split(b" ")
        report = run_probe([*words[1:], b"-z"], probe=words[0])
        self.assertEqual(report.image, image(game))
        self.assertEqual(report.args[1:], [b"-z"])
        # Wine puts quotes around a program name that it found by longer names;
        # Windows hands the child its words as they were.
        self.assertEqual(report.cmdline, b'"' + game + b'" -z ')

    def test_names_and_arguments_in_any_script(self):
        # On Windows, more than the ANSI code page holds: the child command line is
        # made of the launcher's UTF-16 arguments.
        game = self.probe_copy(os.path.join("Игры ゲーム".encode(), exe(b"game")))
        argument = "файл-ファイル.txt".encode()
        status, out, err = run([game, argument], env=UTF8)
        self.assertEqual((status, err), (0, b""))
        report = Report(out)
        self.assertEqual(report.args, [game, argument])
        self.assertEqual(report.image, image(game))
        if WINDOWS:
            self.assertEqual(report.cmdline, b'"' + game + b'" ' + argument + b" ")

    @unittest.skipUnless(WINDOWS, "only Windows splits the launcher's own command line")
    def test_an_argument_may_follow_a_quoted_program_name_at_once(self):
        # Wine's start-up reads such a first word otherwise: only the command line
        # is the launcher's to keep.
        quoted = b'"' + PROBE + b'"a'
        status, out, err = run([quoted, b"b"])
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(Report(out).cmdline, joined(delivered([quoted, b"b"])))

    @unittest.skipUnless(WINDOWS, "only Windows adds .exe to a program name")
    def test_exe_may_be_left_off(self):
        report = run_probe([b"x"], probe=PROBE[:-len(b".exe")])
        self.assertEqual(report.args[1:], [b"x"])


def available():
    return sorted(os.sched_getaffinity(0))


def cpu_list(cpus):
    return ",".join(str(cpu) for cpu in cpus)


class Processors(unittest.TestCase):
    def test_on_several_processors_the_child_has_processor_0_alone(self):
        cpus = available()
        if 0 not in cpus or len(cpus) < 2:
            self.skipTest(f"needs processor 0 and another, has {cpus}")
        report = run_probe([], env=probe_env(threads=8))
        self.assertEqual(report.processors, [0])
        self.assertEqual(report.threads, [[0]] * 8, "every thread it starts at once")

    def test_started_on_processors_0_to_3_the_child_has_0(self):
        cpus = [cpu for cpu in available() if cpu <= 3]
        if 0 not in cpus or len(cpus) < 2:
            self.skipTest(f"needs processor 0 and another of 1 to 3, has {cpus}")
        report = run_probe([], prefix=[b"taskset", b"-c", b"0-3"])
        self.assertEqual(report.processors, [0])

    def test_on_processor_0_alone_nothing_changes(self):
        if 0 not in available():
            self.skipTest("processor 0 is not available here")
        report = run_probe([], prefix=[b"taskset", b"-c", b"0"])
        self.assertEqual(report.processors, [0])

    def test_started_without_processor_0_the_child_keeps_its_processors(self):
        if 1 not in available():
            self.skipTest("processor 1 is not available here")
        report = run_probe([], prefix=[b"taskset", b"-c", b"1"])
        self.assertEqual(report.processors, [1])
        others = [cpu for cpu in available() if cpu != 0]
        if len(others) >= 2:
            report = run_probe([], prefix=[b"taskset", b"-c", cpu_list(others).encode()])
            self.assertEqual(report.processors, others)


# The system call numbers of the processor-mask calls, by machine.
SCHED_CALLS = {
    "x86_64": {"sched_setaffinity": 203, "sched_getaffinity": 204},
    "aarch64": {"sched_setaffinity": 122, "sched_getaffinity": 123},
}


def refuse(number):
    """Makes one system call fail with EPERM in this process and what it runs, by a
    seccomp filter: as a container's or a sandbox's filter would."""
    libc = ctypes.CDLL(None, use_errno=True)
    # BPF: load the call's number; if it is `number`, fail it; else allow.
    code = [(0x20, 0, 0, 0),                     # ld  [0] (seccomp_data.nr)
            (0x15, 0, 1, number),                # jeq number
            (0x06, 0, 0, 0x00050000 | 1),        # ret SECCOMP_RET_ERRNO | EPERM
            (0x06, 0, 0, 0x7FFF0000)]            # ret SECCOMP_RET_ALLOW
    filters = (ctypes.c_uint64 * len(code))(
        *[op | jt << 16 | jf << 24 | k << 32 for op, jt, jf, k in code])
    program = struct.pack("HxxxxxxP", len(code), ctypes.addressof(filters))
    PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or libc.prctl(
            PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.c_char_p(program), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "seccomp")


class Failures(Scratch):
    def test_a_program_that_is_not_found(self):
        status, out, err = run([b"ombit-no-such-program", b"a"])
        self.assertEqual(err, failure(b"ombit-no-such-program", NOT_FOUND))
        self.assertEqual((status, out), (127, b""))

    def test_an_empty_program_name(self):
        # The child command line is one blank, which names no program.
        status, out, err = run([b""])
        self.assertEqual(err, failure(b"", NOT_FOUND))
        self.assertEqual((status, out), (127, b""))

    def test_a_directory(self):
        status, out, err = run([self.dir])
        if WINDOWS:
            # Wine looks a directory up as a file and finds none.
            self.assertEqual((status, err), (127, failure(self.dir, NOT_FOUND)))
        else:
            self.assertEqual((status, err), (126, failure(self.dir, REFUSED)))
        self.assertEqual(out, b"")

    @unittest.skipIf(WINDOWS, "Windows has no execute permission")
    def test_a_file_without_execute_permission(self):
        program = self.probe_copy(b"probe")
        os.chmod(program, 0o644)
        status, out, err = run([program])
        self.assertEqual((status, out, err), (126, b"", failure(program, REFUSED)))

    @unittest.skipUnless(WINDOWS, "elsewhere such a file is run by the shell")
    def test_a_file_that_is_not_a_program(self):
        program = self.file(b"text.exe", b"just text\n", 0o755)
        status, out, err = run([program])
        reason = b"bad EXE format for " + program
        self.assertEqual((status, out, err), (126, b"", failure(program, reason)))

    @unittest.skipIf(WINDOWS, "Windows runs no file without a program header")
    def test_a_file_without_an_interpreter_line_runs_under_the_shell(self):
        script = self.file(b"script", b'exec "' + PROBE + b'" from-sh "$@"\n', 0o755)
        report = run_probe([b"a b", b""], probe=script)
        self.assertEqual(report.args, [PROBE, b"from-sh", b"a b", b""])

    @unittest.skipIf(WINDOWS, "Windows programs name no interpreter or program loader")
    def test_a_missing_interpreter_or_loader_is_named(self):
        interpreter = os.path.join(self.dir, b"no-such-interpreter")
        script = self.file(b"script", b"#!" + interpreter + b" -x\n", 0o755)
        no_loader = self.probe_copy(b"no-loader")
        loader = break_program_loader(no_loader)
        for program, reason in [(script, b'interpreter "' + interpreter + b'" not found'),
                                (no_loader, b'program loader "' + loader + b'" not found')]:
            status, out, err = run([program, b"a"])
            self.assertEqual((status, out, err), (127, b"", failure(program, reason)))

    @unittest.skipIf(WINDOWS, "Windows programs name no interpreter")
    def test_an_interpreter_that_is_not_there_is_named_however_it_is_written(self):
        # Without a newline at the file's end; through a file that is no folder;
        # with a script's carriage return, which is written out, not shown raw.
        for what, line, interpreter, reason_name in [
                ("no newline", b"#!/nonexistent-interp", b"/nonexistent-interp",
                 b"/nonexistent-interp"),
                ("through a file", b"#!/etc/passwd/x\n", b"/etc/passwd/x", b"/etc/passwd/x"),
                ("a carriage return", b"#!/bin/sh\r\necho\r\n", b"/bin/sh\r", b"/bin/sh\\r")]:
            with self.subTest(what):
                script = self.file(b"script", line, 0o755)
                status, out, err = run([script])
                reason = b'interpreter "' + reason_name + b'" not found'
                self.assertEqual((status, out, err), (127, b"", failure(script, reason)))

    @unittest.skipIf(WINDOWS, "Windows programs name no interpreter")
    def test_a_program_named_that_cannot_run_is_reported_never_a_shorter_one_run(self):
        impostor = self.probe_copy(b"my")
        program = self.file(b"my game/run", b"#!/nonexistent-interp\n", 0o755)
        status, out, err = run([program, b"-w"])
        reason = b'interpreter "/nonexistent-interp" not found'
        self.assertEqual((status, out, err), (127, b"", failure(program, reason)))
        self.assertTrue(os.path.exists(impostor))

    def test_control_characters_in_a_name_are_written_out(self):
        program = os.path.join(self.dir, b"\x1b[2Jgone\r")
        status, out, err = run([program])
        shown = os.path.join(self.dir, b"\\x1b[2Jgone\\r")
        self.assertEqual((status, out, err), (127, b"", failure(shown, NOT_FOUND)))

    @unittest.skipIf(WINDOWS, "the process limit is Linux's")
    def test_a_process_limit_is_called_so(self):
        # Root is not held to the limit: the launcher runs as nobody then, from a
        # folder that nobody may read.
        folder = tempfile.mkdtemp(prefix="ombit-e2e-")
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, "ombit")
        shutil.copy(LAUNCHER, copy)

        def limited():
            if os.geteuid() == 0:
                os.setgid(65534)
                os.setuid(65534)
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

        # LeakSanitizer, where it is built in, needs a process of its own to look.
        env = dict(os.environ, LSAN_OPTIONS="detect_leaks=0")
        result = subprocess.run([copy, PROBE], preexec_fn=limited, stdin=subprocess.DEVNULL,
                                env=env, capture_output=True, timeout=TIMEOUT)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (126, b"", failure(PROBE, b"too many processes")))

    @unittest.skipIf(WINDOWS or platform.machine() not in SCHED_CALLS,
                     "a seccomp filter in this form is for Linux on x86-64 and arm64")
    def test_a_processor_mask_that_cannot_be_read_or_set_is_a_failure(self):
        for call in ("sched_getaffinity", "sched_setaffinity"):
            with self.subTest(call):
                number = SCHED_CALLS[platform.machine()][call]
                result = subprocess.run([LAUNCHER, PROBE], preexec_fn=lambda: refuse(number),
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (126, b"", failure(PROBE, b"operation not permitted")))

    def test_a_missing_program_with_many_arguments(self):
        program = os.path.join(self.dir, exe(b"none"))
        status, out, err = run([program, *[b"argument-%d" % i for i in range(150)]])
        self.assertEqual((status, out, err), (127, b"", failure(program, NOT_FOUND)))

    def test_a_missing_program_whose_name_is_in_another_script(self):
        program = os.path.join(self.dir, "Игры".encode(), exe(b"game"))
        status, out, err = run([program], env=UTF8)
        if WINDOWS:
            # A file or a pipe gets the ANSI code page's bytes, which hold no
            # Cyrillic letters: as the system's 8-bit calls give it.
            program = re.sub(rb"[\x80-\xff]+", lambda m: b"?" * len(m.group().decode()),
                             program)
        self.assertEqual((status, out, err), (127, b"", failure(program, NOT_FOUND)))

    def test_the_childs_own_status_is_not_passed_on(self):
        status, out, err = run([PROBE], env=probe_env(exit=3))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(Report(out).args, [PROBE])


class Console(Scratch):
    """Started from a shortcut or by a double-click, the launcher is alone on a
    console of its own, which closes as soon as it ends."""

    def missing(self):
        return os.path.join(self.dir, "Игры".encode(), exe(b"game"))

    @unittest.skipIf(WINDOWS, "Wine never shows the console window of a Unix terminal, so "
                     "nothing waits there: see ConsoleWindow")
    def test_alone_on_its_console_a_failure_waits_for_a_key(self):
        # The line is written to the console as the text it is: on Windows, in
        # UTF-16, which a console shows whatever its code page.
        program = self.missing()
        terminal = Terminal(self, launcher(program), env=UTF8)
        shown = terminal.read_until(PROMPT)
        self.assertIn(failure(program, NOT_FOUND).rstrip(b"\r\n"), shown)
        self.assertIn(PROMPT, shown)
        time.sleep(0.5)
        self.assertIsNone(terminal.process.poll(), "it did not wait for a key")
        terminal.type(b"x")
        self.assertEqual(terminal.wait(), 127)

    def test_with_another_process_on_its_console_nothing_waits(self):
        # The shell that started it has the console too.
        if WINDOWS:
            command = [*EMULATOR, b"cmd", b"/c", image(LAUNCHER), self.missing()]
        else:
            command = [b"sh", b"-c", b'"$@"; echo status $?', b"sh", *launcher(self.missing())]
        terminal = Terminal(self, command, env=UTF8)
        terminal.wait()
        self.assertIn(NOT_FOUND, terminal.shown())
        self.assertNotIn(PROMPT, terminal.shown())

    def test_with_input_that_is_not_the_console_nothing_waits(self):
        terminal = Terminal(self, launcher(self.missing()), env=UTF8, input=subprocess.DEVNULL)
        self.assertEqual(terminal.wait(), 127)
        self.assertNotIn(PROMPT, terminal.shown())

    @unittest.skipIf(WINDOWS, "signals are Linux's")
    def test_a_signal_while_waiting_for_a_key_ends_it_and_leaves_the_terminal_as_it_was(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal.Signals(signal_number).name):
                terminal = Terminal(self, launcher(self.missing()), env=UTF8)
                self.assertIn(PROMPT, terminal.read_until(PROMPT))
                terminal.process.send_signal(signal_number)
                self.assertEqual(terminal.wait(), -signal_number)
                settings = termios.tcgetattr(terminal.controller)[3]
                self.assertEqual(settings & (termios.ICANON | termios.ECHO | termios.ISIG),
                                 termios.ICANON | termios.ECHO | termios.ISIG)

    def test_a_program_that_starts_does_not_wait(self):
        terminal = Terminal(self, launcher(PROBE))
        self.assertEqual(terminal.wait(), 0)
        self.assertIn(b"processors", terminal.shown())
        self.assertNotIn(PROMPT, terminal.shown())


def break_program_loader(program):
    """Points an ELF program at a program loader that is not there; its name."""
    with open(program, "r+b") as file:
        elf = file.read()
        phoff, = struct.unpack_from("<Q", elf, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
        for i in range(phnum):
            kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", elf, phoff + i * phentsize)
            if kind == 3:  # PT_INTERP
                file.seek(offset + size - 2)
                file.write(b"X")  # its last character
                return elf[offset:offset + size - 2] + b"X"
    raise AssertionError("the program names no program loader")


class Processes(Scratch):
    def test_the_launcher_waits_for_the_child(self):
        launcher = launch(self, [PROBE], env=probe_env(wait_stdin=1), stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE)
        self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
        self.assertIsNone(launcher.poll(), "the launcher ended while its child runs")
        launcher.stdin.close()
        self.assertEqual(launcher.wait(TIMEOUT), 0)

    def test_a_child_killed_from_outside(self):
        launcher = launch(self, [PROBE], env=probe_env(wait_stdin=1), stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE)
        lines = read_until(launcher.stdout, b"ready")
        self.assertEqual(lines[-1:], [b"ready"])
        self.assertTrue(kill(int(Report(b"\n".join(lines)).value("pid"))))
        self.assertEqual(launcher.wait(TIMEOUT), 0)

    def test_a_child_that_crashes(self):
        status, out, _ = run([PROBE], env=probe_env(crash=1))
        self.assertEqual(status, 0)
        self.assertEqual(Report(out).args, [PROBE])

    def test_a_grandchild_that_outlives_the_child_is_not_waited_for(self):
        # The grandchild sleeps a minute; the launcher returns as soon as the child ends.
        with open(os.path.join(self.dir, b"out"), "w+b") as out:
            launcher = launch(self, [PROBE], env=probe_env(grandchild=1), stdout=out)
            self.assertEqual(launcher.wait(TIMEOUT / 4), 0)
            out.seek(0)
            grandchild = int(Report(out.read()).value("grandchild"))
        self.assertGreater(grandchild, 0)
        self.assertTrue(kill(grandchild), "the grandchild should still run")

    def test_an_interrupt_from_the_terminal_is_left_to_the_child(self):
        # The child catches two interrupts and ends after the second; the launcher,
        # in the same foreground process group, lets them pass and waits.
        controller, terminal = os.openpty()
        self.addCleanup(os.close, controller)

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        launcher = launch(self, [PROBE], env=probe_env(interrupt=2), stdin=terminal,
                          stdout=subprocess.PIPE, preexec_fn=own_terminal)
        os.close(terminal)
        self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
        os.write(controller, b"\x03")
        self.assertEqual(read_until(launcher.stdout, b"interrupted")[-1:], [b"interrupted"])
        self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
        time.sleep(0.5)  # time enough for the interrupt to end the launcher, were it to
        self.assertIsNone(launcher.poll(), "the interrupt ended the launcher")
        os.write(controller, b"\x03")
        self.assertEqual(read_until(launcher.stdout, b"interrupted")[-1:], [b"interrupted"])
        self.assertEqual(launcher.wait(TIMEOUT), 0)


    def test_a_child_ended_by_an_interrupt_ends_the_launcher_so(self):
        # Wine's console ends a program at Ctrl-C with status 0, not with
        # STATUS_CONTROL_C_EXIT as Windows does: there the child gives that
        # status itself.  And Wine hands a Linux parent its low 8 bits alone.
        if WINDOWS:
            status, _, _ = run([PROBE], env=probe_env(exit=STATUS_CONTROL_C_EXIT))
            self.assertEqual(status, STATUS_CONTROL_C_EXIT & 0xFF)
        else:
            status, _, _ = run([PROBE], env=probe_env(signal=int(signal.SIGINT)))
            self.assertEqual(status, -signal.SIGINT)
        # One above: one below is STATUS_ENTRYPOINT_NOT_FOUND, a loader's status.
        status, _, _ = run([PROBE], env=probe_env(exit=STATUS_CONTROL_C_EXIT + 1))
        self.assertEqual(status, 0, "any other status is the child's own")


@unittest.skipIf(WINDOWS, "signals are Linux's: Windows has console events alone")
class Signals(Scratch):
    """On Linux the launcher is as transparent to shells and supervisors as a
    program that became the child would be."""

    def start(self, env, **options):
        return launch(self, [PROBE], env=env, stdout=subprocess.PIPE, **options)

    def test_a_terminals_interrupt_stops_a_shell_loop(self):
        # bash takes a child for interrupted only when the child ended by the
        # interrupt; were the launcher to end with 0, the loop would go on.
        loop = b'for i in 1 2 3; do "$0" "$1"; echo round $i; done'
        terminal = Terminal(self, [b"bash", b"-c", loop, LAUNCHER, PROBE],
                            env=probe_env(sleep_ms=20000))
        self.assertIn(b"pid", terminal.read_until(b"pid"))
        time.sleep(0.2)
        terminal.type(b"\x03")
        self.assertEqual(terminal.wait(), -signal.SIGINT)
        self.assertNotIn(b"round", terminal.shown())

    def test_a_terminals_quit_ends_the_launcher_without_a_core_of_its_own(self):
        # Core files allowed, as far as the system lets: the child may leave one
        # in the scratch folder; the launcher must not.
        soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, (soft, hard))
        terminal = Terminal(self, launcher(PROBE), env=probe_env(sleep_ms=20000), cwd=self.dir)
        self.assertIn(b"pid", terminal.read_until(b"pid"))
        time.sleep(0.2)
        terminal.type(b"\x1c")
        _, status = os.waitpid(terminal.process.pid, 0)
        terminal.process.returncode = status
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status))

    def test_a_termination_signal_is_passed_on_and_then_taken(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            launcher = self.start(probe_env(wait_stdin=1), stdin=subprocess.PIPE)
            self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
            launcher.send_signal(signal_number)
            self.assertEqual(launcher.wait(TIMEOUT), -signal_number)

    def test_a_child_that_handles_it_is_waited_for(self):
        launcher = self.start(probe_env(interrupt=1, catch=int(signal.SIGTERM), wait_stdin=1),
                              stdin=subprocess.PIPE)
        self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
        launcher.send_signal(signal.SIGTERM)
        self.assertEqual(read_until(launcher.stdout, b"ready")[-2:], [b"interrupted", b"ready"])
        time.sleep(0.3)
        self.assertIsNone(launcher.poll(), "the launcher did not wait for its child")
        launcher.stdin.close()
        self.assertEqual(launcher.wait(TIMEOUT), 0)

    def test_an_interrupt_sent_to_the_launcher_alone_reaches_the_child_once(self):
        launcher = self.start(probe_env(interrupt=2), stdin=subprocess.DEVNULL)
        self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
        launcher.send_signal(signal.SIGINT)
        self.assertEqual(read_until(launcher.stdout, b"ready")[-2:], [b"interrupted", b"ready"])
        time.sleep(0.3)
        self.assertIsNone(launcher.poll(), "the child got it twice")
        launcher.send_signal(signal.SIGINT)
        self.assertEqual(launcher.wait(TIMEOUT), 0)

    def test_a_parent_death_signal_reaches_the_child(self):
        # A supervisor that dies: its death signal, SIGKILL, ends the launcher,
        # and must end the child too.
        supervisor = subprocess.Popen(
            [sys.executable, "-c", SUPERVISOR, LAUNCHER, PROBE], env=probe_env(wait_stdin=1),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(supervisor.wait)
        self.addCleanup(supervisor.kill)
        lines = read_until(supervisor.stdout, b"ready")
        child = int(Report(b"\n".join(lines)).value("pid"))
        supervisor.kill()
        for _ in range(100):
            if not running(child):
                break
            time.sleep(0.05)
        self.assertFalse(running(child), "the child outlived its supervisor")


    def test_every_other_signal_is_passed_on_and_the_launcher_lives_on(self):
        for signal_number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE,
                              signal.SIGWINCH, signal.SIGCONT):
            with self.subTest(signal.Signals(signal_number).name):
                launcher = self.start(probe_env(interrupt=1, catch=int(signal_number),
                                                wait_stdin=1), stdin=subprocess.PIPE)
                self.assertEqual(read_until(launcher.stdout, b"ready")[-1:], [b"ready"])
                launcher.send_signal(signal_number)
                self.assertEqual(read_until(launcher.stdout, b"ready")[-2:],
                                 [b"interrupted", b"ready"])
                self.assertIsNone(launcher.poll(), "the signal ended the launcher")
                launcher.stdin.close()
                self.assertEqual(launcher.wait(TIMEOUT), 0)

    def test_a_child_that_stops_stops_the_launcher_until_it_is_continued(self):
        # So that a shell shows the job stopped, and its "fg" continues both.
        launcher = self.start(probe_env(signal=int(signal.SIGSTOP)), stdin=subprocess.DEVNULL)
        lines = read_until(launcher.stdout, b"arg " + PROBE.hex().encode())  # its last line
        child = int(Report(b"\n".join(lines)).value("pid"))
        self.assertTrue(wait_for_state(launcher.pid, "T"), "the launcher did not stop")
        self.assertEqual(process_state(child), "T")
        launcher.send_signal(signal.SIGCONT)
        self.assertEqual(launcher.wait(TIMEOUT), 0)

    def test_a_terminals_interrupt_reaches_a_child_that_left_the_process_group(self):
        # As "timeout" does, and programs that call setpgrp: the terminal's Ctrl-C
        # then reaches only the launcher, which passes it on.
        child = b"import os, time; os.setpgrp(); print('ready', flush=True); time.sleep(60)"
        terminal = Terminal(self, launcher(sys.executable.encode(), b"-c", child))
        self.assertIn(b"ready", terminal.read_until(b"ready"))
        terminal.type(b"\x03")
        self.assertEqual(terminal.wait(), -signal.SIGINT)

    def test_a_parent_that_ignores_child_ends_still_gets_the_childs_end(self):
        # The program inherits the ignored SIGCHLD, as it would started directly.
        child = (b"import os, signal; "
                 b"print(signal.getsignal(signal.SIGCHLD) == signal.SIG_IGN, flush=True); "
                 b"os.kill(os.getpid(), signal.SIGTERM)")
        result = subprocess.run(
            [LAUNCHER, sys.executable.encode(), b"-c", child], capture_output=True,
            preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN),
            stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        self.assertEqual(result.stdout, b"True\n")
        self.assertEqual(result.returncode, -signal.SIGTERM)


def process_state(pid):
    """A Linux process's state letter: R, S, T (stopped), Z, ..."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def wait_for_state(pid, state):
    end = time.monotonic() + TIMEOUT / 4
    while process_state(pid) != state and time.monotonic() < end:
        time.sleep(0.01)
    return process_state(pid) == state


# Starts the launcher with a parent-death signal of SIGKILL and waits.
SUPERVISOR = """
import ctypes, os, sys
pid = os.fork()
if pid == 0:
    ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
    os.execv(sys.argv[1], sys.argv[1:])
os.waitpid(pid, 0)
"""


class Load(unittest.TestCase):
    LAUNCHERS = 200

    def test_launchers_started_at_once_each_confine_their_child(self):
        mark = "ombit-e2e-%d" % os.getpid()
        env = probe_env(threads=2, mark=mark)
        launchers = [launch(self, [PROBE], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for _ in range(self.LAUNCHERS)]
        confined = [0] if 0 in available() else available()
        for launcher in launchers:
            out, err = launcher.communicate(timeout=TIMEOUT)
            self.assertEqual((launcher.returncode, err), (0, b""))
            report = Report(out)
            self.assertEqual(report.processors, confined)
            self.assertEqual(report.threads, [confined] * 2)
        self.assertEqual(marked_processes(mark), [], "processes left behind")


def marked_processes(mark):
    """The processes whose environment holds PROBE_MARK=mark."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if b"PROBE_MARK=" + mark.encode() in environ.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def read_until(stream, word, timeout=TIMEOUT / 4):
    """The probe's lines up to the one that is `word`, or to the end of its output,
    or to what came within the time-out, so that a case that fails ends."""
    lines = []
    end = time.monotonic() + timeout
    left = getattr(stream, "left", b"")
    while not lines or lines[-1] != word:
        if b"\n" in left:
            line, left = left.split(b"\n", 1)
            lines.append(line.rstrip(b"\r"))
            continue
        ready, _, _ = select.select([stream], [], [], max(0.0, end - time.monotonic()))
        data = os.read(stream.fileno(), 4096) if ready else b""
        if not data:
            break
        left += data
    stream.left = left
    return lines


def running(pid):
    """Whether a Linux process runs: it is there, and not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def kill(pid):
    """Ends a process of the platform under test; whether it was still running."""
    if WINDOWS:
        return subprocess.run([*EMULATOR, b"taskkill", b"/f", b"/pid", b"%d" % pid],
                              capture_output=True, timeout=TIMEOUT).returncode == 0
    was_running = running(pid)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return False
    return was_running


# The Windows build's own cases: cmd.exe's reading of the arguments, console
# windows that nobody sees, programs that the system cannot load.

HIDDEN_PARENT = os.environ.get("OMBIT_HIDDEN_PARENT", "").encode()
NEEDS_LIBRARY = os.environ.get("OMBIT_NEEDS_LIBRARY", "").encode()
NEEDED_LIBRARY = os.environ.get("OMBIT_NEEDED_LIBRARY", "").encode()
UNSAFE = b"an argument holds characters that cannot be passed safely"


def run_in(folder, command, env=None):
    """Runs a Windows program from a folder to its end: (status, output, error)."""
    result = subprocess.run([*EMULATOR, *command], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    return result.returncode, result.stdout, result.stderr


def lines(output):
    """The lines of a batch file's output, without the blanks at their ends."""
    return [line.rstrip(b" ") for line in output.split(NEWLINE)[:-1]]


def in_ansi(text):
    """Text as the ANSI code page gives it to a file: no Cyrillic letters."""
    return re.sub(rb"[\x80-\xff]+", lambda m: b"?" * len(m.group().decode()), text)


@unittest.skipUnless(WINDOWS, "cmd.exe and batch files are Windows'")
class CmdArguments(Scratch):
    """An argument that cmd.exe would act on reaches a batch file, or cmd.exe, as
    data, as it does started directly; one that cannot is refused."""

    def setUp(self):
        super().setUp()
        self.file(b"t.bat", b"@echo %*\r\n")

    def test_a_batch_file_gets_a_quoted_argument_whole(self):
        # Nothing after the & or the | runs, and the > makes no file.
        for start in ([b"t.bat"], [b"cmd", b"/c", b"t.bat"]):
            for argument in (b"a & echo INJECTED", b"x > INJ1.txt", b"a | echo PIPED",
                             b"(x) ^ <y"):
                with self.subTest(start=start, argument=argument):
                    status, out, err = run_in(self.dir, [LAUNCHER, *start, argument])
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(lines(out), [b'"' + argument + b'"'])
                    _, directly, _ = run_in(self.dir, [*start, argument])
                    self.assertEqual(lines(out), lines(directly), "as started directly")
                    self.assertEqual(os.listdir(self.dir), [b"t.bat"])

    def test_what_cmd_would_not_read_as_data_is_refused(self):
        # cmd.exe expands % even in quotes, and what it gives may close them
        # (%CMDCMDLINE:~-1% is a quote); a line feed ends its command; cmd /c takes
        # the quotes off a command that starts with one; and an argument's own
        # quotes may leave the & outside.  Nothing starts.
        for args in ([b"t.bat", b"%PATH%"],
                     [b"t.bat", b"%CMDCMDLINE:~-1% & echo INJECTED"],
                     [b"cmd", b"/c", b"t.bat", b"100%"],
                     [b"t.bat", b"a\nb"],
                     [b"cmd", b"/c", b"echo a & echo INJECTED"],
                     [b"t.bat", b'say "a" & echo INJECTED']):
            with self.subTest(args):
                status, out, err = run_in(self.dir, [LAUNCHER, *args])
                self.assertEqual((status, out, err), (126, b"", failure(args[0], UNSAFE)))

    def test_a_program_gets_such_an_argument_as_one(self):
        # Its start-up reads it back as it was, a backslash at its end too; % is
        # plain text to it, and the other arguments are joined as before.
        report = run_probe([b"a & b", b"x>y", b"C:\\dir&\\", b"100%", b"two words"])
        self.assertEqual(report.args,
                         [PROBE, b"a & b", b"x>y", b"C:\\dir&\\", b"100%", b"two", b"words"])
        self.assertEqual(report.cmdline,
                         PROBE + b' "a & b" "x>y" "C:\\dir&\\\\" 100% two words ')


@unittest.skipUnless(WINDOWS, "console windows are Windows'")
class ConsoleWindow(Scratch):
    """A failure waits for a key only on a console window that a person sees."""

    def test_started_without_a_console_window_a_failure_does_not_wait(self):
        # CREATE_NO_WINDOW gives the launcher a console of its own, its input
        # there, but no window to press a key in; DETACHED_PROCESS gives it none.
        missing = os.path.join(self.dir, exe(b"missing"))
        for how in (b"no-window", b"detached"):
            with self.subTest(how.decode()):
                status, out, err = run_in(self.dir,
                                          [HIDDEN_PARENT, how, image(LAUNCHER), image(missing)])
                self.assertEqual((status, out.split(), err), (0, [b"status", b"127"], b""))

    def test_under_wine_a_unix_terminal_is_a_console_window_never_shown(self):
        # Wine gives a program started from a Unix terminal a console whose window
        # it never shows, so nothing waits there; on Windows a shortcut's console
        # window is shown, and there the launcher waits (Console shows the wait on
        # Linux).  With standard error in a file nothing waits on either.  On the
        # terminal the line is the text it is, written in UTF-16.
        missing = os.path.join(self.dir, "Игры".encode(), exe(b"game"))
        for redirect in (b"", b" 2>err.txt"):
            with self.subTest(redirect=redirect):
                command = [b"sh", b"-c", b'"$@"' + redirect + b"; echo rc=$?", b"sh",
                           *launcher(missing)]
                terminal = Terminal(self, command, env=UTF8, cwd=self.dir)
                self.assertEqual(terminal.wait(), 0)
                shown = terminal.shown()
                self.assertIn(b"rc=127", shown)
                self.assertNotIn(PROMPT, shown)
                if redirect:
                    with open(os.path.join(self.dir, b"err.txt"), "rb") as err:
                        self.assertEqual(err.read(), failure(in_ansi(missing), NOT_FOUND))
                else:
                    self.assertIn(failure(missing, NOT_FOUND).rstrip(NEWLINE), shown)


@unittest.skipUnless(WINDOWS, "the loader's statuses are Windows'")
class LoaderFailures(Scratch):
    """A program that the system could not load has failed to start."""

    def program(self, *beside):
        """A copy of the program that needs a library, these files beside it."""
        for file in (NEEDS_LIBRARY, *beside):
            shutil.copy(file, self.dir)
        return os.path.join(self.dir, os.path.basename(NEEDS_LIBRARY))

    def test_a_program_whose_library_is_missing_is_not_found(self):
        # Wine's words for ERROR_MOD_NOT_FOUND; Windows' are "the specified module
        # could not be found".
        program = self.program()
        self.assertEqual(run_in(self.dir, [LAUNCHER, program]),
                         (127, b"", failure(program, b"module not found")))

    def test_a_library_whose_initialisation_fails(self):
        program = self.program(NEEDED_LIBRARY)
        self.assertEqual(run_in(self.dir, [LAUNCHER, program]),
                         (0, b"needed_function 42" + NEWLINE, b""))
        self.assertEqual(run_in(self.dir, [LAUNCHER, program], env=probe_env(library_fails=1)),
                         (126, b"", failure(program, b"DLL initialization failed")))

    def test_the_loaders_statuses_and_no_others_are_failures_to_start(self):
        # The probe ends with each status itself: the launcher knows them by their
        # numbers alone.  Wine's loader gives none for a missing entry point or
        # ordinal (the program stops at the call), which Windows' does.
        for status, expected, words in [
                (0xC0000135, 127, b"module not found"),
                (0xC0000139, 126, b"procedure not found"),
                (0xC0000138, 126, b"invalid ordinal for " + PROBE),
                (0xC000007B, 126, b"bad EXE format for " + PROBE),
                (0xC0000142, 126, b"DLL initialization failed")]:
            with self.subTest(hex(status)):
                result, _, err = run([PROBE], env=probe_env(exit=status))
                self.assertEqual((result, err), (expected, failure(PROBE, words)))
        for status in (0xC000007A, 0xC000007C, 0xC0000134, 0xC0000136, 0xC0000137, 0xC0000141,
                       0xC0000143):
            with self.subTest(hex(status)):
                result, _, err = run([PROBE], env=probe_env(exit=status))
                self.assertEqual((result, err), (0, b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
