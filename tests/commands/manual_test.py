"""The manual pages: each has the sections a reader looks for, renders
without a warning from man, and names every option and exit status the
command's own --help lists, so page and command cannot drift apart."""

import os
import re
import shutil
import subprocess

from harness import Checks, program

HOST, TARNSIM, REFDISC, MAN_DIR = (program(n) for n in ("host", "tarnsim", "refdisc", "man"))

COMMAND_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES",
                    "FILES", "SEE ALSO"]
PAGES = {
    "tarnsim.1": ([TARNSIM], COMMAND_SECTIONS + ["FAULT PLAN"]),
    "stress_read_dorn_host.1": ([HOST], COMMAND_SECTIONS),
    "refdisc.1": ([REFDISC] + [[REFDISC, s] for s in
                               ("master", "verify", "digest", "sections", "check")],
                  COMMAND_SECTIONS + ["COMMANDS"]),
    "dorn.7": ([], ["NAME", "DESCRIPTION", "RUNNING THE TEST", "DEBUGGING", "PROFILING",
                    "TESTING A REAL DRIVE", "FILES", "SEE ALSO"]),
}


def help_of(argv):
    argv = argv if isinstance(argv, list) else [argv]
    return subprocess.run(argv + ["--help"], capture_output=True, text=True, check=True).stdout


def main():
    c = Checks()
    man = shutil.which("man")
    for page, (commands, sections) in PAGES.items():
        path = os.path.join(MAN_DIR, page)
        with open(path) as f:
            source = f.read()
        headings = re.findall(r'^\.SH "?([^"\n]+)"?$', source, re.M)
        for s in sections:
            c.expect(s in headings, f"{page}: no section {s} (has {headings})")
        # Every option the command knows is described, as roff writes it.
        for argv in commands:
            for option in re.findall(r"^\s+(?:-h,)?(--[a-z][a-z-]*)", help_of(argv), re.M):
                c.expect(option.replace("-", r"\-") in source, f"{page}: {option} is not described")
            for status in re.findall(r"^\s+(\d+)\s{2,}", help_of(argv), re.M):
                c.expect(f".B {status}\n" in source, f"{page}: exit status {status} missing")
        if man:
            r = subprocess.run([man, "--warnings", "-l", "-P", "cat", path], capture_output=True,
                               text=True, env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
            c.expect(r.returncode == 0 and r.stderr == "", f"{page}: man warns: {r.stderr[:300]}")
    if not man:
        c.left_out("man --warnings (no man-db here)")
    c.done()


if __name__ == "__main__":
    main()
