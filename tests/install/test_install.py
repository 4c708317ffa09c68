#!/usr/bin/env python3
"""Install tests: the launcher as a user gets it, from `cmake --install` and from the
package that `cpack` makes (a Debian package on Linux, a zip on Windows), each put
in a scratch root and run from there.

    OMBIT_BUILD     the build tree
    OMBIT_CPACK     cpack
    OMBIT_VERSION   the project's version
    OMBIT_PROBE     a child that reports its arguments and processors
    OMBIT_EMULATOR  what runs Windows programs here ("wine"); empty for a native build

Package.test_dpkg_install_and_remove installs the Debian package into the system
and removes it again: it needs root, and skips otherwise or when an ombit is
installed already.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "e2e"))
from probe_report import Report  # noqa: E402

BUILD = os.environ["OMBIT_BUILD"]
CPACK = os.environ["OMBIT_CPACK"]
VERSION = os.environ["OMBIT_VERSION"]
PROBE = os.environ["OMBIT_PROBE"]
EMULATOR = shlex.split(os.environ.get("OMBIT_EMULATOR", ""))
WINDOWS = PROBE.endswith(".exe")
TIMEOUT = 300  # only against a hang

# What an install holds, every file of it: the launcher and its documentation.
LAUNCHER = "ombit.exe" if WINDOWS else "bin/ombit"
MANUAL = "share/man/man1/ombit.1"
README = "README.txt"
LAYOUT = {LAUNCHER, README} if WINDOWS else {LAUNCHER, MANUAL}
MAN_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "NOTES",
                "SEE ALSO"]


def run(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT, **options)


def files_under(root):
    return {os.path.relpath(os.path.join(directory, name), root)
            for directory, _, names in os.walk(root) for name in names}


def scratch(test):
    directory = tempfile.mkdtemp(prefix="ombit-install-")
    test.addCleanup(shutil.rmtree, directory)
    return directory


def cpack(generator, out):
    """Makes the build's package in the directory `out`; its path."""
    result = run([CPACK, "-G", generator, "-B", out, "--config",
                  os.path.join(BUILD, "CPackConfig.cmake")])
    if result.returncode != 0:
        raise AssertionError(result.stdout.decode() + result.stderr.decode())
    packages = [name for name in os.listdir(out) if name.endswith("." + generator.lower())]
    if len(packages) != 1:
        raise AssertionError(f"one package expected, made {packages}")
    return os.path.join(out, packages[0])


class Installed:
    """Checks an installed tree: exactly the files it should hold, a launcher that
    runs, and its documentation."""

    def check_tree(self, root):
        self.assertEqual(files_under(root), LAYOUT)
        self.check_launcher(os.path.join(root, LAUNCHER))
        if WINDOWS:
            self.check_readme(os.path.join(root, README))
        else:
            self.check_manual(os.path.join(root, MANUAL))

    def check_launcher(self, launcher):
        banner = run([*EMULATOR, launcher])
        self.assertEqual((banner.returncode, banner.stderr), (0, b""))
        lines = banner.stdout.decode("ascii").splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0].startswith(f"Ombit {VERSION} "), lines[0])

        child = run([*EMULATOR, launcher, PROBE, "a", "c"])
        self.assertEqual((child.returncode, child.stderr), (0, b""))
        report = Report(child.stdout)
        self.assertEqual(report.args[1:], [b"a", b"c"])
        if 0 in os.sched_getaffinity(0):
            self.assertEqual(report.processors, [0])

    def check_manual(self, page):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        shown = run(["man", "--warnings=w", "-l", page], env=env)
        self.assertEqual((shown.returncode, shown.stderr.decode()), (0, ""))
        text = shown.stdout.decode()
        headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
        self.assertEqual(headings, MAN_SECTIONS)
        self.assertIn(f"ombit {VERSION}", text.splitlines()[-1])

    def check_readme(self, readme):
        with open(readme, "rb") as file:
            text = file.read()
        self.assertTrue(text.endswith(b"\r\n"))
        self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line without CR")
        self.assertIn(f"Ombit {VERSION}".encode(), text)


class Install(Installed, unittest.TestCase):
    def test_cmake_install_into_a_prefix(self):
        prefix = scratch(self)
        result = run(["cmake", "--install", BUILD, "--prefix", prefix])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.check_tree(prefix)


def deb_field(package, name):
    return run(["dpkg-deb", "--field", package, name], check=True).stdout.decode().rstrip("\n")


def needed_libraries(program):
    dynamic = run(["readelf", "--dynamic", "--wide", program], check=True).stdout.decode()
    return re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic)


def holders(library):
    """The packages that hold a library of this file name."""
    search = run(["dpkg-query", "--search", "*/" + library], check=True).stdout.decode()
    return {holder.split(":")[0] for line in search.splitlines()
            for holder in line.split(": ")[0].split(", ")}


def dpkg_status(name):
    query = run(["dpkg-query", "--show", "--showformat=${db:Status-Status}", name])
    return query.stdout.decode() if query.returncode == 0 else "not-installed"


@unittest.skipIf(WINDOWS, "a Debian package is made of the Linux build")
class Package(Installed, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = tempfile.mkdtemp(prefix="ombit-install-")
        cls.addClassCleanup(shutil.rmtree, out)
        cls.deb = cpack("DEB", out)
        cls.root = os.path.join(out, "root")
        run(["dpkg-deb", "--extract", cls.deb, cls.root], check=True)

    def test_control_fields(self):
        architecture = run(["dpkg", "--print-architecture"], check=True).stdout.decode().strip()
        self.assertEqual(deb_field(self.deb, "Package"), "ombit")
        self.assertEqual(deb_field(self.deb, "Version"), VERSION)
        self.assertEqual(deb_field(self.deb, "Architecture"), architecture)
        self.assertRegex(deb_field(self.deb, "Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        summary, *long = deb_field(self.deb, "Description").split("\n")
        self.assertTrue(summary and len(summary) <= 80, summary)
        self.assertGreaterEqual(len(long), 2, "a long description")
        self.assertTrue(all(line.startswith(" ") for line in long), long)

    def test_depends_on_what_the_launcher_is_linked_against(self):
        # Static or not, the dependencies are those of the launcher in the package:
        # for each library it needs, the package that holds that library.
        needed = needed_libraries(os.path.join(self.root, "usr", LAUNCHER))
        depends = {re.split(r"[ (]", entry)[0]
                   for entry in deb_field(self.deb, "Depends").split(", ") if entry}
        self.assertEqual(bool(depends), bool(needed), f"needs {needed}, depends on {depends}")
        for library in needed:
            with self.subTest(library):
                self.assertTrue(holders(library) & depends, f"depends on {depends}")

    def test_unpacked_into_a_scratch_root(self):
        self.check_tree(os.path.join(self.root, "usr"))

    def test_dpkg_install_and_remove(self):
        if os.geteuid() != 0:
            self.skipTest("installing into the system needs root")
        files = [os.path.join("/usr", name) for name in LAYOUT]
        if dpkg_status("ombit") != "not-installed" or any(map(os.path.lexists, files)):
            self.skipTest("an ombit is installed already: left as it is")
        self.addCleanup(run, ["dpkg", "--purge", "ombit"])

        installed = run(["dpkg", "--install", self.deb])
        self.assertEqual(installed.returncode, 0, installed.stderr.decode())
        self.assertEqual(dpkg_status("ombit"), "installed")
        self.check_launcher(os.path.join("/usr", LAUNCHER))
        self.assertEqual(run(["man", "--where", "ombit"]).stdout.decode().strip(),
                         "/usr/" + MANUAL)

        removed = run(["dpkg", "--remove", "ombit"])
        self.assertEqual(removed.returncode, 0, removed.stderr.decode())
        self.assertEqual(dpkg_status("ombit"), "not-installed")
        self.assertEqual([name for name in files if os.path.lexists(name)], [])


@unittest.skipUnless(WINDOWS, "a zip is made of the Windows build")
class Zip(Installed, unittest.TestCase):
    def test_unzipped_into_a_scratch_folder(self):
        package = cpack("ZIP", scratch(self))
        folder = os.path.basename(package)[:-len(".zip")]
        with zipfile.ZipFile(package) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
            self.assertEqual(names, {f"{folder}/{name}" for name in LAYOUT})
            root = scratch(self)
            archive.extractall(root)
        launcher = os.path.join(root, folder, LAUNCHER)
        os.chmod(launcher, 0o755)
        self.check_tree(os.path.join(root, folder))
        with open(os.path.join(root, folder, README), "rb") as readme:
            text = readme.read()
        self.assertIn(b"\\" + folder.encode() + b"\\ombit.exe", text,
                      "the README's paths name the folder the zip unpacks to")
        self.assertNotIn(b"/affinity", text, "Windows XP's start has no /affinity")


if __name__ == "__main__":
    unittest.main(verbosity=2)
