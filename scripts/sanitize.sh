#!/usr/bin/env bash
# Builds the host program with AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-asan, host side only) and runs it: the first 20 iterations of the
# test, then every system scenario of the shared table (each fault among them).
# A sanitizer report exits with status 86, which no scenario expects, so it
# fails the scenario it happens in; the 20-iteration run's standard error is
# searched as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DORN_ASAN_BUILD_DIR:-"$root/build-asan"}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDORN_SANITIZE=ON -DDORN_BUILD_DEVICE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target stress_read_dorn_host scenario_runner

export ASAN_OPTIONS="exitcode=86:halt_on_error=1:detect_leaks=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="exitcode=86:halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
host="$build/sim/native/stress_read_dorn_host"

echo "sanitize: first 20 iterations" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$host" --iterations 20 --quiet --no-progress 2>"$log" || status=$?
if [ "$status" -ne 0 ] || grep -qE 'Sanitizer|runtime error' "$log"; then
  cat "$log" >&2
  echo "sanitize: the 20-iteration run failed (status $status)" >&2
  exit 1
fi
tail -n 1 "$log" >&2

echo "sanitize: system scenarios" >&2
"$build/tests/scenario_runner" \
  --table "$root/tests/system/scenarios.json" \
  --transcripts "$root/tests/system/transcripts" \
  -- "$host"
