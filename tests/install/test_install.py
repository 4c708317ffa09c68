#!/usr/bin/env python3
"""Install tests: the launcher as a user gets it, from `cmake --install` and from the
package that `cpack` makes (a Debian package on Linux, a zip on Windows), each put
in a scratch root and run from there.

    OMBIT_BUILD     the build tree
    OMBIT_CPACK     cpack
    OMBIT_VERSION   the project's version
    OMBIT_PROBE     a child that reports its arguments and processors
    OMBIT_EMULATOR  what runs Windows programs here ("wine"); empty for a native build
    OMBIT_LINTIAN   lintian, to check the Debian package with; empty when it is not there

Package.test_dpkg_install_and_remove installs the Debian package into the system
and removes it again: it needs root, and skips otherwise or when an ombit is
installed already.  Source makes the source archive, unpacks it into an empty
folder and builds it there as the README says, and without the test tools.
"""

import datetime
import gzip
import os
import re
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import sys
import zipfile

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.dirname(TESTS)
sys.path[:0] = [os.path.join(TESTS, "e2e"), TESTS]
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from probe_report import Report  # noqa: E402
import check_pe  # noqa: E402

BUILD = os.environ["OMBIT_BUILD"]
CPACK = os.environ["OMBIT_CPACK"]
VERSION = os.environ["OMBIT_VERSION"]
PROBE = os.environ["OMBIT_PROBE"]
EMULATOR = shlex.split(os.environ.get("OMBIT_EMULATOR", ""))
LINTIAN = os.environ.get("OMBIT_LINTIAN", "")
WINDOWS = PROBE.endswith(".exe")
TIMEOUT = 300  # only against a hang

# What an install holds, every file of it: the launcher and its documentation.
LAUNCHER = "ombit.exe" if WINDOWS else "bin/ombit"
MANUAL = "share/man/man1/ombit.1.gz"
COPYRIGHT = "share/doc/ombit/copyright"
CHANGELOG = "share/doc/ombit/changelog.gz"
README = "README.txt"
LICENCE = "LICENSE.txt"
LAYOUT = {LAUNCHER, README, LICENCE} if WINDOWS else {LAUNCHER, MANUAL, COPYRIGHT, CHANGELOG}
# The Debian package's alone, and only for a static launcher: why lintian may
# let it be static.
LINTIAN_OVERRIDES = "share/lintian/overrides/ombit"
MAN_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "NOTES",
                "SEE ALSO", "COPYRIGHT"]
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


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


def read_source(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return file.read()


def licence_notice():
    """LICENSE's name of the licence and its copyright line."""
    lines = read_source("LICENSE").splitlines()
    return lines[0], next(line for line in lines if line.startswith("Copyright "))


def is_static(program):
    headers = run(["readelf", "--program-headers", "--wide", program], check=True).stdout
    return b"INTERP" not in headers and not needed_libraries(program)


def deb822(text):
    """The paragraphs of a Debian control-style file, each a dict of its fields
    with the continuation lines kept."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields = {}
        for line in block.splitlines():
            if line[:1] in (" ", "\t"):
                fields[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def released_entries(markdown):
    """CHANGELOG.md's released entries: each (version, date, [its items]), an item's
    lines joined, the Unreleased one left out."""
    entries = []
    for line in markdown.splitlines():
        heading = re.fullmatch(r"## \[(.+)\] - (\d{4}-\d\d-\d\d)", line)
        if heading:
            entries.append((heading[1], heading[2], []))
        elif line.startswith("## "):
            entries.append(None)
        elif entries and entries[-1] and line.startswith("- "):
            entries[-1][2].append(line[2:])
        elif entries and entries[-1] and entries[-1][2] and line.startswith("  "):
            entries[-1][2][-1] += " " + line.strip()
    return [entry for entry in entries if entry]


class Installed:
    """Checks an installed tree: exactly the files it should hold, a launcher that
    runs, and its documentation."""

    def check_tree(self, root, layout=LAYOUT):
        self.assertEqual(files_under(root), layout)
        self.check_launcher(os.path.join(root, LAUNCHER))
        if WINDOWS:
            self.check_readme(os.path.join(root, README))
            self.check_licence(os.path.join(root, LICENCE))
            self.check_legal_copyright(os.path.join(root, LAUNCHER))
        else:
            self.check_gzip_9n(os.path.join(root, MANUAL))
            self.check_manual(os.path.join(root, MANUAL))
            self.check_copyright(os.path.join(root, COPYRIGHT), os.path.join(root, LAUNCHER))
            self.check_gzip_9n(os.path.join(root, CHANGELOG))
            self.check_changelog(os.path.join(root, CHANGELOG))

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

    def check_licence(self, licence):
        with open(licence, "rb") as file:
            text = file.read()
        self.assertEqual(text, read_source("LICENSE").replace("\n", "\r\n").encode())

    def check_legal_copyright(self, program):
        """The version resource, which Windows shows in the file's Properties,
        names the holder and the licence as LICENSE does."""
        image = check_pe.Image(program)
        [data] = image.resources(check_pe.RT_VERSION, check_pe.VS_VERSION_INFO)
        [table] = check_pe.VersionBlock(data).child("StringFileInfo").children
        strings = {block.key: block.string() for block in table.children}
        name, copyright_line = licence_notice()
        self.assertEqual(strings.get("LegalCopyright"), f"{copyright_line}. {name}.")

    def check_gzip_9n(self, path):
        """Made by gzip -9n, as Debian wants it: no name, no time, and so the same
        bytes from every build."""
        with open(path, "rb") as file:
            packed = file.read()
        self.assertEqual(packed[:4], b"\x1f\x8b\x08\x00", "gzip, with no name")
        self.assertEqual(packed[4:8], b"\0\0\0\0", "no time")
        again = subprocess.run(["gzip", "-9n"], input=gzip.decompress(packed),
                               capture_output=True, check=True).stdout
        self.assertEqual(packed, again, "not what gzip -9n makes")

    def check_copyright(self, path, launcher):
        """Debian's machine-readable format: each licence named has its text, and
        ombit's is LICENSE's.  A static launcher holds glibc and GCC's run-time,
        whose licences must be named too."""
        with open(path, encoding="utf-8") as file:
            header, *paragraphs = deb822(file.read())
        self.assertEqual(header["Format"], DEP5_FORMAT)
        self.assertEqual(header["Upstream-Name"], "ombit")
        texts = {paragraph["License"].split("\n")[0]: paragraph["License"]
                 for paragraph in paragraphs if "Files" not in paragraph}
        files = [paragraph for paragraph in paragraphs if "Files" in paragraph]
        self.assertEqual(files[0]["Files"], "*")
        for paragraph in files:
            self.assertTrue(paragraph.get("Copyright"), paragraph)
        used = {name for paragraph in [header, *files] if "License" in paragraph
                for name in paragraph["License"].split("\n")[0].split(" and ")}
        self.assertEqual(used, set(texts), "a licence named without its text, or the reverse")

        name, copyright_line = licence_notice()
        self.assertEqual(name, "MIT License")
        self.assertEqual(files[0]["License"], "Expat")  # Debian's name for the MIT licence
        self.assertIn(copyright_line.removeprefix("Copyright (c) "), files[0]["Copyright"])
        permission = read_source("LICENSE").split("\n\n", 2)[2]
        expat = "\n".join("" if line == " ." else line[1:]
                          for line in texts["Expat"].splitlines()[1:])
        self.assertEqual(re.sub(r"\s+", " ", expat).strip(), re.sub(r"\s+", " ", permission).strip())

        static = is_static(launcher)
        self.assertEqual(len(used), 3 if static else 1, used)
        if static:
            self.assertIn("GNU C Library", header["Comment"])
            self.assertIn("libstdc++", header["Comment"])
            for name, common in (("LGPL-2.1+", "LGPL-2.1"),
                                 ("GPL-3+ with GCC-exception-3.1 exception", "GPL-3")):
                with self.subTest(name):
                    self.assertIn(f"/usr/share/common-licenses/{common}.", texts[name])
                    if os.path.isdir("/usr/share/common-licenses"):
                        self.assertTrue(os.path.isfile(f"/usr/share/common-licenses/{common}"))
            self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", texts["GPL-3+ with GCC-exception-3.1 exception"])

    def check_changelog(self, path):
        """CHANGELOG.md's released entries, in Debian's format, the latest first and
        of this version."""
        with gzip.open(path, "rt", encoding="utf-8") as file:
            text = file.read()
        entries = re.findall(r"^ombit \((\S+)\) unstable; urgency=medium\n\n(.*?)\n\n"
                             r" -- ([^\n]+ <[^\n]+>)  ([^\n]+)$", text, re.S | re.M)
        self.assertEqual(len(entries), text.count("\n -- "), text)
        expected = released_entries(read_source("CHANGELOG.md"))
        self.assertEqual([entry[0] for entry in entries], [entry[0] for entry in expected])
        self.assertEqual(entries[0][0], VERSION)
        for (version, changes, _, date), (_, day, items) in zip(entries, expected):
            with self.subTest(version):
                day = datetime.datetime.strptime(day, "%Y-%m-%d")
                self.assertEqual(date, day.strftime("%a, %d %b %Y 00:00:00 +0000"))
                found = []
                for line in changes.splitlines():
                    self.assertTrue(line == "" or line.startswith("  "), line)
                    self.assertLessEqual(len(line), 80, line)
                    if line.startswith("  * "):
                        found.append(line[4:])
                    elif line.startswith("    ") and found:
                        found[-1] += " " + line.strip()
                self.assertEqual(found, items)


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
        cls.static = is_static(os.path.join(cls.root, "usr", LAUNCHER))
        cls.layout = LAYOUT | ({LINTIAN_OVERRIDES} if cls.static else set())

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
        self.check_tree(os.path.join(self.root, "usr"), self.layout)

    def test_lintian_finds_no_error_or_warning(self):
        # The one tag overridden is the static link's, which is on purpose and
        # says why; an override that matches nothing is reported too.
        if not LINTIAN:
            self.skipTest("lintian is not installed")
        # Judged by what it reports, overridden tags shown: an exit status would
        # count those too.
        result = run([LINTIAN, "--fail-on", "none", "--display-info", "--show-overrides",
                      "--tag-display-limit", "0", self.deb])
        output = result.stdout.decode()
        report = [line for line in output.splitlines() if re.match(r"[EWIO]: ", line)]
        self.assertEqual(result.returncode, 0, output + result.stderr.decode())
        self.assertEqual([line for line in report
                          if line[0] in "EW" or re.search(r"(unused|mismatched)-override", line)],
                         [], output)
        overridden = [line for line in report if line.startswith("O: ")]
        if self.static:
            self.assertEqual(overridden, ["O: ombit: statically-linked-binary [usr/bin/ombit]"])
            with open(os.path.join(self.root, "usr", LINTIAN_OVERRIDES)) as file:
                lines = file.read().splitlines()
            for number, line in enumerate(lines):
                if line and not line.startswith("#"):
                    with self.subTest(line):
                        self.assertTrue(number and lines[number - 1].startswith("# "),
                                        "an override without its reason above it")
        else:
            self.assertEqual(overridden, [])

    def test_dpkg_install_and_remove(self):
        if os.geteuid() != 0:
            self.skipTest("installing into the system needs root")
        files = [os.path.join("/usr", name) for name in self.layout]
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


@unittest.skipIf(WINDOWS, "the source archive is made and built on Linux")
class Source(unittest.TestCase):
    """The source archive, unpacked into an empty folder: the README's first command
    builds the launcher there, and so does a configure that finds none of the
    test tools, while a preset's configure fails without them."""

    @classmethod
    def setUpClass(cls):
        out = tempfile.mkdtemp(prefix="ombit-source-")
        cls.addClassCleanup(shutil.rmtree, out)
        made = run([CPACK, "--config", os.path.join(BUILD, "CPackSourceConfig.cmake"), "-B", out])
        if made.returncode != 0:
            raise AssertionError(made.stdout.decode() + made.stderr.decode())
        cls.archive = os.path.join(out, f"ombit-{VERSION}.tar.gz")
        with tarfile.open(cls.archive) as archive:
            cls.names = archive.getnames()
            cls.root = os.path.join(out, "unpacked")
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(cls.root, **safe)
        cls.tree = os.path.join(cls.root, f"ombit-{VERSION}")
        # The README's first command, as a user copies it.
        command = re.search(r"```sh\n(.*?)\n", read_source("README.md")).group(1)
        cls.readme_build = run(["sh", "-c", command], cwd=cls.tree)

    def test_one_folder_of_the_tree_without_build_trees_or_results(self):
        folder = f"ombit-{VERSION}"
        self.assertEqual({name.split("/")[0] for name in self.names}, {folder})
        inside = {name[len(folder) + 1:] for name in self.names if name != folder}
        for left_out in ("build", "bench/results.md", ".git"):
            with self.subTest(left_out):
                self.assertEqual([name for name in inside
                                  if name == left_out or name.startswith(left_out + "/")], [])
        tracked = run(["git", "-C", SOURCE, "ls-files", "-z"]) if shutil.which("git") else None
        if tracked is None or tracked.returncode != 0:
            self.skipTest("the source tree is not a git checkout")
        missing = set(tracked.stdout.decode().split("\0")) - inside - {"", "bench/results.md"}
        self.assertEqual(missing, set(), "tracked files left out of the archive")

    def test_the_readme_command_builds_and_runs_the_launcher(self):
        result = self.readme_build
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertTrue(result.stdout.decode().splitlines()[-3].startswith(f"Ombit {VERSION} "),
                        result.stdout.decode())

    def test_without_the_test_tools_the_launcher_alone_is_built(self):
        build = os.path.join(self.tree, "build", "no-test-tools")
        configured = run(["cmake", "-S", self.tree, "-B", build,
                          "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                          "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"])
        output = configured.stdout.decode()
        self.assertEqual(configured.returncode, 0, output + configured.stderr.decode())
        said = [line for line in output.splitlines() if re.search(r"\btests\b", line, re.I)]
        self.assertEqual(said, ["-- Tests not built, for want of GoogleTest, Python3: "
                                "the launcher alone is built"])
        built = run(["cmake", "--build", build])
        self.assertEqual(built.returncode, 0, built.stdout.decode() + built.stderr.decode())
        listed = run(["ctest", "--test-dir", build, "--show-only"]).stdout.decode()
        self.assertIn("Total Tests: 0", listed)
        self.assertEqual(self.readme_build.returncode, 0, "the README's build failed")
        with open(os.path.join(build, "ombit"), "rb") as alone, \
                open(os.path.join(self.tree, "build", "release", "ombit"), "rb") as with_tools:
            self.assertTrue(alone.read() == with_tools.read(),
                            "the launcher differs from the one built beside the tests")

    def test_a_preset_configure_fails_without_a_test_tool(self):
        for package in ("GTest", "Python3"):
            with self.subTest(package):
                build = os.path.join(self.root, "preset-without-" + package)
                configured = run(["cmake", "--preset", "default", "-B", build,
                                  f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON"], cwd=self.tree)
                self.assertNotEqual(configured.returncode, 0, configured.stdout.decode())
                self.assertRegex(configured.stderr.decode().replace("\n", " "),
                                 rf"{package}.*REQUIRED|REQUIRED.*{package}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
