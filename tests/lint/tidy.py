#!/usr/bin/env python3
"""Runs clang-tidy over the compile commands of a build, skipping the files
already found clean with the same inputs.

A file's inputs are everything that decides clang-tidy's findings on it: the
clang-tidy binary's version, the root's .clang-tidy, this script, the file's
compile command, and the contents of every file it includes (the build's
dependency list, from `ninja -t deps`). Their SHA-256 is the file's key.
Keys of clean files are kept in two places: the stored base committed with
the sources (tests/lint/tidy-base.txt, refreshed with --update-base after a
clean run of the whole tree) and the build folder's own record of later
clean runs. A file whose key is in neither is checked; a change of the tidy
configuration, of the compiler's version or of the flags changes every key,
so then everything is checked. Source and build folders are written as
<src> and <build> in the keys, so a clone elsewhere has the same keys.

    tidy.py --clang-tidy BIN --build DIR --source DIR --filter REGEX
            [--ninja BIN] [--update-base]
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

BASE = Path(__file__).resolve().parent / "tidy-base.txt"


def file_hash(path: str, cache: dict) -> str:
    if path not in cache:
        try:
            cache[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
        except OSError:
            cache[path] = "missing"
    return cache[path]


def ninja_deps(ninja: str, build: Path) -> dict:
    """Object file (relative to the build folder) -> the files it was compiled from."""
    if not ninja:
        return {}
    out = subprocess.run([ninja, "-C", str(build), "-t", "deps"], capture_output=True, text=True)
    if out.returncode != 0:
        return {}
    deps, current = {}, None
    for line in out.stdout.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":", 1)[0] if "(VALID)" in line else None
            if current:
                deps[current] = []
        elif current and line.strip():
            deps[current].append(line.strip())
    return deps


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--clang-tidy", required=True)
    ap.add_argument("--build", required=True, type=Path)
    ap.add_argument("--source", required=True, type=Path)
    ap.add_argument("--filter", required=True)
    ap.add_argument("--ninja", default="")
    ap.add_argument("--update-base", action="store_true")
    args = ap.parse_args()
    build, source = args.build.resolve(), args.source.resolve()

    def normal(text: str) -> str:
        return text.replace(str(build), "<build>").replace(str(source), "<src>")

    version = subprocess.run([args.clang_tidy, "--version"], capture_output=True, text=True).stdout
    tool = hashlib.sha256()
    for part in (version.encode(), (source / ".clang-tidy").read_bytes(),
                 Path(__file__).read_bytes()):
        tool.update(hashlib.sha256(part).digest())

    filt = re.compile(args.filter)
    entries = [e for e in json.loads((build / "compile_commands.json").read_text())
               if filt.search(e["file"])]
    deps = ninja_deps(args.ninja, build)
    hashes: dict = {}
    keys = {}
    for e in entries:
        argv = e.get("arguments") or shlex.split(e["command"])
        output = e.get("output") or (argv[argv.index("-o") + 1] if "-o" in argv else "")
        inputs = deps.get(output)
        if inputs is None:
            continue  # not built: no dependency list, so always checked
        h = tool.copy()
        h.update(normal(shlex.join(argv)).encode())
        for dep in sorted(set(inputs)):
            # ccache's base directory makes the dependency lists relative.
            path = os.path.normpath(dep if os.path.isabs(dep) else build / dep)
            h.update(f"\n{normal(path)} {file_hash(path, hashes)}".encode())
        keys[e["file"]] = h.hexdigest()

    local = build / "tidy-clean.txt"
    clean = set()
    for record in (BASE, local):
        if record.is_file():
            clean.update(record.read_text().split())
    todo = [e["file"] for e in entries if keys.get(e["file"]) not in clean]

    def tidy(path: str):
        r = subprocess.run([args.clang_tidy, "-p", str(build), "--quiet", path],
                           capture_output=True, text=True)
        return path, r.returncode, r.stdout + r.stderr

    failed = []
    jobs = len(os.sched_getaffinity(0))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, status, output in pool.map(tidy, todo):
            if status != 0:
                failed.append(path)
                sys.stdout.write(output)
            elif path in keys:
                clean.add(keys[path])
    print(f"clang-tidy: {len(todo)} of {len(entries)} files checked "
          f"(the others clean before with the same inputs); {len(failed)} with findings")
    # Only the keys of today's files are kept: the record does not grow forever.
    current = sorted(k for k in keys.values() if k in clean)
    local.write_text("".join(k + "\n" for k in current))
    if args.update_base:
        if failed or len(current) != len(entries):
            print("tidy.py: the base is written only after a clean run of every file")
            return 1
        old = set(BASE.read_text().split()) if BASE.is_file() else set()
        BASE.write_text("".join(k + "\n" for k in sorted(old | set(current))))
        print(f"tidy.py: {BASE} has the keys of {len(current)} files")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
