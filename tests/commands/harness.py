"""Runs the commands as a user would: with pipes, or on a pseudo-terminal.

Used by the command tests of this folder; CTest passes the programs' paths
as NAME=PATH arguments (tarnsim, image, host, refdisc), and require_all=1
when a check left out for a missing tool must fail instead
(DORN_REQUIRE_ALL_TESTS)."""

import errno
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAMS = dict(arg.split("=", 1) for arg in sys.argv[1:] if "=" in arg)


def program(name):
    return PROGRAMS[name]


class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err


def run(argv, cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, limit_fsize=None,
        closed=()):
    """Runs argv with pipes; status is the exit status or -signal. `closed`
    lists standard descriptors the command starts without (as after >&-)."""
    def limits():
        if limit_fsize is not None:
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_fsize, limit_fsize))
        for fd in closed:
            os.close(fd)
    p = subprocess.run(argv, cwd=cwd, stdout=stdout, stderr=stderr, timeout=timeout,
                       preexec_fn=limits, stdin=subprocess.DEVNULL)
    out = p.stdout.decode(errors="replace") if isinstance(p.stdout, bytes) else ""
    err = p.stderr.decode(errors="replace") if isinstance(p.stderr, bytes) else ""
    return Result(p.returncode, out, err)


class Terminal:
    """A command on a pseudo-terminal: standard output and standard error
    both go to it, as in an interactive shell. Everything written to the
    terminal is kept in `screen` (raw bytes), with the time each piece came."""

    def __init__(self, argv, cwd, quiet_stdout=False, cols=None):
        self.master, slave = pty.openpty()
        if cols:
            import fcntl
            import struct
            import termios
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, cols, 0, 0))
        out = subprocess.DEVNULL if quiet_stdout else slave
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=out, stderr=slave,
                                     start_new_session=True)
        os.close(slave)
        self.pieces = []  # (time, bytes)

    @property
    def screen(self):
        return b"".join(p for _, p in self.pieces)

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError as e:
                if e.errno == errno.EIO:  # the command closed the terminal
                    time.sleep(left if self.proc.poll() is None else 0)
                    return
                raise
            if not data:
                return
            self.pieces.append((time.monotonic(), data))

    def wait_for(self, text, timeout=20):
        end = time.monotonic() + timeout
        while text not in self.screen:
            if time.monotonic() > end or self.proc.poll() is not None:
                return False
            self.read_for(0.05)
        return True

    def signal(self, sig):
        self.proc.send_signal(sig)

    def finish(self, timeout=20):
        """Reads until the command ends; returns its status (or -signal)."""
        end = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < end:
            self.read_for(0.05)
        if self.proc.poll() is None:
            self.proc.kill()
        self.read_for(0.2)
        os.close(self.master)
        return self.proc.wait()


class Checks:
    """Collects failed expectations so that a table reports every bad case."""

    def __init__(self):
        self.failures = []

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAIL:", what)
        return ok

    def left_out(self, what):
        """A check left out for a missing tool: noted, or a failure when every
        check must run."""
        if PROGRAMS.get("require_all") == "1":
            self.expect(False, what + " (DORN_REQUIRE_ALL_TESTS is on)")
        else:
            print("SKIP:", what)

    def done(self):
        for d in _scratch_dirs:
            shutil.rmtree(d, ignore_errors=True)
        if self.failures:
            print(f"{len(self.failures)} expectation(s) failed")
            sys.exit(1)
        print("all expectations met")


_scratch_dirs = []


def scratch():
    """A fresh folder, removed when the checks are done."""
    d = tempfile.mkdtemp(prefix="dorn_cmd_")
    _scratch_dirs.append(d)
    return d
