#!/usr/bin/env bash
# Runs the host program under AddressSanitizer and UndefinedBehaviorSanitizer:
# builds the default preset (whose instrumented build, clang with libFuzzer's
# runtime, gives the fuzz targets and the host program) and runs the tests
# labelled sanitize: the first 20 iterations of the test, then every system
# scenario of the shared table (each fault among them), driven by the main
# build's scenario runner. A sanitizer report exits with status 86, which no
# test expects, and its text fails the 20-iteration run as well.
# scripts/test.sh runs these among the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
