"""Bad command lines, as a user types them: each command refuses with one
line in its own voice ("PROGRAM[ COMMAND]: what is wrong with which
argument"), then where to read more, and status 64; no text of the option
library gets through. --help fits 80 columns, run.sh's help is its own."""

import subprocess

from harness import Checks, program, run, scratch

HOST, TARNSIM, REFDISC, RUN_SH, IMAGE = (program(n) for n in
                                         ("host", "tarnsim", "refdisc", "runsh", "image"))

# argv after the program, the exact first line of standard error
CASES = {
    HOST: ("stress_read_dorn_host", [
        (["--iterations"], "--iterations needs a value (N)"),
        (["--iterations", "1", "--iterations", "2"], "--iterations may be given only once"),
        (["--iterations", "x"], "--iterations: 'x' is not a number (decimal or 0x hexadecimal, "
                                "no sign)"),
        (["--progress", "bogus"], "--progress: 'bogus' is not one of auto, always, never"),
        (["--bogus"], "unknown option '--bogus'"),
        (["-x"], "unknown option '-x'"),
        (["--quiet", "2", "3"], "unexpected argument '2'"),
        (["--disc"], "--disc needs a value (FILE)"),
        (["--disc", "--log", "x"], "--disc: '--log' looks like an option: the file name is "
                                   "missing (write ./--log for a file of that name)"),
        (["--report", "-"], "--report '-': standard output already carries the console text "
                            "(add --quiet)"),
    ]),
    TARNSIM: ("tarnsim", [
        (["a.elf", "b.elf"], "unexpected argument 'b.elf'"),
        (["--core", "foo"], "--core: 'foo' is not one of dynarmic, unicorn"),
        (["--gdb"], "--gdb needs a value ([HOST:]PORT)"),
        (["--bogus=1"], "unknown option '--bogus=1'"),
        ([IMAGE, "--profile", "-"], "--profile '-': standard output already carries the "
                                    "console text (add --quiet)"),
    ]),
    REFDISC: ("refdisc", [
        ([], "a command is needed: master, verify, digest, sections or check"),
        (["bogus"], "unknown command 'bogus' (the commands: master, verify, digest, sections "
                    "or check)"),
        (["--bogus"], "unknown option '--bogus'"),
        (["verify"], "FILE is missing"),
        (["verify", "a", "b"], "unexpected argument 'b'"),
        (["digest", "1"], "SIZE is missing"),
        (["sections", "--from"], "--from needs a value (I)"),
        (["master", "--bogus", "x"], "unknown option '--bogus'"),
        (["master", "-", "--json"], "--json: the image goes to standard output ('-'); write it "
                                    "to a file for a JSON report"),
        (["check", "--progress=sometimes", "x"],
         "--progress: 'sometimes' is not one of auto, always, never"),
    ]),
}
SUBCOMMANDS = {"verify", "digest", "sections", "master", "check"}


def main():
    c = Checks()
    d = scratch()
    for prog, (name, cases) in CASES.items():
        for args, first in cases:
            r = run([prog, *args], d)
            command = name + (f" {args[0]}" if args and args[0] in SUBCOMMANDS else "")
            lines = r.err.splitlines()
            c.expect(r.status == 64, f"{command} {args}: status {r.status}")
            c.expect(lines[:1] == [f"{command}: {first}"],
                     f"{command} {args}: first line {lines[:1]}, expected {command}: {first}")
            if args and args[0] == "master" and "-" in args:
                continue  # refused by the command itself, after the parse
            c.expect(lines[1:] in ([], [f"Try '{command} --help' for more information."]),
                     f"{command} {args}: then {lines[1:]}")
    # --help within 80 columns, for every command and subcommand.
    for argv in ([HOST], [TARNSIM], [REFDISC], *([REFDISC, s] for s in sorted(SUBCOMMANDS))):
        out = subprocess.run(argv + ["--help"], capture_output=True, text=True).stdout
        wide = [line for line in out.splitlines() if len(line) > 80]
        c.expect(out and not wide, f"{argv[1:]} --help: {len(wide)} lines wider than 80: {wide[:2]}")
    r = run(["bash", RUN_SH, "--help"], d)
    c.expect(r.status == 0 and r.out.startswith("Usage: scripts/run.sh [--emulator]") and
             "--emulator" in r.out and all(len(line) <= 80 for line in r.out.splitlines()),
             f"run.sh --help: {r.status} {r.out[:200]!r}")
    c.done()


if __name__ == "__main__":
    main()
