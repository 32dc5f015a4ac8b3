#!/usr/bin/env python3
"""Prints each skipped test of a ctest run with the reason it gave.

CTest's own summary says "(Skipped)" alone. This reads the JUnit report the
test presets write (junit.xml in the preset's build folder: the default
preset's, or the preset named) and prints
one line per skipped test: a GoogleTest skip's reason is the text GTEST_SKIP()
was given; a test skipped another way (SKIP_RETURN_CODE) shows its last line
of output. Prints nothing when nothing was skipped.

    python3 scripts/skip_reasons.py [PRESET]
"""
import json
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def reason(output: str) -> str:
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            text = []
            for more in lines[i + 1:]:
                if more.startswith("[  SKIPPED ]"):
                    break
                text.append(more.strip())
            if any(text):
                return " ".join(t for t in text if t)
    plain = [l for l in lines if l.strip() and not l.startswith(("[", "---"))]
    return plain[-1].strip() if plain else "(no reason given)"


def build_dir(root: Path, preset: str) -> Path:
    """The binaryDir of a configure preset of CMakePresets.json (or the user's)."""
    presets = {}
    for name in ("CMakePresets.json", "CMakeUserPresets.json"):
        if (root / name).is_file():
            for p in json.loads((root / name).read_text()).get("configurePresets", []):
                presets[p["name"]] = p
    while preset in presets:
        p = presets[preset]
        if "binaryDir" in p:
            return Path(p["binaryDir"].replace("${sourceDir}", str(root)))
        inherits = p.get("inherits", [])
        preset = inherits if isinstance(inherits, str) else (inherits[0] if inherits else "")
    return root / "build"


def main() -> int:
    root = Path(__file__).resolve().parent.parent
    path = build_dir(root, sys.argv[1] if len(sys.argv) > 1 else "default") / "junit.xml"
    if not path.is_file():
        return 0
    skipped = []
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("skipped") is not None:
            name = case.get("name", "?").split("  # ")[0]  # without GoogleTest's parameter note
            skipped.append((name, reason(case.findtext("system-out") or "")))
    if skipped:
        print("Skipped tests and their reasons:")
        for name, why in skipped:
            print(f"  {name}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
