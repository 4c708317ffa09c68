#!/usr/bin/env python3
"""Checks a built Windows program: i386, console subsystem, subsystem version 5.01,
and nothing imported but KERNEL32.dll and msvcrt.dll.

    check_pe.py PROGRAM.exe
"""

import struct
import sys

MACHINE_I386 = 0x14C
SUBSYSTEM_CONSOLE = 3
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll"}


def read_pe(path):
    with open(path, "rb") as file:
        image = file.read()
    if image[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", image, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    if magic != 0x10B:
        raise ValueError(f"not a 32-bit optional header: {magic:#x}")
    major, minor = struct.unpack_from("<HH", image, optional + 48)
    subsystem = struct.unpack_from("<H", image, optional + 68)[0]
    import_rva = struct.unpack_from("<I", image, optional + 96 + 8)[0]

    table = optional + optional_size
    section_list = [struct.unpack_from("<8sIIII", image, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for _, size, address, raw_size, raw in section_list:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    imports = []
    entry = offset(import_rva) if import_rva else None
    while entry is not None:
        name_rva = struct.unpack_from("<5I", image, entry)[3]
        if name_rva == 0:
            break
        start = offset(name_rva)
        imports.append(image[start:image.index(b"\0", start)].decode("ascii"))
        entry += 20
    return machine, subsystem, (major, minor), imports


def main(path):
    machine, subsystem, version, imports = read_pe(path)
    problems = []
    if machine != MACHINE_I386:
        problems.append(f"machine {machine:#x}, not i386")
    if subsystem != SUBSYSTEM_CONSOLE:
        problems.append(f"subsystem {subsystem}, not the console")
    if version != (5, 1):
        problems.append(f"subsystem version {version[0]}.{version[1]:02}, not 5.01")
    extra = sorted(name for name in imports if name.lower() not in ALLOWED_IMPORTS)
    if extra:
        problems.append("imports " + ", ".join(extra))
    print(f"{path}: machine {machine:#x}, subsystem {subsystem} {version[0]}.{version[1]:02}, "
          f"imports {', '.join(imports)}")
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
