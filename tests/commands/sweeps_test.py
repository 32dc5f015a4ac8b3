"""Sweeps over every option of a kind, on every command: no output may be
the same file as another output or an input, every number option refuses
the same bad forms in one message shape, and every message that quotes
outside text escapes and bounds it."""

import json
import os
import subprocess

from harness import Checks, Terminal, program, run, scratch

HOST, TARNSIM, IMAGE, REFDISC = (program(n) for n in ("host", "tarnsim", "image", "refdisc"))
ONE = ["--iterations", "1"]
BAD_TEXT = "status=" + "x" * 50_000 + "\x1b[2J@read:1"


def content(d, name):
    with open(os.path.join(d, name), "rb") as f:
        return f.read()


def main():
    c = Checks()
    # Every output option against every other output, and every input
    # against every output: the same file by name, symbolic link, hard link
    # or ".." path is refused before the run, and nothing is written.
    outputs = {HOST: ["--log", "--report", "--trace-file"],
               TARNSIM: ["--log", "--report", "--trace-file", "--profile", "--profile-svg"]}
    inputs = {HOST: [("--disc", "disc.img"), ("--fault-file", "faults")],
              TARNSIM: [("", "img.elf"), ("--disc", "disc.img"), ("--fault-file", "faults")]}
    forms = {"by name": "o.out", "by symbolic link": "soft.out", "by hard link": "hard.out",
             "by .. path": "dir/../o.out"}
    sweep = []
    for prog, opts in outputs.items():
        for i, first in enumerate(opts):
            for second in opts[i + 1:]:
                for form, alias in forms.items():
                    sweep.append((f"{first} and {second} {form}", prog,
                                  [first, "o.out", second, alias], "the same file as "))
        for option, name in inputs[prog]:
            for out in opts:
                given = [option, name] if option else [name]
                sweep.append((f"input {option or 'image'} as {out}", prog,
                              [*given, out, "./" + name], "the same file as the input"))
    for name, prog, args, message in sweep:
        d = scratch()
        for n, text in (("disc.img", b"disc bytes"), ("faults", b"status=2@read:1\n"),
                        ("img.elf", open(IMAGE, "rb").read())):
            with open(os.path.join(d, n), "wb") as f:
                f.write(text)
        os.mkdir(os.path.join(d, "dir"))
        if "hard link" in name:
            open(os.path.join(d, "o.out"), "w").close()
            os.link(os.path.join(d, "o.out"), os.path.join(d, "hard.out"))
        else:
            os.symlink("o.out", os.path.join(d, "soft.out"))  # dangling until o.out exists
        before = {n: content(d, n) for n in os.listdir(d) if os.path.isfile(os.path.join(d, n))}
        r = run([prog, *args], d, timeout=10)
        where = f"{os.path.basename(prog)} {name}"
        named = all(f"{a} '" in r.err for a in args if a.startswith("--"))
        c.expect(r.status == 73 and message in r.err and named and "run ended" not in r.err,
                 f"{where}: status {r.status}: {r.err.strip()[:300]}")
        after = {n: content(d, n) for n in os.listdir(d) if os.path.isfile(os.path.join(d, n))}
        c.expect(after == before, f"{where}: files changed: {sorted(set(after) ^ set(before))}")
    # Standard output and error are outputs too when they are files: a path
    # to the same file is refused; descriptors sharing one file are not.
    for argv, where, status in (
            ([HOST, *ONE, "--log", "o.txt"], "stdout", 73),
            ([TARNSIM, *ONE, "--report", "./o.txt", IMAGE], "stdout", 73),
            ([HOST, *ONE, "--trace-file", "o.txt"], "stderr", 73),
            ([HOST, *ONE, "--quiet", "--log", "o.txt"], "stdout", 0),  # no console text there
            ([HOST, *ONE], "both", 0),  # as after > o.txt 2>&1
    ):
        d = scratch()
        with open(os.path.join(d, "o.txt"), "wb") as f:
            streams = dict(stdout=f if where in ("stdout", "both") else subprocess.PIPE,
                           stderr=f if where in ("stderr", "both") else subprocess.PIPE)
            r = run(argv, d, **streams)
        text = r.err + content(d, "o.txt").decode(errors="replace")
        c.expect(r.status == status and (status == 0 or "the same file as standard" in text),
                 f"{argv[1:]} with {where} to the file: {r.status} {text[-300:]!r}")

    # Streams are written in place: the same one may take two outputs.
    r = run([HOST, *ONE, "--quiet", "--trace-file", "/dev/stderr", "--log", "/dev/stderr"],
            scratch(), stderr=subprocess.PIPE)
    c.expect(r.status in (0, 73) and "the same file" not in r.err,
             f"one stream for two outputs: {r.status} {r.err[-200:]!r}")

    # Every option that takes a number refuses every form but the one
    # syntax, in one message shape: "OPTION: 'TEXT' is not a number (...)"
    # or "OPTION: TEXT is out of range (...)". A value that starts with "-"
    # goes as --option=VALUE (or after --) so that it cannot read as an option.
    def value(option, v):
        return [f"{option}={v}"] if v.startswith("-") else [option, v]
    number_options = [
        ("--iterations:", lambda v: [HOST, *value("--iterations", v)]),
        ("--iterations:", lambda v: [TARNSIM, *value("--iterations", v), IMAGE]),
        ("--cpu-mhz:", lambda v: [TARNSIM, *value("--cpu-mhz", v), IMAGE]),
        ("--max-instructions:", lambda v: [TARNSIM, *value("--max-instructions", v), IMAGE]),
        ("--watchdog:", lambda v: [TARNSIM, *value("--watchdog", v), IMAGE]),
        ("--gdb: port", lambda v: [TARNSIM, *value("--gdb", v), IMAGE]),
        ("--gdb: port", lambda v: [TARNSIM, "--gdb", f"localhost:{v}", IMAGE]),
        ("--size:", lambda v: [REFDISC, "master", "out.img", *value("--size", v)]),
        ("OFFSET:", lambda v: [REFDISC, "digest", "--", v, "32"]),
        ("SIZE:", lambda v: [REFDISC, "digest", "--", "0", v]),
        ("--from:", lambda v: [REFDISC, "sections", *value("--from", v)]),
        ("--count:", lambda v: [REFDISC, "sections", *value("--count", v)]),
    ]
    bad_numbers = ["010", "+1", " 1", "\t5", "-0", "+0", "", "-1", "1x", "0x", "1.5",
                   "99999999999999999999", "\x1b[2J"]
    for option, argv in number_options:
        seconds = option == "--watchdog:"
        for text in bad_numbers:
            if seconds and text == "1.5":
                continue  # a number of seconds
            d = scratch()
            r = run(argv(text), d, timeout=10)
            shown = text.replace("\t", "\\t").replace("\x1b", "\\x1b")
            problem = (f"{shown} is out of range" if text.isdigit() and text[0] != "0" and not seconds
                       else f"'{shown}' is not a number")
            err = r.err.strip()
            c.expect(r.status == 64 and f"{option} {problem}" in err and "\x1b" not in err
                     and "run ended" not in err and len(err.splitlines()) <= 2,
                     f"{option} {text!r}: status {r.status}: {err[:300]!r}")
            c.expect(os.listdir(d) == [], f"{option} {text!r}: left {os.listdir(d)}")
    # 0X is hexadecimal as 0x is, on every command.
    r = run([HOST, "--quiet", "--iterations=0X1"], scratch())
    c.expect(r.status == 0 and "1 matched" in r.err, f"--iterations=0X1: {r.status} {r.err[-200:]}")
    r = run([REFDISC, "digest", "0X0", "0x20"], scratch())
    c.expect(r.status == 0 and r.out == run([REFDISC, "digest", "0", "32"], scratch()).out,
             f"refdisc digest 0X0: {r.status} {r.err}")

    # Outside text in a message (a path, an option's value, a line of a
    # file, CLI11's own errors) comes back escaped and bounded: no byte a
    # terminal acts on, a backslash as typed, never the whole of a long value.
    d = scratch()
    with open(os.path.join(d, "faults"), "w") as f:
        f.write(BAD_TEXT + "\n")
    esc = "\x1b]0;owned\x07\x1b[2J"
    long = "y" * 100_000
    hostile = [  # argv with X for the hostile text, status
        ([HOST, "--fault", BAD_TEXT], 64), ([HOST, "--fault-file", "faults"], 64),
        ([HOST, "--" + BAD_TEXT], 64), ([REFDISC, "digest", BAD_TEXT, "1"], 64),
        ([TARNSIM, "imgX.elf"], 66), ([TARNSIM, "--trace", "kernel,X", IMAGE], 64),
        ([TARNSIM, "--gdb", "X", IMAGE], 64), ([TARNSIM, "--gdb", "X:1", IMAGE], 64),
        ([TARNSIM, "--report", "dd/X/x", IMAGE], 73), ([HOST, "--log", "dd/X/x"], 73),
        ([HOST, "--trace-file", "dd/X/x"], 73), ([TARNSIM, "--profile", "dd/X/x", IMAGE], 73),
        ([REFDISC, "check", "xX"], 66), ([REFDISC, "verify", "xX"], 66),
        ([REFDISC, "master", "dd/X/x"], 73), ([HOST, "--disc", "X"], 66),
        ([HOST, "--fault-file", "X"], 66), ([HOST, "--iterations", "X"], 64),
        ([TARNSIM, "--core", "X", IMAGE], 64), ([HOST, "--X"], 64), ([HOST, "X"], 64),
        ([HOST, "--report", "-X"], 64),
    ]
    for argv, status in hostile:
        for text in (esc, long, "a\\b"):
            if not any("X" in a for a in argv) and text is not esc:
                continue
            args = [a.replace("X", text) if a is not IMAGE else a for a in argv]
            r = run(args, d)
            where = f"{os.path.basename(argv[0])} {' '.join(argv[1:])[:60]} ({text[:8]!r})"
            c.expect(r.status == status, f"{where}: status {r.status}: {r.err[:300]!r}")
            c.expect(not any(b in r.err for b in "\x1b\x07"), f"{where}: raw text {r.err[:300]!r}")
            c.expect(len(r.err) < 800 and "..." in r.err if text is long else True,
                     f"{where}: a message of {len(r.err)} bytes")
            if text is esc and "X" in "".join(argv):
                c.expect("\\x1b]0;owned\\x07" in r.err, f"{where}: not escaped: {r.err[:300]!r}")
            if text == "a\\b":
                c.expect("a\\b" in r.err and "a\\\\b" not in r.err,
                         f"{where}: backslash not as typed: {r.err[:300]!r}")

    # On a terminal, as a user sees it: the value's sequences are not sent.
    for argv in ([TARNSIM, "--trace", f"kernel,{esc}", IMAGE], [REFDISC, "check", f"x{esc}"],
                 [HOST, "--gdb-nothing", esc]):
        t = Terminal(argv, d)
        status = t.finish()
        screen = t.screen.decode(errors="replace")
        c.expect(status in (64, 66) and "\x1b]0;owned" not in screen
                 and "\\x1b]0;owned\\x07" in screen,
                 f"on a terminal {argv[1:2]}: {status} {screen[:200]!r}")

    # A file name is any bytes: not UTF-8, it still gives valid JSON (the
    # byte replaced), and with ESC it is shown escaped in text results too.
    d = scratch()
    odd = os.fsdecode(b"x\xff\x1b[2J")
    with open(os.path.join(d, odd), "w") as f:
        f.write("hello\n")
    r = run([REFDISC, "check", "--json", odd], d)
    c.expect(r.status == 65 and json.loads(r.out)["command"] == "check",
             f"check --json of a name not UTF-8: {r.status} {r.err[-200:]!r}")
    r = run([REFDISC, "check", odd], d)
    c.expect(r.status == 65 and "\x1b" not in r.out + r.err and "x\\xff\\x1b[2J" in r.out,
             f"check of a name with ESC: {r.status} {r.out[:200]!r} {r.err[:200]!r}")
    r = run([HOST, *ONE, "--quiet", "--log", odd + ".log", "--report", "r.json"], d)
    c.expect(r.status == 0 and json.loads(content(d, "r.json"))["log"].startswith("x\ufffd"),
             f"report naming a log not UTF-8: {r.status} {r.err[-200:]!r}")

    c.done()


if __name__ == "__main__":
    main()
