"""Outputs never destroy, inputs never hang or exhaust memory, numbers mean
one thing: each case runs a command as a user would and checks its status,
its one-line message and what became of the files involved."""

import json
import os
import socket
import stat
import subprocess
import threading
import time

from harness import Checks, program, run, scratch

HOST, TARNSIM, IMAGE, REFDISC = (program(n) for n in ("host", "tarnsim", "image", "refdisc"))
ONE = ["--iterations", "1"]


def make_files(d):
    with open(os.path.join(d, "disc.img"), "wb") as f:
        f.write(b"disc bytes")
    os.link(os.path.join(d, "disc.img"), os.path.join(d, "disc-link"))
    with open(os.path.join(d, "faults"), "w") as f:
        f.write("status=2@read:1\n")
    with open(IMAGE, "rb") as src, open(os.path.join(d, "img.elf"), "wb") as dst:
        dst.write(src.read())
    os.mkfifo(os.path.join(d, "fifo"))
    # A device node of the test's own ("null", like /dev/null): a faulty
    # build run as root would replace /dev/null itself. Without the right
    # to make one, /dev/null is safe from the test anyway.
    try:
        os.mknod(os.path.join(d, "null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except PermissionError:
        os.symlink("/dev/null", os.path.join(d, "null"))
    os.mkdir(os.path.join(d, "dir"))
    # A block device no driver serves (major 240 is for local use; opening
    # it fails), so a faulty build cannot write a real disc.
    try:
        os.mknod(os.path.join(d, "blk"), 0o600 | stat.S_IFBLK, os.makedev(240, 99))
    except PermissionError:
        os.symlink("/dev/loop0" if os.path.exists("/dev/loop0") else "/dev/nonexistent-blk",
                   os.path.join(d, "blk"))
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(os.path.join(d, "sock"))
    sock.close()
    for name, size in (("huge.elf", 300 << 20), ("huge.img", (1 << 30) + 1)):
        with open(os.path.join(d, name), "wb") as f:
            f.truncate(size)  # sparse: costs no disc space


def mode_of(path):
    return os.stat(path).st_mode


def content(d, name):
    with open(os.path.join(d, name), "rb") as f:
        return f.read()


# name, argv, expected status, part of the message, check(dir) -> bool
CASES = [
    # Outputs: a directory, block device or socket, or an input of the run:
    # 73, nothing touched.
    ("report to a block device", [HOST, *ONE, "--report", "blk"], 73, "a block device", None),
    ("master over a block device", [REFDISC, "master", "blk", "--force"], 73, "a block device",
     None),
    ("report to a socket", [HOST, *ONE, "--report", "sock"], 73, "a socket", None),
    ("report to a directory, before the run", [HOST, "--report", "dir"], 73, "a directory", None),
    ("report into /proc", [HOST, "--report", "/proc/version"], 73, "cannot create a file in /proc",
     None),
    ("log over the disc", [HOST, "--disc", "disc.img", "--log", "disc.img"], 73,
     "the same file as the input --disc 'disc.img'", lambda d: content(d, "disc.img") == b"disc bytes"),
    ("log over a hard link of the disc", [HOST, "--disc", "disc.img", "--log", "disc-link"], 73,
     "the same file as the input --disc", lambda d: content(d, "disc.img") == b"disc bytes"),
    ("report over the fault file", [HOST, "--fault-file", "faults", "--report", "faults"], 73,
     "the same file as the input --fault-file", None),
    ("tarnsim log over its image", [TARNSIM, "img.elf", "--log", "img.elf"], 73,
     "the same file as the input image 'img.elf'",
     lambda d: content(d, "img.elf") == open(IMAGE, "rb").read()),
    ("tarnsim report over its image", [TARNSIM, "img.elf", "--report", "img.elf"], 73,
     "the same file as the input image", None),
    ("tarnsim trace over its image", [TARNSIM, "img.elf", "--trace-file", "img.elf"], 73,
     "the same file as the input image", None),
    # Standard output is the console's unless --quiet, and one output's only.
    ("report to - with the console", [HOST, *ONE, "--report", "-"], 64,
     "--report '-': standard output already carries the console text (add --quiet)", None),
    ("log and report both to standard output", [HOST, *ONE, "--quiet", "--log", "-", "--report",
     "/dev/stdout"], 64, "--report '/dev/stdout': standard output already carries --log's", None),
    ("master - with --json", [REFDISC, "master", "-", "--json"], 64, "--json: the image goes to",
     None),
    ("an input as -", [HOST, "--disc", "-"], 64, "looks like an option", None),
    # Inputs: never block, bounded before they are read.
    ("disc is a FIFO", [HOST, "--disc", "fifo"], 66, "a FIFO, not a regular file", None),
    ("fault file is a FIFO", [HOST, "--fault-file", "fifo"], 66, "a FIFO", None),
    ("tarnsim image is a FIFO", [TARNSIM, "fifo"], 66, "a FIFO", None),
    ("tarnsim image larger than memory", [TARNSIM, "huge.elf"], 65, "more than the 268435456 bytes",
     None),
    ("disc larger than the drive takes", [HOST, "--disc", "huge.img"], 65, "more than", None),
    ("verify a character device", [REFDISC, "verify", "/dev/zero"], 66, "a character device", None),
    ("verify a FIFO", [REFDISC, "verify", "fifo"], 66, "a FIFO", None),
    ("check a FIFO", [REFDISC, "check", "fifo"], 66, "a FIFO", None),
    ("check a character device", [REFDISC, "check", "/dev/zero"], 66, "a character device", None),
    ("check a directory", [REFDISC, "check", "."], 66, "a directory", None),
    # Numbers: one strict syntax, one line (the sweep below has every option).
    ("--iterations 0", [HOST, "--iterations", "0"], 64, "--iterations: 0 is out of range", None),
    *[(f"--watchdog {t}", [TARNSIM, "img.elf", "--watchdog", t], 64, "--watchdog", None)
      for t in ("nan", "inf", "1e3")],
    ("fault read number with a sign", [HOST, "--fault", "status=2@read:+1"], 64, "read:", None),
    *[(f"refdisc digest offset {t}", [REFDISC, "digest", t, "32"], 64,
       f"OFFSET: {t} is out of range (at most 4294967295)", None)
      for t in ("4294967296", "99999999999999999999")],
    # An empty file name is refused alike by every option that takes a file.
    *[(f"empty {label}", argv, 64, f"{label}: the file name is empty", None) for label, argv in (
        ("--report", [HOST, "--report", ""]), ("--log", [HOST, "--log", ""]),
        ("--trace-file", [HOST, "--trace-file", ""]), ("--disc", [HOST, "--disc", ""]),
        ("--fault-file", [HOST, "--fault-file", ""]), ("IMAGE", [TARNSIM, ""]),
        ("--profile", [TARNSIM, "--profile", "", "img.elf"]),
        ("--profile-svg", [TARNSIM, "--profile-svg", "", "img.elf"]),
        ("--log", [TARNSIM, "--log", "", "img.elf"]), ("OUT", [REFDISC, "master", ""]),
        ("FILE", [REFDISC, "verify", ""]), ("LOG", [REFDISC, "check", ""]))],
    # Minor points.
    ("--disc without its value", [HOST, "--disc", "--log", "x"], 64, "the file name is missing",
     lambda d: not os.path.exists(os.path.join(d, "x"))),
]


def read_fifo(path, into):
    """Reads the FIFO to its end in a thread, as a reader such as jq would."""
    def reader():
        with open(path, "rb") as f:
            into.append(f.read())
    t = threading.Thread(target=reader, daemon=True)
    t.start()
    return t


def check_streams(c):
    """Streams are written in place: standard output, a FIFO, a device."""
    d = scratch()
    make_files(d)
    r = run([HOST, *ONE, "--quiet", "--report", "-"], d)
    c.expect(r.status == 0 and json.loads(r.out)["end"] == "iterations-reached",
             f"--report -: {r.status} {r.out[:200]!r} {r.err[-200:]!r}")
    r = run([HOST, *ONE, "--quiet", "--report", "/dev/stdout", "--log", "/dev/stderr"], d)
    c.expect(r.status == 0 and json.loads(r.out)["passed"] and "Iteration 0:" in r.err,
             f"--report /dev/stdout --log /dev/stderr: {r.status} {r.err[-200:]!r}")
    r = run([HOST, *ONE, "--quiet", "--log", "-"], d)
    c.expect(r.status == 0 and "Iteration 0:" in r.out, f"--log -: {r.status} {r.out[-200:]!r}")
    # Written into (never replacing) a character device; the node stays one.
    for argv in ([HOST, *ONE, "--report", "null", "--log", "null"],
                 [HOST, *ONE, "--trace", "all", "--trace-file", "null"],
                 [REFDISC, "master", "null"]):
        r = run(argv, d)
        c.expect(r.status == 0 and stat.S_ISCHR(mode_of(os.path.join(d, "null"))),
                 f"{argv[1:]} to a device: {r.status} {r.err[-200:]!r}")
    # A FIFO gets the whole output in place and stays a FIFO; so does master's.
    for argv, check in (([HOST, *ONE, "--report", "fifo"], lambda b: json.loads(b)["passed"]),
                        ([REFDISC, "master", "fifo"], lambda b: len(b) == 67_633_152)):
        got = []
        t = read_fifo(os.path.join(d, "fifo"), got)
        r = run(argv, d, timeout=60)
        t.join(30)
        c.expect(r.status == 0 and got and check(got[0]) and
                 stat.S_ISFIFO(mode_of(os.path.join(d, "fifo"))),
                 f"{argv[1:]} to a FIFO: {r.status} {r.err[-200:]!r}")
    # refdisc master - writes the image to standard output, its summary to stderr.
    r = subprocess.run([REFDISC, "master", "-"], cwd=d, capture_output=True, timeout=60)
    c.expect(r.returncode == 0 and len(r.stdout) == 67_633_152 and b"standard output" in r.stderr,
             f"master -: {r.returncode} {len(r.stdout)} {r.stderr[-200:]!r}")
    c.expect(sorted(os.listdir(d)) == sorted(["disc.img", "disc-link", "faults", "img.elf", "fifo",
                                              "null", "dir", "blk", "sock", "huge.elf",
                                              "huge.img"]), f"streams: left {os.listdir(d)}")


def main():
    c = Checks()
    for name, argv, status, message, check in CASES:
        d = scratch()
        make_files(d)
        try:
            r = run(argv, d, timeout=10)
        except subprocess.TimeoutExpired:
            c.expect(False, f"{name}: hangs")
            continue
        err = r.err.strip()
        c.expect(r.status == status, f"{name}: status {r.status}, expected {status}: {err[:300]}")
        c.expect(message in err, f"{name}: message {err[:300]!r} lacks {message!r}")
        c.expect(len(err.splitlines()) <= 2, f"{name}: more than one line: {err[:300]!r}")
        c.expect("run ended" not in err, f"{name}: refused only after the run")
        if check:
            c.expect(check(d), f"{name}: files not as expected")

    # The report's temporary file has a unique name: a file named like the
    # old fixed one stays untouched, and nothing else is left behind.
    d = scratch()
    with open(os.path.join(d, "r.json.tmp"), "w") as f:
        f.write("keep")
    r = run([HOST, *ONE, "--report", "r.json"], d)
    c.expect(r.status == 0, f"report: status {r.status}: {r.err}")
    c.expect(content(d, "r.json.tmp") == b"keep", "report: r.json.tmp was touched")
    c.expect(sorted(os.listdir(d)) == ["r.json", "r.json.tmp"], f"report: left {os.listdir(d)}")
    c.expect(json.loads(content(d, "r.json"))["end"] == "iterations-reached", "report: bad JSON")

    # --trace-file alone traces every category.
    d = scratch()
    r = run([HOST, *ONE, "--trace-file", "t.txt"], d)
    trace = content(d, "t.txt").decode()
    c.expect(r.status == 0 and " kernel " in trace and " disc " in trace and " console " in trace,
             f"--trace-file without --trace: status {r.status}, trace {trace[:200]!r}")

    # Write errors: one line and 74, never silent, never an abort.
    write_cases = [
        ("trace past the file-size limit", [HOST, *ONE, "--trace", "all", "--trace-file", "t.txt"],
         dict(limit_fsize=10_000), "--trace-file 't.txt': write failed: File too large"),
        ("log past the file-size limit", [HOST, "--iterations", "5", "--log", "l.txt"],
         dict(limit_fsize=1_000), "--log 'l.txt': write failed: File too large"),
        ("standard output full", [HOST, "--iterations", "20"],
         dict(stdout=open("/dev/full", "wb")), "standard output: write failed: No space left"),
        ("refdisc output full", [REFDISC, "digest", "0", "32"],
         dict(stdout=open("/dev/full", "wb")), "standard output: write failed"),
        ("master past the file-size limit", [REFDISC, "master", "out.img"],
         dict(limit_fsize=1 << 20), "File too large"),
    ]
    for name, argv, kw, message in write_cases:
        d = scratch()
        r = run(argv, d, **kw)
        c.expect(r.status == 74, f"{name}: status {r.status}: {r.err[-300:]}")
        c.expect(message in r.err, f"{name}: {r.err[-300:]!r} lacks {message!r}")
        if "master" in name:
            c.expect(os.listdir(d) == [], f"{name}: left {os.listdir(d)}")
    # A closed pipe ends each command quietly, by SIGPIPE, as in `| head`.
    for argv in ([HOST, "--iterations", "20"], [REFDISC, "sections"], [REFDISC, "master", "-"],
                 [HOST, "--iterations", "3", "--quiet", "--log", "-"]):
        rd, wr = os.pipe()
        os.close(rd)
        r = run(argv, scratch(), stdout=wr)
        os.close(wr)
        c.expect(r.status == -13 and r.err == "",
                 f"closed stdout {argv[1:3]}: {r.status} {r.err[-200:]!r}")
    check_streams(c)
    # Standard error itself full: no abort, status 74.
    for argv in ([HOST, *ONE], [HOST, "--iterations", "x"], [REFDISC, "digest", "x", "1"]):
        r = run(argv, scratch(), stderr=open("/dev/full", "wb"), stdout=subprocess.DEVNULL)
        c.expect(r.status == 74, f"2>/dev/full {argv[1:]}: status {r.status}")

    # Started with a standard descriptor closed: no output takes its number,
    # and text for the closed stream is a write failure (74), not a file's.
    d = scratch()
    r = run([TARNSIM, *ONE, "--quiet", "--log", "good.log", IMAGE], d)
    c.expect(r.status == 0, f"log for comparison: status {r.status}: {r.err}")
    good_log = content(d, "good.log")

    def json_file(name):
        def check(d):  # the report gives the status the command exits with
            try:
                report = json.loads(content(d, name))
                return report["end"] == "iterations-reached" and report["exit_status"] == 74
            except (ValueError, KeyError):
                return False
        return check

    def same_log(d):
        return content(d, "c.log") == good_log

    def verified(d):
        return run([REFDISC, "verify", "out.img"], d, timeout=60).status == 0

    # name, argv, closed descriptors, status, part of standard error, check(dir)
    closed_cases = [
        ("tarnsim report, stdout closed", [TARNSIM, *ONE, "--report", "c.json", IMAGE], (1,), 74,
         "standard output: write failed: Bad file descriptor", json_file("c.json")),
        ("tarnsim log, stdout closed", [TARNSIM, *ONE, "--log", "c.log", IMAGE], (1,), 74,
         "standard output: write failed", same_log),
        ("tarnsim quiet log, stdout closed", [TARNSIM, *ONE, "--quiet", "--log", "c.log", IMAGE],
         (1,), 0, "", same_log),
        ("tarnsim report, stderr closed", [TARNSIM, *ONE, "--report", "c.json", IMAGE], (2,), 74,
         None, json_file("c.json")),
        ("host report and log, stdout closed",
         [HOST, *ONE, "--report", "c.json", "--log", "c.log"], (1,), 74, "standard output",
         lambda d: json_file("c.json")(d) and same_log(d)),
        ("host, stdin closed", [HOST, *ONE, "--quiet", "--log", "c.log"], (0,), 0, "", same_log),
        ("refdisc master, stdout closed", [REFDISC, "master", "out.img"], (1,), 74,
         "standard output: write failed", verified),
        ("refdisc digest, all three closed", [REFDISC, "digest", "0", "32"], (0, 1, 2), 74, None,
         None),
    ]
    for name, argv, closed, status, message, check in closed_cases:
        d = scratch()
        r = run(argv, d, closed=closed, timeout=60)
        c.expect(r.status == status, f"{name}: status {r.status}, expected {status}: {r.err[-300:]}")
        if message is not None:
            c.expect(message in r.err, f"{name}: {r.err[-300:]!r} lacks {message!r}")
        if check:
            c.expect(check(d), f"{name}: files not as expected: {sorted(os.listdir(d))}")
        leftovers = [n for n in os.listdir(d) if n.startswith(".")]
        c.expect(not leftovers, f"{name}: left {leftovers}")

    # The disc shrinks while the run reads it: the run goes on with the data
    # it read at the start.
    d = scratch()
    disc = os.path.join(d, "disc.img")
    r = run([REFDISC, "master", disc], d, timeout=60)
    c.expect(r.status == 0, f"master: {r.err}")
    p = subprocess.Popen([HOST, "--disc", disc, "--iterations", "100"], cwd=d,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = b""
    while b"Iteration 20:" not in seen and p.poll() is None:
        seen += p.stdout.read1(65536)
    os.truncate(disc, 0)
    out, err = p.communicate(timeout=60)
    c.expect(p.returncode == 0, f"shrunk disc: status {p.returncode}: {err.decode()[-300:]}")
    c.done()


if __name__ == "__main__":
    main()
