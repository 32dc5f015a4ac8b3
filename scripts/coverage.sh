#!/usr/bin/env bash
# Coverage of the device program by the system scenarios: runs every scenario
# of tests/system/scenarios.json with tarnsim --coverage (its default core)
# (one lcov tracefile per run), merges the tracefiles with lcov and draws the
# HTML report with genhtml. Builds what is missing first, as scripts/test.sh
# does (--no-build: use the build as it is, as the suite's test does).
# Usage: scripts/coverage.sh [--no-build] [OUT] (default build/coverage); the
# merged tracefile is OUT/scenarios.info and the report OUT/html/index.html.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${DORN_BUILD:-$root/build}"  # DORN_BUILD: another build folder
if [ "${1:-}" = --no-build ]; then
  shift
else
  "$root/scripts/setup.sh"
  if [ ! -f "$build/build.ninja" ]; then
    (cd "$root" && cmake --preset default >&2)
  fi
  cmake --build "$build" --target tarnsim scenario_runner device >&2
fi
out=$(realpath -m "${1:-$build/coverage}")

runs="$out/runs"
rm -rf "$runs" "$out/html"
mkdir -p "$runs"
export COVERAGE_RUNS="$runs"
# Each run of the command writes its own tracefile: the runner appends the
# scenario's arguments to the command, and the wrapper names the file.
# shellcheck disable=SC2016
"$build/tests/scenario_runner" --table "$root/tests/system/scenarios.json" \
  --transcripts "$root/tests/system/transcripts" -- \
  bash -c 'exec "$0" --coverage "$(mktemp -p "$COVERAGE_RUNS" run.XXXXXX.info)" "$@"' \
  "$build/sim/emu/tarnsim" "$build/device/app/stress_read_dorn.elf" \
  >"$out/scenarios.log" 2>&1 || {
  echo "coverage.sh: a scenario failed; see $out/scenarios.log" >&2
  exit 1
}

merge=()
for f in "$runs"/*.info; do merge+=(-a "$f"); done
# The image names its sources relative to the source folder.
cd "$root"
lcov --quiet --rc lcov_branch_coverage=1 "${merge[@]}" -o "$out/scenarios.info"
genhtml --quiet --branch-coverage --output-directory "$out/html" "$out/scenarios.info"
echo "coverage: $out/scenarios.info, report $out/html/index.html" >&2
