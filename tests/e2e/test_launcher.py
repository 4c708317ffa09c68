#!/usr/bin/env python3
"""End-to-end tests: the built launcher, run as a user runs it, with the probe as its child.

The same cases run against the Linux build and, under Wine, against the Windows build:
    OMBIT           the launcher
    OMBIT_PROBE     the probe, which reports what it received and where it may run
    OMBIT_EMULATOR  what runs Windows programs here ("wine"); empty for a native build
Where the two platforms differ, the case says so and why.
"""

import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from probe_report import Report

LAUNCHER = os.environ["OMBIT"].encode()
PROBE = os.environ["OMBIT_PROBE"].encode()
EMULATOR = [word.encode() for word in shlex.split(os.environ.get("OMBIT_EMULATOR", ""))]
LOCPATH = os.environ.get("OMBIT_LOCPATH")  # where the build made a Shift-JIS locale
WINDOWS = LAUNCHER.endswith(b".exe")
NEWLINE = b"\r\n" if WINDOWS else b"\n"
PLATFORM_LIMIT = 32767  # the longest command line Windows passes on
TIMEOUT = 120  # only against a hang: no case takes near this long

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


# (what, the arguments after the probe's name, what the probe gets after its name,
#  whether Wine's own start-up splits the child's command line otherwise)
ARGUMENT_CASES = [
    ("no arguments", [], [], False),
    ("three words", [b"a", b"b", b"c"], [b"a", b"b", b"c"], False),
    ("an empty argument vanishes", [b"a", b"", b"b"], [b"a", b"b"], False),
    ("a quoted blank makes two words", [b"a b"], [b"a", b"b"], False),
    ("a tab inside an argument", [b"a\tb"], [b"a", b"b"], False),
    ("quotes in an argument group words", [b'say "hi there"'], [b"say", b"hi there"], False),
    ("backslashes", [b"a\\b", b'c\\\\"d e"', b'f\\"g'], [b"a\\b", b"c\\d e", b'f"g'], False),
    ("two double quotes inside a group", [b'"a""', b"b"], [b'a"', b"b"], True),
    ("more than 200 characters", [b"x" * 300, b"y" * 10], [b"x" * 300, b"y" * 10], False),
]


class Arguments(unittest.TestCase):
    def check(self, what, args, expected, platform_split):
        report = run_probe(args)
        if WINDOWS:
            # The child's command line is whatever the launcher got, each argument
            # followed by one blank, the last one included.
            got = delivered(args)
            self.assertEqual(report.cmdline, joined([PROBE, *got]), what)
            if platform_split:
                return
            self.assertEqual(got, args, what)
        self.assertEqual(report.args, [PROBE, *expected], what)

    def test_the_child_gets_the_arguments_joined_and_split_again(self):
        for case in ARGUMENT_CASES:
            with self.subTest(case[0]):
                self.check(*case)

    def test_an_argument_may_follow_a_quoted_program_name_at_once(self):
        quoted = b'"' + PROBE + b'"a'
        status, out, err = run([quoted, b"b"])
        self.assertEqual((status, err), (0, b""))
        report = Report(out)
        if WINDOWS:
            # Wine's start-up reads such a first word otherwise: only the command
            # line is the launcher's to keep.
            self.assertEqual(report.cmdline, joined(delivered([quoted, b"b"])))
        else:
            self.assertEqual(report.args, [PROBE, b"a", b"b"])

    def test_a_long_command_line_reaches_the_child_whole(self):
        # Windows passes on no command line longer than 32,767 characters, not even
        # to the launcher; below that limit the case is the same.
        length = PLATFORM_LIMIT - 1000 if WINDOWS else 100_000
        args = [b"%08d" % i for i in range((length - len(PROBE) - 1) // 9)]
        report = run_probe(args)
        self.assertEqual(report.args, [PROBE, *args])
        if WINDOWS:
            self.assertEqual(report.cmdline, joined([PROBE, *args]))

    def test_a_path_with_blanks_needs_no_quotes(self):
        scratch = tempfile.mkdtemp(prefix="ombit-e2e-").encode()
        self.addCleanup(shutil.rmtree, scratch)
        game = os.path.join(scratch, b"My Games", os.path.basename(PROBE))
        os.makedirs(os.path.dirname(game))
        shutil.copy(PROBE, game)
        report = run_probe([b"-x"], probe=game)
        self.assertEqual(report.args, [game, b"-x"])
        if WINDOWS:
            # Wine puts quotes around a program name it found with blanks in it.
            self.assertEqual(report.cmdline, b'"' + game + b'" -x ')

    @unittest.skipIf(WINDOWS, "Wine turns its arguments into the Windows code page first")
    def test_bytes_not_valid_in_the_locale_pass_unchanged(self):
        args = [b"\x80\xff", b"caf\xc3", b"\xe2\x82", b"a\xc3\xa9b"]
        report = run_probe(args, env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(report.args, [PROBE, *args])

    @unittest.skipIf(WINDOWS or not LOCPATH, "needs the Shift-JIS locale of a Linux build")
    def test_a_trail_byte_of_the_users_encoding_is_no_backslash(self):
        # 0x95 0x5C is one Shift-JIS character: its 0x5C does not escape the quote.
        env = dict(os.environ, LOCPATH=LOCPATH, LC_ALL="ja_JP.SJIS")
        report = run_probe([b'"\x95\x5c"', b"x"], env=env)
        self.assertEqual(report.args, [PROBE, b"\x95\x5c", b"x"])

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


class Failures(Scratch):
    def test_a_program_that_is_not_found(self):
        status, out, err = run([b"ombit-no-such-program", b"a"])
        self.assertEqual(err, failure(b"ombit-no-such-program", b"file not found"))
        self.assertEqual((status, out), (127, b""))

    def test_an_empty_program_name(self):
        # The child command line is one blank, which names no program.
        status, out, err = run([b""])
        self.assertEqual(err, failure(b"", b"file not found"))
        self.assertEqual((status, out), (127, b""))

    def test_a_directory(self):
        status, out, err = run([self.dir])
        if WINDOWS:
            # Wine looks a directory up as a file and finds none.
            self.assertEqual((status, err), (127, failure(self.dir, b"file not found")))
        else:
            self.assertEqual((status, err), (126, failure(self.dir, b"access denied")))
        self.assertEqual(out, b"")

    @unittest.skipIf(WINDOWS, "Windows has no execute permission")
    def test_a_file_without_execute_permission(self):
        program = self.probe_copy(b"probe")
        os.chmod(program, 0o644)
        status, out, err = run([program])
        self.assertEqual((status, out, err), (126, b"", failure(program, b"access denied")))

    def test_a_file_that_is_not_a_program(self):
        program = self.file(b"text.exe" if WINDOWS else b"text", b"just text\n", 0o755)
        status, out, err = run([program])
        reason = b"bad EXE format for " + program if WINDOWS else b"bad executable format"
        self.assertEqual((status, out, err), (126, b"", failure(program, reason)))

    def test_the_childs_own_status_is_not_passed_on(self):
        status, out, err = run([PROBE], env=probe_env(exit=3))
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(Report(out).args, [PROBE])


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


def read_until(stream, word):
    """The probe's lines up to the one that is `word`, or to the end of its output."""
    lines = []
    for line in stream:
        lines.append(line.rstrip(b"\r\n"))
        if lines[-1] == word:
            break
    return lines


def kill(pid):
    """Ends a process of the platform under test; whether it was still running."""
    if WINDOWS:
        return subprocess.run([*EMULATOR, b"taskkill", b"/f", b"/pid", b"%d" % pid],
                              capture_output=True, timeout=TIMEOUT).returncode == 0
    try:
        with open(f"/proc/{pid}/stat") as stat:
            running = stat.read().rsplit(")", 1)[1].split()[0] != "Z"
        os.kill(pid, signal.SIGKILL)
        return running
    except (FileNotFoundError, ProcessLookupError):
        return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
