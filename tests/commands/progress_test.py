"""The progress line is seen: on a pseudo-terminal shared by the console
text and the progress line, the line is at the bottom of the screen at
nearly every moment of a run (sampled every 50 ms), with and without
--quiet, for the host build and tarnsim. It shows the iterations done of the
run's total, is in step with the console's lines, and fits a narrow
terminal."""

import re
import signal
import socket
import time

from harness import Checks, Terminal, program, scratch

HOST, TARNSIM, IMAGE = (program(n) for n in ("host", "tarnsim", "image"))


def progress_on_screen(screen):
    """Whether the bottom line of the terminal is the progress line now."""
    at = len(screen)
    while True:
        at = screen.rfind(b"\r", 0, at)
        if at < 0:
            return False
        if screen[at + 1:at + 2] != b"\n":
            break  # a carriage return that starts a line drawn in place
    tail = screen[at + 1:]
    if tail.startswith(b"\x1b[K"):
        tail = tail[3:]
    return re.match(rb"\d+/\d+ iterations", tail) is not None and b"\n" not in tail


# A drawing of the progress line: carriage return, its text, erase to the end.
DRAWN = re.compile(rb"\r(\d+)/(\d+) iterations([^\r\n\x1b]*)\x1b\[K")


def check_narrow_and_in_step(c):
    """--iterations 30 on a 40-column terminal: every drawing fits in 39
    columns, counts to 30, and the one after each "Strings matched" already
    counts that iteration."""
    t = Terminal([HOST, "--iterations", "30"], scratch(), cols=40)
    status = t.finish(timeout=60)
    screen = t.screen
    drawn = DRAWN.findall(screen)
    c.expect(status == 0 and drawn, f"narrow terminal: status {status}, {screen[-200:]!r}")
    for done, total, rest in drawn:
        text = done + b"/" + total + b" iterations" + rest
        c.expect(len(text) < 40 and total == b"30", f"narrow terminal: drawn {text!r}")
    after_match = re.findall(rb"Strings matched\r\n" + DRAWN.pattern, screen)
    c.expect([int(d) for d, _, _ in after_match] == list(range(1, 31)),
             f"out of step with the console: {[d for d, _, _ in after_match]}")


def packet(body):
    return b"$" + body + b"#" + b"%02x" % (sum(body) % 256)


def check_debugger_stop(c):
    """While gdb holds the program (before its first instruction) the
    progress line says so; once gdb lets it run, the figures come back."""
    t = Terminal([TARNSIM, "--gdb", "0", "--quiet", IMAGE], scratch())
    c.expect(t.wait_for(b"waiting for gdb on 127.0.0.1:"), f"--gdb: {t.screen[-200:]!r}")
    port = int(re.search(rb"127\.0\.0\.1:(\d+)", t.screen).group(1))
    gdb = socket.create_connection(("127.0.0.1", port))
    stopped = b"stopped in the debugger"
    c.expect(t.wait_for(stopped, timeout=10), f"held at the start: {t.screen[-200:]!r}")
    gdb.sendall(b"+" + packet(b"c"))
    running = t.wait_for(b"ETA ", timeout=20)
    c.expect(running, f"running: {t.screen[-200:]!r}")
    gdb.sendall(b"+" + packet(b"k"))
    gdb.close()
    t.finish()


def share_seen(argv, seconds):
    t = Terminal(argv, scratch())
    t.wait_for(b" iterations", timeout=20)
    samples = []
    end = time.monotonic() + seconds
    while time.monotonic() < end and t.proc.poll() is None:
        time.sleep(0.05)
        t.read_for(0.001)
        samples.append(progress_on_screen(t.screen))
    t.signal(signal.SIGINT)
    t.finish()
    return sum(samples) / max(len(samples), 1), t.screen


def main():
    c = Checks()
    for name, argv, seconds in (("host build", [HOST], 3), ("tarnsim", [TARNSIM, IMAGE], 4),
                                ("host build --quiet", [HOST, "--quiet"], 2)):
        share, screen = share_seen(argv, seconds)
        print(f"{name}: progress line on screen in {share:.0%} of the samples")
        c.expect(share >= 0.8, f"{name}: progress line seen in only {share:.0%} of the samples")
        c.expect(screen.endswith(b"\r\n") and not progress_on_screen(screen),
                 f"{name}: progress line left behind: {screen[-120:]!r}")
    check_narrow_and_in_step(c)
    check_debugger_stop(c)
    c.done()


if __name__ == "__main__":
    main()
