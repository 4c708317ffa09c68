#!/usr/bin/env python3
"""Checks that a built Windows program loads on Windows XP: i386, console
subsystem, subsystem version 5.01, and nothing imported but functions that XP's
KERNEL32.dll and msvcrt.dll have.  Given a product and a version, it also checks
that the program's version resource names them.

    check_pe.py --compiler CXX [--product NAME --version VERSION] PROGRAM.exe

CXX is the MinGW-w64 compiler: its headers tell which KERNEL32 functions XP has
(a function of a later Windows is not declared when _WIN32_WINNT is 0x0501), and
its import library for msvcr70.dll lists what msvcrt.dll had in XP's time (XP's
msvcrt.dll is version 7.0; the secure and locale functions came later).
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

MACHINE_I386 = 0x14C
SUBSYSTEM_CONSOLE = 3
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}
IMPORT_DIRECTORY = 1
RESOURCE_DIRECTORY = 2
DELAY_IMPORT_DIRECTORY = 13
RT_VERSION = 16
VS_VERSION_INFO = 1
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD

# A Vista function, which headers that hide later functions must not declare for
# XP: when they do, the header check cannot tell XP's functions from others.
VISTA_FUNCTION = "GetTickCount64"
XP_MSVCRT_IMPORT_LIBRARY = "libmsvcr70.a"


class Image:
    """What the checks read of a 32-bit PE file."""

    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = data = file.read()
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic != 0x10B:
            raise ValueError(f"not a 32-bit optional header: {magic:#x}")
        self.subsystem_version = struct.unpack_from("<HH", data, optional + 48)
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        directories = self.u32(optional + 92)
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(min(directories, 16))]
        self.directories += [(0, 0)] * (16 - len(self.directories))
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(sections)]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for _, size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imports(self):
        """Each imported DLL's name, with the names of the functions taken from it
        (a number for one taken by ordinal)."""
        imports = []
        rva = self.directories[IMPORT_DIRECTORY][0]
        while rva:
            lookup, _, _, name_rva, address = struct.unpack_from("<5I", self.data, self.offset(rva))
            if name_rva == 0:
                break
            functions = []
            # The lookup table may be left out; the address table holds the same
            # entries until the loader binds them.
            thunk = lookup or address
            while entry := self.u32(self.offset(thunk)):
                functions.append(entry & 0xFFFF if entry & 0x80000000 else self.c_string(entry + 2))
                thunk += 4
            imports.append((self.c_string(name_rva), functions))
            rva += 20
        return imports

    def resources(self, type_id, name_id):
        """The data of the resource of that type and name, both numbers, in each
        language it has.  The tree's offsets count from the resource directory."""
        root = self.directories[RESOURCE_DIRECTORY][0]
        if not root:
            return []

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, self.offset(root + directory + 12))
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, self.offset(root + directory + 16 + 8 * i))
                yield (None if name & 0x80000000 else name), target

        def subdirectory(directory, wanted):
            for name, target in entries(directory):
                if name == wanted and target & 0x80000000:
                    return target & 0x7FFFFFFF
            return None

        names = subdirectory(0, type_id)
        languages = None if names is None else subdirectory(names, name_id)
        if languages is None:
            return []
        found = []
        for _, target in entries(languages):
            if target & 0x80000000:
                raise ValueError("a resource directory below the languages")
            data, size = struct.unpack_from("<II", self.data, self.offset(root + target))
            start = self.offset(data)
            found.append(self.data[start:start + size])
        return found


def align(offset):
    return (offset + 3) & ~3


class VersionBlock:
    """One block of a version resource, and the blocks within it: a length, a
    value's length, its type (1 for text), a key in UTF-16, then the value and
    the children, each at a multiple of 4 bytes from the resource's start."""

    def __init__(self, data, start=0, limit=None):
        limit = len(data) if limit is None else limit
        self.length, value_length, self.text = struct.unpack_from("<HHH", data, start)
        end = start + self.length
        if self.length < 6 or end > limit:
            raise ValueError(f"a version block at byte {start} runs past its end")
        key_end = start + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
            if key_end >= end:
                raise ValueError(f"a version block's key at byte {start} has no end")
        self.key = data[start + 6:key_end].decode("utf-16-le")
        value = align(key_end + 2)
        # A text value's length counts UTF-16 units, a binary one's bytes.
        value_end = value + value_length * (2 if self.text else 1)
        if value_end > end:
            raise ValueError(f"the value of version block {self.key!r} runs past its end")
        self.value = data[value:value_end]
        self.children = []
        child = align(value_end)
        while child < end:
            block = VersionBlock(data, child, end)
            self.children.append(block)
            child = align(child + block.length)

    def child(self, key):
        return next((block for block in self.children if block.key == key), None)

    def string(self):
        return self.value.decode("utf-16-le").split("\0")[0]


def version_problems(image, product, version, report):
    """Whether the version resource names the product and its version, where
    Windows looks: the numbers of VS_FIXEDFILEINFO, and the string table that the first
    translation names."""
    resources = image.resources(RT_VERSION, VS_VERSION_INFO)
    if not resources:
        return ["no VS_VERSION_INFO resource"]
    problems = []
    numbers = ([int(number) for number in version.split(".")] + [0] * 4)[:4]
    for data in resources:
        root = VersionBlock(data)
        if root.key != "VS_VERSION_INFO":
            problems.append(f"the version resource's key is {root.key!r}, not 'VS_VERSION_INFO'")
            continue
        if len(root.value) != 52 or struct.unpack_from("<I", root.value)[0] != FIXED_FILE_INFO_SIGNATURE:
            problems.append("the version resource has no VS_FIXEDFILEINFO")
            continue
        fixed = struct.unpack("<13I", root.value)
        for what, high, low in (("file", fixed[2], fixed[3]), ("product", fixed[4], fixed[5])):
            found = [high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF]
            if found != numbers:
                problems.append(f"{what} version {'.'.join(map(str, found))} in VS_FIXEDFILEINFO, "
                                f"not {'.'.join(map(str, numbers))}")
        variables = root.child("VarFileInfo")
        translation = variables and variables.child("Translation")
        if not translation or len(translation.value) < 4:
            problems.append("no translation in VarFileInfo, by which Windows finds the strings")
            continue
        language, code_page = struct.unpack_from("<HH", translation.value)
        table_key = f"{language:04X}{code_page:04X}"
        string_info = root.child("StringFileInfo")
        tables = string_info.children if string_info else []
        table = next((table for table in tables if table.key.upper() == table_key), None)
        if table is None:
            problems.append(f"no string table {table_key}, which VarFileInfo's translation names")
            continue
        strings = {block.key: block.string() for block in table.children}
        report.append(f"version resource, strings {table_key}: "
                      + ", ".join(f"{key} {value!r}" for key, value in strings.items()))
        for key, expected in (("ProductName", product), ("ProductVersion", version),
                              ("FileVersion", version)):
            if strings.get(key) != expected:
                problems.append(f"{key} {strings.get(key)!r} in string table {table_key}, not {expected!r}")
    return problems


def undeclared_for_xp(compiler, names):
    """The names among `names` that the compiler's Windows headers do not declare
    for Windows XP, found by one compile with a reference to each on a line of its
    own: each error's line names the function."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "references.cpp")
        head = ["#define _WIN32_WINNT 0x0501", "#define WINVER 0x0501",
                "#include <windows.h>", "#include <tlhelp32.h>", "void *const references[] = {"]
        referenced = sorted(set(names) | {VISTA_FUNCTION})
        with open(source, "w") as file:
            file.write("\n".join(head + [f"(void *)&{name}," for name in referenced] + ["};", ""]))
        # The C locale keeps the compiler's messages plain, whatever the user's.
        result = subprocess.run([compiler, "-fsyntax-only", source], capture_output=True, text=True,
                                env=dict(os.environ, LC_ALL="C"))
    undeclared = set()
    unexpected = []
    for line in result.stderr.splitlines():
        error = re.match(r"(.*):(\d+):\d+: (?:fatal )?error:", line)
        if not error:
            continue
        index = int(error.group(2)) - len(head) - 1
        if error.group(1) == source and 0 <= index < len(referenced):
            undeclared.add(referenced[index])
        else:
            unexpected.append(line)
    if unexpected or (result.returncode != 0 and not undeclared):
        raise RuntimeError(f"{compiler} failed on the references:\n{result.stderr}")
    if VISTA_FUNCTION not in undeclared:
        raise RuntimeError(f"{compiler}'s headers declare {VISTA_FUNCTION} for Windows XP, so they "
                           "cannot tell which functions XP has")
    return undeclared & set(names)


def import_library_names(path):
    """The function names that an import library made by dlltool imports.  Each of
    its members that imports one holds the name, after a two-byte hint, in a
    section .idata$6; its other members (the head, the tail, and code of the
    toolchain's own that stands in for what the DLL lacks) hold no such name."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"!<arch>\n":
        raise ValueError(f"{path}: not an archive")
    names = set()
    member = 8
    while member + 60 <= len(data):
        member_name = data[member:member + 16].rstrip()
        size = int(data[member + 48:member + 58])
        body = data[member + 60:member + 60 + size]
        member += 60 + size + size % 2
        if member_name in (b"/", b"//") or len(body) < 20:
            continue  # the archive's symbol and name tables
        machine, sections = struct.unpack_from("<HH", body)
        if machine != MACHINE_I386:
            continue
        optional_size = struct.unpack_from("<H", body, 16)[0]
        for i in range(sections):
            name, _, _, raw_size, raw = struct.unpack_from("<8sIIII", body, 20 + optional_size + 40 * i)
            if name.rstrip(b"\0") == b".idata$6" and raw_size > 2:
                text = body[raw + 2:raw + raw_size]
                names.add(text[:text.index(b"\0")].decode("ascii"))
    if not names:
        raise ValueError(f"{path}: no imported names found")
    return names


def xp_msvcrt_functions(compiler):
    path = subprocess.run([compiler, f"-print-file-name={XP_MSVCRT_IMPORT_LIBRARY}"],
                          capture_output=True, text=True, check=True).stdout.strip()
    if not os.path.isabs(path):
        raise RuntimeError(f"{compiler} has no {XP_MSVCRT_IMPORT_LIBRARY}")
    return import_library_names(path)


def import_problems(imports, compiler):
    problems = []
    kernel32 = []
    msvcrt = []
    for dll, functions in imports:
        if dll.lower() not in ALLOWED_IMPORTS:
            problems.append(f"imports {dll}")
            continue
        for function in functions:
            if isinstance(function, int):
                # An ordinal names no function that can be checked, and a DLL's
                # ordinals change between releases.
                problems.append(f"imports ordinal {function} from {dll}")
            elif dll.lower() == "kernel32.dll":
                kernel32.append(function)
            else:
                msvcrt.append(function)
    declarable = [function for function in kernel32 if re.fullmatch(r"[A-Za-z_]\w*", function)]
    for function in sorted(set(kernel32) - set(declarable)):
        problems.append(f"imports {function} from KERNEL32.dll: not a C name")
    for function in sorted(undeclared_for_xp(compiler, declarable)):
        problems.append(f"imports {function} from KERNEL32.dll, which Windows XP does not have "
                        "(not declared for _WIN32_WINNT 0x0501)")
    xp_msvcrt = xp_msvcrt_functions(compiler)
    for function in sorted(set(msvcrt) - xp_msvcrt):
        problems.append(f"imports {function} from msvcrt.dll, which Windows XP's does not have "
                        f"(not in {XP_MSVCRT_IMPORT_LIBRARY})")
    return problems


def check(program, compiler, product=None, version=None):
    """What keeps the program from loading on Windows XP, or from naming the
    product and version when they are given, one phrase each; and lines that
    describe the program."""
    image = Image(program)
    problems = []
    if image.machine != MACHINE_I386:
        problems.append(f"machine {image.machine:#x}, not i386")
    if image.subsystem != SUBSYSTEM_CONSOLE:
        problems.append(f"subsystem {image.subsystem}, not the console")
    major, minor = image.subsystem_version
    if (major, minor) != (5, 1):
        problems.append(f"subsystem version {major}.{minor:02}, not 5.01")
    if image.directories[DELAY_IMPORT_DIRECTORY][0]:
        problems.append("has delay-loaded imports, which this check does not read")
    imports = image.imports()
    problems += import_problems(imports, compiler)

    report = [f"{program}: machine {image.machine:#x}, subsystem {image.subsystem} {major}.{minor:02}"]
    report += [f"imports from {dll}: {', '.join(map(str, functions))}" for dll, functions in imports]
    if version is not None:
        problems += version_problems(image, product, version, report)
    return problems, report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--compiler", required=True,
                        help="the MinGW-w64 compiler whose headers and libraries the imports are checked against")
    parser.add_argument("--product", help="the product name that the version resource must hold")
    parser.add_argument("--version", help="the version that the version resource must hold")
    parser.add_argument("program")
    arguments = parser.parse_args()
    if (arguments.product is None) != (arguments.version is None):
        parser.error("--product and --version go together")
    try:
        problems, report = check(arguments.program, arguments.compiler, arguments.product, arguments.version)
    except (OSError, ValueError, RuntimeError, subprocess.CalledProcessError) as error:
        print(f"{arguments.program}: cannot check: {error}")
        return 2
    print(*report, sep="\n  ")
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
