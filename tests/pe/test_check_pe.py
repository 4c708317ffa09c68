#!/usr/bin/env python3
"""check_pe.py against what it is there to catch.  Each case builds a small
program as the launcher is built (statically, for Windows XP) but with one
fault, and the check must find exactly that fault's problems.

    test_check_pe.py CASE

The tools come from the environment: OMBIT_CXX, the build's compiler;
OMBIT_POSIX_THREAD_CXX, MinGW-w64's posix-thread variant; OMBIT_RC, the
resource compiler.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(HERE))
import check_pe  # noqa: E402

VERSION_RC = os.path.join(HERE, "..", "..", "src", "windows", "version.rc")
# The launcher's own Windows flags.
FLAGS = ["-O2", "-static", "-D_WIN32_WINNT=0x0501", "-DWINVER=0x0501",
         "-Wl,--major-subsystem-version,5,--minor-subsystem-version,1",
         "-Wl,--major-os-version,5,--minor-os-version,1"]

# What the launcher's version resource is checked for.
PRODUCT, VERSION = "ombit", "1.0"

# Each case: the compiler's variable, the source, the version header that the
# launcher's version.rc is built with (none: no resource), whether the check is
# asked about the version resource, and the problems it must find.
CASES = {
    # libstdc++'s exception support takes a winpthreads mutex, and winpthreads'
    # timing code, linked in with it, imports GetTickCount64.
    "PosixThreads": ("OMBIT_POSIX_THREAD_CXX", "cxx_program.cpp", None, False, [
        "imports GetTickCount64 from KERNEL32.dll, which Windows XP does not have "
        "(not declared for _WIN32_WINNT 0x0501)"]),
    "SecureCrt": ("OMBIT_CXX", "secure_crt.cpp", None, False, [
        "imports strcpy_s from msvcrt.dll, which Windows XP's does not have (not in libmsvcr70.a)"]),
    "NoVersionResource": ("OMBIT_CXX", "cxx_program.cpp", None, True, [
        "no VS_VERSION_INFO resource"]),
    "OtherVersion": ("OMBIT_CXX", "cxx_program.cpp",
                     '#define OMBIT_PRODUCT "other"\n#define OMBIT_VERSION "0.9.1"\n'
                     '#define OMBIT_VERSION_NUMBERS 0,9,1,0\n#define OMBIT_DESCRIPTION "Another program"\n',
                     True, [
        "file version 0.9.1.0 in VS_FIXEDFILEINFO, not 1.0.0.0",
        "product version 0.9.1.0 in VS_FIXEDFILEINFO, not 1.0.0.0",
        "ProductName 'other' in string table 040904B0, not 'ombit'",
        "ProductVersion '0.9.1' in string table 040904B0, not '1.0'",
        "FileVersion '0.9.1' in string table 040904B0, not '1.0'"]),
}


def main(case):
    variable, source, version_header, check_version, expected = CASES[case]
    with tempfile.TemporaryDirectory() as folder:
        inputs = [os.path.join(HERE, source)]
        if version_header is not None:
            with open(os.path.join(folder, "ombit_version.h"), "w") as file:
                file.write(version_header)
            resource = os.path.join(folder, "version.o")
            subprocess.run([os.environ["OMBIT_RC"], "-O", "coff", "-I", folder, VERSION_RC, resource],
                           check=True)
            inputs.append(resource)
        program = os.path.join(folder, "program.exe")
        subprocess.run([os.environ[variable], *FLAGS, *inputs, "-o", program], check=True)
        problems, report = check_pe.check(program, os.environ["OMBIT_CXX"],
                                          *((PRODUCT, VERSION) if check_version else ()))
    print(*report, sep="\n  ")
    print("problems:", *problems, sep="\n  ")
    if problems != expected:
        print("FAIL: expected exactly these problems:", *expected, sep="\n  ")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
