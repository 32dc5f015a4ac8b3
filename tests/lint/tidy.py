#!/usr/bin/env python3
"""Runs clang-tidy over the compile commands of a build, skipping the files
already found clean with the same inputs.

A file's inputs are everything that decides clang-tidy's findings on it: the
clang-tidy binary's version, this script, the .clang-tidy files of the
file's folder and of every folder above it up to the source root, the
cross target if any, the file's compile commands, and the contents of every
file they include (the build's dependency lists, from `ninja -t deps`; for a
file the build has not compiled, such as a benchmark outside `all`, the
compiler's own list from a preprocessor-only run of its command).
Their SHA-256 is the file's key. Keys of clean files are kept in two places:
the stored base committed with the sources (tests/lint/tidy-base.txt,
refreshed with --update-base after a clean run of the whole tree) and the
build folder's own record of later clean runs. A file whose key is in
neither is checked; a change of the tidy configuration, of the compiler's
version or of the flags changes the keys it touches, so then those files are
checked. Source and build folders are written as <src> and <build> in the
keys, and the included files are listed by that spelling (an uncached
compile lists them by absolute path, one through ccache relative to the
build folder), so a clone elsewhere, cached or not, has the same keys.

clang-tidy reads the build's commands from a copy without the GCC flags
clang does not know (tidy/compile_commands.json in the build folder). With
--cross-target the commands are a cross GCC's (the device build's): the copy
has clang compile for that target with no system headers, since the image
is freestanding and brings its own runtime.

--update-base (or DORN_TIDY_UPDATE_BASE=1 in the environment, as the lint
tests run under ctest) adds this run's keys to the stored base; to drop the
keys of older trees, remove the base before the first of the runs that
refresh it (docs/building.md has the commands).

    tidy.py --clang-tidy BIN --build DIR --source DIR --filter REGEX
            [--ninja BIN] [--cross-target TRIPLE] [--update-base] [--inputs FILE]
"""
import argparse
import concurrent.futures
import fcntl
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

BASE = Path(__file__).resolve().parent / "tidy-base.txt"
SOURCES = (".c", ".cc", ".cpp")

# Flags of GCC that clang rejects. Neither changes what the code means: one
# turns off a GCC optimisation pass, the other asks for ARM/Thumb
# interworking, which clang always emits for ARMv5TE.
GCC_ONLY = {"-fno-tree-loop-distribute-patterns", "-mthumb-interwork"}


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


def compiler_deps(argv: list, directory: str):
    """The files a command reads, from a preprocessor-only run of it (-M), or None."""
    skip, command = False, []
    for a in argv:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c":
            command.append(a)
    out = subprocess.run(command + ["-M"], cwd=directory, capture_output=True, text=True)
    if out.returncode != 0:
        return None
    rule = out.stdout.replace("\\\n", " ")
    if ":" not in rule:
        return None
    return [os.path.join(directory, d) for d in rule.split(":", 1)[1].split()]


def arguments(entry: dict) -> list:
    return entry.get("arguments") or shlex.split(entry["command"])


def output_of(argv: list, entry: dict) -> str:
    return entry.get("output") or (argv[argv.index("-o") + 1] if "-o" in argv else "")


def for_clang(argv: list, target: str) -> list:
    """A GCC command as clang's for the same code (and, given a target, that target)."""
    flags = [a for a in argv[1:] if a not in GCC_ONLY]
    if not target:
        return [argv[0]] + flags
    driver = "clang++" if argv[0].endswith("++") else "clang"
    return [driver, f"--target={target}", "-nostdlibinc"] + flags


def clang_database(entries: list, target: str, folder: Path) -> None:
    """Writes the entries, read as clang's, to folder/compile_commands.json.

    A file built the same way for several targets (a helper linked into each
    test image) is kept once: clang-tidy runs every command listed for a file.
    """
    seen, out = set(), []
    for e in entries:
        argv = for_clang(arguments(e), target)
        output = output_of(argv, e)
        same = (e["file"], tuple(a for a in argv if a != output))
        if same in seen:
            continue
        seen.add(same)
        out.append({"directory": e["directory"], "file": e["file"], "arguments": argv, "output": output})
    folder.mkdir(exist_ok=True)
    text = json.dumps(out, indent=1) + "\n"
    path = folder / "compile_commands.json"
    if not path.is_file() or path.read_text() != text:
        path.write_text(text)


def config_chain(path: Path, source: Path) -> list:
    """The .clang-tidy files that may apply to path: its folder's and those above, to the root."""
    found, folder = [], path.parent
    while True:
        config = folder / ".clang-tidy"
        if config.is_file():
            found.append(config)
        if folder == source or folder == folder.parent:
            return found
        folder = folder.parent


def key_inputs(path: str, commands: list, source: Path, build: Path, hashes: dict) -> list:
    """What path's key is made of besides the tool: the .clang-tidy files
    that apply, and for each of its commands the command and the files it
    read, each file with its SHA-256.

    Paths are spelled with <src> and <build>, and the files read are listed
    in the order of that spelling: a compile through ccache (its base
    directory at the source folder) lists them relative to the build folder,
    an uncached one by absolute path, and in their given spelling the two
    lists would order the source folder's files and the system's
    differently (../ before /usr, /work after it).
    """
    def spelled(text: str) -> str:
        return text.replace(str(build), "<build>").replace(str(source), "<src>")

    lines = [f"{spelled(str(c))} {file_hash(str(c), hashes)}" for c in config_chain(Path(path), source)]
    for command, inputs in sorted((spelled(shlex.join(argv)), inputs) for argv, inputs in commands):
        lines.append(command)
        read = {os.path.normpath(d if os.path.isabs(d) else build / d) for d in inputs}
        lines += [f"{spelled(d)} {file_hash(d, hashes)}" for d in sorted(read, key=spelled)]
    return lines


def file_key(tool, lines: list) -> str:
    h = tool.copy()
    h.update("\n".join(lines).encode())
    return h.hexdigest()


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--clang-tidy", required=True)
    ap.add_argument("--build", required=True, type=Path)
    ap.add_argument("--source", required=True, type=Path)
    ap.add_argument("--filter", required=True)
    ap.add_argument("--ninja", default="")
    ap.add_argument("--cross-target", default="")
    ap.add_argument("--update-base", action="store_true",
                    default=os.environ.get("DORN_TIDY_UPDATE_BASE") == "1")
    ap.add_argument("--inputs", type=Path, help="write each file's key and what it is made of here")
    args = ap.parse_args()
    build, source = args.build.resolve(), args.source.resolve()

    version = subprocess.run([args.clang_tidy, "--version"], capture_output=True, text=True).stdout
    tool = hashlib.sha256()
    for part in (version.encode(), Path(__file__).read_bytes(), args.cross_target.encode()):
        tool.update(hashlib.sha256(part).digest())

    filt = re.compile(args.filter)
    entries = [e for e in json.loads((build / "compile_commands.json").read_text())
               if filt.search(e["file"]) and e["file"].endswith(SOURCES)]
    database = build / "tidy"
    clang_database(entries, args.cross_target, database)
    entries = json.loads((database / "compile_commands.json").read_text())
    deps = ninja_deps(args.ninja, build)
    jobs = len(os.sched_getaffinity(0))
    hashes: dict = {}

    # A command the build has not compiled (or whose object is out of date)
    # has no dependency list in Ninja's log: the compiler gives it, and the
    # list is kept (with its files' hashes) until the command or one of
    # those files changes, as Ninja keeps its own. A file whose list cannot
    # be had has no key, so it is always checked.
    listed = database / "compiler-deps.json"
    known = json.loads(listed.read_text()) if listed.is_file() else {}
    lists = {}

    def read_by(e: dict):
        argv = arguments(e)
        inputs = deps.get(output_of(argv, e))
        if inputs is not None:
            return argv, inputs
        command = shlex.join(argv)
        seen = known.get(command)
        if not seen or any(file_hash(p, hashes) != h for p, h in seen.items()):
            found = compiler_deps(argv, e["directory"])
            seen = {p: file_hash(p, hashes) for p in found} if found is not None else None
        if seen is not None:
            lists[command] = seen
        return argv, None if seen is None else list(seen)

    commands, unbuilt = {}, set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for e, (argv, inputs) in zip(entries, pool.map(read_by, entries)):
            if inputs is None:
                unbuilt.add(e["file"])
            commands.setdefault(e["file"], []).append((argv, inputs or []))
    if lists != known:
        listed.write_text(json.dumps(lists, indent=1) + "\n")
    made_of = {path: key_inputs(path, cmds, source, build, hashes)
               for path, cmds in commands.items() if path not in unbuilt}
    keys = {path: file_key(tool, lines) for path, lines in made_of.items()}
    if args.inputs:
        # What two builds' keys are made of, to compare with diff.
        args.inputs.write_text("".join(f"{path.replace(str(source), '<src>')} {keys[path]}\n"
                                       + "".join(f"  {line}\n" for line in lines)
                                       for path, lines in sorted(made_of.items())))
    files = sorted({e["file"] for e in entries})

    local = build / "tidy-clean.txt"
    clean = set()
    for record in (BASE, local):
        if record.is_file():
            clean.update(record.read_text().split())
    todo = [path for path in files if keys.get(path) not in clean]

    def tidy(path: str):
        r = subprocess.run([args.clang_tidy, "-p", str(database), "--quiet", path],
                           capture_output=True, text=True)
        return path, r.returncode, r.stdout + r.stderr

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, status, output in pool.map(tidy, todo):
            if status != 0:
                failed.append(path)
                sys.stdout.write(output)
            elif path in keys:
                clean.add(keys[path])
    print(f"clang-tidy: {len(todo)} of {len(files)} files checked "
          f"(the others clean before with the same inputs); {len(failed)} with findings")
    # Only the keys of today's files are kept: the record does not grow forever.
    current = sorted(k for k in keys.values() if k in clean)
    local.write_text("".join(k + "\n" for k in current))
    if args.update_base:
        if failed or len(current) != len(files):
            print("tidy.py: the base is written only after a clean run of every file")
            return 1
        # The lint tests of one build may refresh the base at the same time.
        with open(BASE, "a+") as base:
            fcntl.flock(base, fcntl.LOCK_EX)
            base.seek(0)
            old = set(base.read().split())
            base.seek(0)
            base.truncate()
            base.write("".join(k + "\n" for k in sorted(old | set(current))))
        print(f"tidy.py: {BASE} has the keys of {len(current)} files")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
