#!/usr/bin/env python3
"""Checks the scenarios' coverage of the device program: every line with code
in app/, lib/, libc/ and kernel/ of ROOT that the merged lcov tracefile shows
unrun must be listed in the list file with its reason, and every listed line
must still be unrun (a line that now runs comes off the list).
Usage: coverage_check.py TRACEFILE LIST ROOT"""
import os
import sys

DIRS = ("app/", "lib/", "libc/", "kernel/")


def parse_lines(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def main(tracefile, listing, root):
    root = os.path.realpath(root) + "/"
    unrun, seen = {}, set()
    current = None
    with open(tracefile) as f:
        for line in f:
            line = line.strip()
            if line.startswith("SF:"):
                # Relative names (the reproducible image's) are the source folder's.
                path = os.path.realpath(os.path.join(root, line[3:]))
                current = path[len(root):] if path.startswith(root) else None
                if current and not current.startswith(DIRS):
                    current = None
                if current:
                    seen.add(current)
            elif line.startswith("DA:") and current:
                number, count = line[3:].split(",")[:2]
                if int(count) == 0:
                    unrun.setdefault(current, set()).add(int(number))
    listed = {}
    with open(listing) as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                print(f"{listing}:{n}: want FILE LINES REASON", file=sys.stderr)
                return 1
            listed.setdefault(parts[0], set()).update(parse_lines(parts[1]))
    problems = []
    for path in sorted(unrun):
        for number in sorted(unrun[path] - listed.get(path, set())):
            problems.append(f"{path}:{number}: never run by the scenarios and not listed")
    for path in sorted(listed):
        if path not in seen:
            problems.append(f"{path}: listed but has no line information in the image")
            continue
        for number in sorted(listed[path] - unrun.get(path, set())):
            problems.append(f"{path}:{number}: listed as unreached but runs (or has no code)")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    sys.exit(main(*sys.argv[1:]))
