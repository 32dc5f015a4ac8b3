"""An interrupt loses nothing: each stop signal during a run of the host
build and of tarnsim, on a pseudo-terminal, ends the run at a line boundary
with the log flushed, the report marked interrupted, the summary printed and
the status 130 (SIGINT) or 143; a second signal ends it at once. refdisc
removes its temporary file and clears its progress line on every signal
that ends it."""

import json
import os
import signal
import time

from harness import Checks, Terminal, program, scratch

HOST, TARNSIM, IMAGE, REFDISC = (program(n) for n in ("host", "tarnsim", "image", "refdisc"))
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def check_run(c, name, argv, wait_text, sig):
    d = scratch()
    t = Terminal([*argv, "--log", "l.txt", "--report", "r.json"], d)
    started = t.wait_for(wait_text, timeout=30)
    c.expect(started, f"{name}: never showed {wait_text!r}: {t.screen[-300:]!r}")
    t.signal(sig)
    status = t.finish()
    want = 130 if sig == signal.SIGINT else 143
    c.expect(status == want, f"{name}: status {status}, expected {want}")
    screen = t.screen.decode(errors="replace")
    c.expect(f"run ended: interrupted;" in screen and f"exit status {want}\r\n" in screen,
             f"{name}: no summary line: {screen[-300:]!r}")
    c.expect(screen.endswith(f"exit status {want}\r\n"), f"{name}: terminal not clean: {screen[-200:]!r}")
    log = open(os.path.join(d, "l.txt")).read() if os.path.exists(os.path.join(d, "l.txt")) else ""
    c.expect(log.endswith("\n"), f"{name}: log ends mid-line: {log[-80:]!r}")
    # Every line the terminal showed is in the log, in the same order.
    # (What a line shows: the text after its last carriage return.)
    visible = [l.split("\r")[-1].replace("\x1b[K", "")
               for l in screen.replace("\r\n", "\n").split("\n")]
    shown = [l for l in visible if l.startswith("Iteration ")]
    logged = [l for l in log.split("\n") if l.startswith("Iteration ")]
    c.expect(shown == logged, f"{name}: terminal shows {shown[-2:]}, log {logged[-2:]}")
    path = os.path.join(d, "r.json")
    if not c.expect(os.path.exists(path), f"{name}: no report"):
        return
    report = json.load(open(path))
    c.expect(report["end"] == "interrupted" and report["exit_status"] == want,
             f"{name}: report end {report['end']}, status {report['exit_status']}")
    c.expect(report["iterations"]["seen"] == len(logged) and report["calls"],
             f"{name}: report counts {report['iterations']} for {len(logged)} logged")


def main():
    c = Checks()
    for sig in STOP_SIGNALS:
        check_run(c, f"host build {sig.name}", [HOST], b"Iteration 3:", sig)
    for sig in (signal.SIGINT, signal.SIGTERM):
        check_run(c, f"tarnsim {sig.name}", [TARNSIM, IMAGE], b"Iteration 1:", sig)
    # One request delivered twice at once (timeout(1) signals the process,
    # then its group) is still one stop at a safe point, with the report.
    d = scratch()
    t = Terminal([HOST, "--report", "r.json"], d)
    c.expect(t.wait_for(b"Iteration 3:", timeout=30), "double signal: no start")
    t.signal(signal.SIGINT)
    t.signal(signal.SIGINT)
    status = t.finish()
    c.expect(status == 130 and os.path.exists(os.path.join(d, "r.json")),
             f"double signal: status {status}, report {os.path.exists(os.path.join(d, 'r.json'))}")

    # --realtime: the signal cuts the 10-second pause short.
    d = scratch()
    t = Terminal([HOST, "--realtime"], d)
    c.expect(t.wait_for(b"Sleeping for 10 seconds"), "realtime: no start")
    sent = time.monotonic()
    t.signal(signal.SIGTERM)
    status = t.finish()
    c.expect(status == 143 and time.monotonic() - sent < 3, f"realtime: status {status} "
             f"after {time.monotonic() - sent:.1f} s")

    # A second signal ends the run at once, even when it cannot reach a
    # safe point: here it is stuck writing to a terminal nobody reads. (Tried
    # up to six times: on a loaded machine the run may still get past its
    # write before the first signal lands; eight copies of this test at once
    # saw three tries in a row miss once in eight.)
    def second_signal():
        t = Terminal([HOST, "--trace", "all"], scratch())

        def blocked():  # asleep in the terminal's write, twice in a row
            states = []
            for _ in range(2):
                time.sleep(0.1)
                with open(f"/proc/{t.proc.pid}/wchan") as f:
                    states.append(f.read() == "wait_woken")
            return all(states)

        end = time.monotonic() + 20
        while not blocked() and time.monotonic() < end:
            pass
        t.signal(signal.SIGINT)
        time.sleep(0.5)
        waited = t.proc.poll() is None
        t.signal(signal.SIGINT)
        try:
            status = t.proc.wait(timeout=3)
        except Exception:
            status = None
        t.finish()
        return waited, status

    for _ in range(6):
        waited, status = second_signal()
        if waited:
            break
    c.expect(waited, "second signal: the first one did not wait for a safe point")
    c.expect(status == 130, f"second signal: status {status}")

    # refdisc: the temporary file goes, the progress line is cleared.
    for sig in (*STOP_SIGNALS, signal.SIGUSR1):
        for sub in ("master", "verify"):
            d = scratch()
            if sub == "verify":
                with open(os.path.join(d, "dump.img"), "wb") as f:
                    f.truncate(2_000_000_000)  # sparse: reads fast, costs nothing
                argv = [REFDISC, "verify", "dump.img"]
            else:
                argv = [REFDISC, "master", "--size", "2000000000", "disc.img"]
            t = Terminal(argv, d)
            c.expect(t.wait_for(f"{sub} ".encode()), f"refdisc {sub}: no progress line")
            t.signal(sig)
            status = t.finish()
            c.expect(status == -sig, f"refdisc {sub} {sig.name}: status {status}")
            left = sorted(os.listdir(d))
            c.expect(left == ([] if sub == "master" else ["dump.img"]),
                     f"refdisc {sub} {sig.name}: left {left}")
            screen = t.screen
            c.expect(screen.endswith(b"\r\x1b[K"), f"refdisc {sub} {sig.name}: terminal "
                     f"not clean: {screen[-120:]!r}")
    c.done()


if __name__ == "__main__":
    main()
