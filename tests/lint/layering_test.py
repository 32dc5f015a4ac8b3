#!/usr/bin/env python3
"""The layering check on a small tracked tree: each kind of wrong include is
reported with its file, line and edge, and the allowed ones are not."""
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "layering.py"

# path -> contents; every file is tracked.
TREE = {
    "libc/rt_stdint.h": "#include <stdint.h>\n",
    "kernel/syscall.h": '#include "libc/rt_stdint.h"\n\n#include "app/debug.h"\n',
    "lib/md5.h": '#include "md5_impl.h"\n',
    "app/main.cpp": '#include "app/main.h"\n#include "kernel/syscall.h"\n#include <lib/rand.h>\n',
    "app/main.h": "",
    "hostio/file.cpp": '// #include "sim/platform/x.h" in a comment is no include\n'
                       '#include <sim/platform/bus.h>\n',
    "reference/log.cpp": '#include "sim/emu/core.h"\n#include <fmt/format.h>\n',
    "tests/unit/log_test.cpp": '#include "sim/emu/core.h"\n#include "tests/scratch_dir.h"\n',
    "tests/target/check.h": '#include "hostio/message.h"\n',
    "newfolder/x.cpp": '#include "libc/rt_stdint.h"\n',
    "tests/newkind/x.cpp": '#include "libc/rt_stdint.h"\n',
    "tests/scratch.h": '#include "sim/emu/core.h"\n',
    "sim/emu/gdb/server.cpp": '#include "sim/platform/platform.h"\n#include "sim/emu/core.h"\n',
    "app/notes.txt": '#include "sim/emu/core.h"\n',
}

WANT = [
    'hostio/file.cpp:2: include "sim/platform/bus.h": edge hostio -> sim/platform is not allowed',
    'kernel/syscall.h:3: include "app/debug.h": edge kernel -> app is not allowed',
    'lib/md5.h:1: include "md5_impl.h" without its folder from the root',
    "newfolder/x.cpp: its folder has no line in the layering table (tests/lint/layering.py)",
    'reference/log.cpp:1: include "sim/emu/core.h": edge reference -> sim/emu is not allowed',
    "tests/newkind/x.cpp: its folder has no line in the layering table (tests/lint/layering.py)",
    'tests/target/check.h:1: include "hostio/message.h": edge tests/target -> hostio is not allowed',
]


def main() -> int:
    with tempfile.TemporaryDirectory() as root:
        for path, text in TREE.items():
            (Path(root) / path).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / path).write_text(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "-C", root, "add", "."], check=True)
        r = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
    got = [line for line in r.stderr.splitlines() if not line.startswith("layering:")]
    ok = r.returncode == 1 and got == WANT
    if not ok:
        print(f"status {r.returncode}, want 1", file=sys.stderr)
        print("got:\n  " + "\n  ".join(got), file=sys.stderr)
        print("want:\n  " + "\n  ".join(WANT), file=sys.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
