#!/usr/bin/env bash
# Builds the host program with AddressSanitizer and UndefinedBehaviorSanitizer
# (the sanitize preset: build-asan, host side only) and runs its tests: the
# first 20 iterations of the test, then every system scenario of the shared
# table (each fault among them). A sanitizer report exits with status 86,
# which no test expects, and its text fails the 20-iteration run as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
