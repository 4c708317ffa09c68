#!/usr/bin/env python3
"""check_pe.py against what it is there to catch: programs built as the launcher
is (statically, for Windows XP), each importing one function that XP lacks, must
be rejected for that function and nothing else.

    test_check_pe.py CASE

The compilers come from the environment: OMBIT_CXX, the build's own, and
OMBIT_POSIX_THREAD_CXX, MinGW-w64's posix-thread variant.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_pe  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# The launcher's own Windows flags.
FLAGS = ["-O2", "-static", "-D_WIN32_WINNT=0x0501", "-DWINVER=0x0501",
         "-Wl,--major-subsystem-version,5,--minor-subsystem-version,1",
         "-Wl,--major-os-version,5,--minor-os-version,1"]

# Case: (compiler's variable, source, the one problem expected).
CASES = {
    # libstdc++'s exception support takes a winpthreads mutex, and winpthreads'
    # timing code, linked in with it, imports GetTickCount64.
    "PosixThreads": ("OMBIT_POSIX_THREAD_CXX", "cxx_program.cpp",
                     "imports GetTickCount64 from KERNEL32.dll, which Windows XP does not have "
                     "(not declared for _WIN32_WINNT 0x0501)"),
    "SecureCrt": ("OMBIT_CXX", "secure_crt.cpp",
                  "imports strcpy_s from msvcrt.dll, which Windows XP's does not have "
                  "(not in libmsvcr70.a)"),
}


def main(case):
    variable, source, expected = CASES[case]
    compiler = os.environ[variable]
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "program.exe")
        subprocess.run([compiler, *FLAGS, os.path.join(HERE, source), "-o", program], check=True)
        found, _, imports = check_pe.problems(program, os.environ["OMBIT_CXX"])
    for dll, functions in imports:
        print(f"{dll}: {', '.join(map(str, functions))}")
    print("problems:", *found, sep="\n  ")
    if found != [expected]:
        print(f"FAIL: expected exactly this problem:\n  {expected}")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
