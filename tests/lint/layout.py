#!/usr/bin/env python3
"""Checks that the README's layout section and the layout table of
docs/architecture.md match the folders git tracks: each names every
top-level folder, the architecture table also every folder one level down
in sim/, tests/ and tools/, and every path either names exists. Fails,
listing what is missing or stale.

    layout.py ROOT
"""
import re
import subprocess
import sys
from pathlib import Path

NESTED = ("sim", "tests", "tools")


def section(text: str, title: str) -> str:
    match = re.search(rf"^## {title}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    return match.group(1) if match else ""


def named(text: str) -> set:
    """The folders and files a section names: backticked paths."""
    out = set()
    for token in re.findall(r"`([^`\s]+)`", text):
        if "/" in token and "*" not in token:
            out.add(token.rstrip("/"))
    return out


def main() -> int:
    root = Path(sys.argv[1])
    files = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True,
                           text=True, check=True).stdout.split()
    top = {f.split("/")[0] for f in files if "/" in f}
    nested = {"/".join(f.split("/")[:2]) for f in files
              if f.count("/") >= 2 and f.split("/")[0] in NESTED}
    problems = []
    for doc, wanted in (("README.md", top), ("docs/architecture.md", top | nested)):
        names = named(section((root / doc).read_text(), "Layout"))
        names |= {n.split("/")[0] for n in names}  # sim/emu names sim/ too
        if not names:
            problems.append(f"{doc}: no '## Layout' section naming folders")
            continue
        for folder in sorted(wanted - names):
            problems.append(f"{doc}: the layout does not name {folder}/")
        for path in sorted(names):
            if not (root / path).exists():
                problems.append(f"{doc}: the layout names {path}, which does not exist")
    for p in problems:
        print(p, file=sys.stderr)
    if not problems:
        print(f"layout: {len(top)} folders and {len(nested)} below sim/, tests/ and tools/ named")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
