#!/usr/bin/env python3
"""The layout check on small git trees: a complete layout passes; a folder
left out, one named that does not exist, or a missing section fails with
the reason."""
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "layout.py"

README = "## Layout\n\n- `app/`, `docs/`, `sim/`: ...\n\n## More\n\n`gone/` is not in the layout.\n"
ARCH = "## Layout\n\n| `app/` | x |\n| `docs/` | x |\n| `sim/emu/` | x |\n"

CASES = [
    # (name, README text, architecture text, expected status, expected text)
    ("complete", README, ARCH, 0, "layout: 3 folders and 1 below"),
    ("folder left out", README.replace("`docs/`, ", ""), ARCH, 1,
     "README.md: the layout does not name docs/"),
    ("nested folder left out", README, ARCH.replace("`sim/emu/`", "`sim/`"), 1,
     "docs/architecture.md: the layout does not name sim/emu/"),
    ("stale name", README, ARCH + "| `sim/old/` | x |\n", 1,
     "docs/architecture.md: the layout names sim/old, which does not exist"),
    ("no section", "# Nothing here\n", ARCH, 1, "README.md: no '## Layout' section"),
]


def tree(root: Path, readme: str, arch: str) -> None:
    for path, text in {"README.md": readme, "docs/architecture.md": arch,
                       "app/main.cpp": "", "sim/emu/core.cpp": ""}.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
    subprocess.run(["git", "init", "-q", str(root)], check=True)
    subprocess.run(["git", "-C", str(root), "add", "."], check=True)


def main() -> int:
    failed = 0
    for name, readme, arch, status, text in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            tree(Path(tmp), readme, arch)
            run = subprocess.run([sys.executable, str(CHECK), tmp], capture_output=True, text=True)
        if run.returncode != status or text not in run.stdout + run.stderr:
            print(f"{name}: status {run.returncode}, output:\n{run.stdout}{run.stderr}")
            failed += 1
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
