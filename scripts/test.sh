#!/usr/bin/env bash
# Builds everything with the default preset (host, device images, and the
# instrumented build: fuzz targets, sanitized host program and scenario
# runner), then runs the whole test suite; CTest writes a JUnit report to
# build/junit.xml, and skipped tests are listed at the end with their
# reasons. Build folders and flags come from CMakePresets.json (a personal
# variant goes in CMakeUserPresets.json); DORN_PRESET=NAME picks another
# preset (.ci/run uses ci). Arguments are passed to ctest, e.g. -R scenario.
#
# Exit status: ctest's (0 when every test passed), or setup.sh's 69 when
# packages are missing and this user cannot install them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
preset=${DORN_PRESET:-default}
SECONDS=0
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
built=$SECONDS
status=0
ctest --preset "$preset" -j "$(nproc)" "$@" || status=$?
python3 scripts/skip_reasons.py "$preset"
# The phases' wall times, for comparing runs (docs/building.md).
echo "test.sh: configure and build ${built} s, tests $((SECONDS - built)) s on $(nproc) processors"
exit $status
