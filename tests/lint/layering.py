#!/usr/bin/env python3
"""Checks that every project include of every tracked C, C++ and assembly
source follows the folders' layering: a folder includes only from itself and
from the folders the table below allows it. Fails, naming the file, the line
and the edge, on any other include; on an include given without its folder
(the project includes every header by its path from the root); and on a
source in a folder the table does not know, so a new folder gets its place
in the table.

    layering.py ROOT

The device side builds up from the runtime: libc (the runtime, with the
fixed-width types), then kernel and lib, then app. The host side builds up
from common (header-only helpers), then hostio and reference, then the model
(sim/platform), then the emulator, the host build's glue and the tools. The
host side may include the device's own headers where it serves or reuses
device code (the kernel-call numbers, the ISAAC and MD5 modules); it never
works the other way. Host tests and benchmarks may include anything; test
code built for the device only device folders.
"""
import os
import re
import subprocess
import sys

ANY = "*"

# folder -> the other folders its sources may include from.
ALLOWED = {
    # Device side.
    "libc": [],
    "kernel": ["libc"],
    "lib": ["libc"],
    "app": ["libc", "kernel", "lib"],
    # Host side. cmake holds the sources the build itself adds (fmt's engine).
    "cmake": [],
    "common": [],
    "version": [],
    "hostio": ["common"],
    "reference": ["common", "lib"],
    "sim/platform": ["common", "hostio", "reference", "kernel"],
    "sim/front_end": ["common", "hostio", "reference", "sim/platform", "version"],
    "sim/emu": ["common", "hostio", "reference", "sim/platform", "sim/front_end", "version", "lib"],
    "sim/native": ["common", "sim/platform", "sim/front_end", "app", "kernel", "libc"],
    "tools/refdisc": ["common", "hostio", "reference", "version"],
    # Tests and benchmarks: test code built for the device, then host test code.
    "tests/vectors": ["libc"],
    "tests/target": ["tests/vectors", "app", "lib", "libc"],
    "tests/support": ANY,
    "tests/unit": ANY,
    "tests/image": ANY,
    "tests/fuzz": ANY,
    "tests/system": ANY,
    "bench": ANY,
}

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|S|s|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


# Folders whose subfolders are layers of their own.
NESTED = ("sim", "tests", "tools")


def folder_of(path: str):
    """The table's folder holding `path`, or None: the first folder of the
    path, or its first two in the NESTED ones (sim/emu/gdb/x.h is in
    sim/emu)."""
    parts = path.split("/")[:-1]
    folder = "/".join(parts[:2] if parts and parts[0] in NESTED else parts[:1])
    return folder if folder in ALLOWED else None


def top_folders() -> set:
    return {folder.split("/")[0] for folder in ALLOWED}


def check_file(root: str, path: str, tops: set) -> list:
    source = folder_of(path)
    if source is None:
        return [f"{path}: its folder has no line in the layering table (tests/lint/layering.py)"]
    problems = []
    if not os.path.exists(f"{root}/{path}"):
        return []  # removed from the working tree, not yet from the index
    with open(f"{root}/{path}", encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, name = m.groups()
            if quote == "<":
                # System and library headers; only a project path given in <> is checked.
                if "/" not in name or name.split("/")[0] not in tops:
                    continue
            if "/" not in name or name.startswith("."):
                problems.append(f"{path}:{number}: include \"{name}\" without its folder from the root")
                continue
            target = folder_of(name)
            if target is None:
                problems.append(f"{path}:{number}: include \"{name}\" from a folder the layering table does not know")
                continue
            allowed = ALLOWED[source]
            if target != source and allowed != ANY and target not in allowed:
                problems.append(f"{path}:{number}: include \"{name}\": edge {source} -> {target} is not allowed")
    return problems


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: layering.py ROOT", file=sys.stderr)
        return 64
    root = sys.argv[1]
    listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
    files = sorted(p for p in listed.stdout.decode().split("\0") if SOURCE.search(p))
    tops = top_folders()
    problems = [p for path in files for p in check_file(root, path, tops)]
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"layering: {len(problems)} include(s) against the table", file=sys.stderr)
        return 1
    print(f"layering: {len(files)} files follow the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
