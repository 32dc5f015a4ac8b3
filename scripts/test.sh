#!/usr/bin/env bash
# Builds everything (host and device), runs the sanitizer build of the host
# program (scripts/sanitize.sh), then the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${DORN_BUILD_DIR:-"$root/build"}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
DORN_ASAN_BUILD_DIR=${DORN_ASAN_BUILD_DIR:-"$build-asan"} "$root/scripts/sanitize.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
