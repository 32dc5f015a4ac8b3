#!/usr/bin/env python3
"""tidy.py's keys on a small tree cloned twice: one file's key is the same
in both clones, whether its dependency list is relative (compiled through
ccache) or absolute (uncached), and whatever the list's order; it changes
with an included file. The compiler's own list, for a file the build has not
compiled, has every file the command reads.

    tidy_test.py CXX
"""
import hashlib
import sys
import tempfile
from pathlib import Path

# tidy.py beside this file, imported without writing its bytecode into the
# source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import tidy  # noqa: E402

TREE = {
    ".clang-tidy": "Checks: '-*,bugprone-*'\n",
    "lib/x.cpp": '#include "lib/x.h"\n#include <s.h>\n',
    "lib/x.h": "int x();\n",
}


def clone(root: Path) -> Path:
    for path, text in TREE.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
    (root / "build").mkdir()
    return root


def key(root: Path, inputs: list) -> str:
    argv = ["c++", f"-I{root}", "-o", "lib/x.o", "-c", f"{root}/lib/x.cpp"]
    lines = tidy.key_inputs(f"{root}/lib/x.cpp", [(argv, inputs)], root, root / "build", {})
    return tidy.file_key(hashlib.sha256(b"tool"), lines)


def main() -> int:
    cxx = sys.argv[1]
    failures = []

    def expect(ok: bool, what: str) -> None:
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        # A header outside both clones, as the system's are: its path sorts
        # after one clone's (a) and before the other's (zz/b), and after the
        # relative ../ of a cached compile.
        (tmp / "sys").mkdir()
        (tmp / "sys" / "s.h").write_text("int s();\n")
        system = str(tmp / "sys" / "s.h")
        a, b = clone(tmp / "a"), clone(tmp / "zz" / "b")

        cached = ["../lib/x.cpp", "../lib/x.h", system]
        uncached = [system, f"{b}/lib/x.cpp", f"{b}/lib/../lib/x.h", f"{b}/lib/x.h"]
        first = key(a, cached)
        for root, inputs, what in [
            (b, cached, "the other clone, through ccache"),
            (a, [f"{a}/lib/x.cpp", f"{a}/lib/x.h", system], "the same clone, uncached"),
            (b, uncached, "the other clone, uncached, the list in another order and a file twice"),
        ]:
            expect(key(root, inputs) == first, f"a different key in {what}")

        (b / "lib" / "x.h").write_text("int x(int);\n")
        expect(key(b, cached) != first, "the same key after an included file changed")

        # The compiler's list: relative include path and sources, run in the
        # build folder as a compile command is; a command that cannot be
        # preprocessed has none.
        argv = [cxx, "-I..", f"-I{tmp / 'sys'}", "-o", "lib/x.o", "-c", "../lib/x.cpp"]
        got = tidy.compiler_deps(argv, str(a / "build"))
        want = {str(a / "lib" / "x.cpp"), str(a / "lib" / "x.h"), system}
        expect(got is not None and want <= {str(Path(p).resolve()) for p in got},
               f"the compiler's list {got} lacks some of {sorted(want)}")
        expect(tidy.compiler_deps(argv[:1] + argv[2:], str(a / "build")) is None,
               "a list for a command whose header is not found")

    for failure in failures:
        print(f"tidy_test: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
