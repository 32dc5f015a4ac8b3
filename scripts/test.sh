#!/usr/bin/env bash
# Builds everything (host and device) with the default preset, runs the
# sanitizer build of the host program (scripts/sanitize.sh), then the whole
# test suite; CTest writes a JUnit report to build/junit.xml. Build folders
# and flags come from CMakePresets.json (a personal variant goes in
# CMakeUserPresets.json). Arguments are passed to ctest, e.g. -R scenario.
# Skipped tests are listed at the end with their reasons.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
scripts/sanitize.sh
status=0
ctest --preset default -j "$(nproc)" "$@" || status=$?
python3 scripts/skip_reasons.py build/junit.xml
exit $status
