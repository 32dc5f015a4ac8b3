#!/usr/bin/env bash
# Runs clang-tidy (the root's .clang-tidy) over the files of the compile
# commands in BUILD whose path matches FILTER, one process per available core
# (nproc: the cores this process may use, not all the machine's).
# Usage: tidy.sh RUN_CLANG_TIDY CLANG_TIDY BUILD FILTER
set -euo pipefail
run_clang_tidy=$1 clang_tidy=$2 build=$3 filter=$4
exec "$run_clang_tidy" -quiet -j "$(nproc)" -p "$build" -clang-tidy-binary "$clang_tidy" "$filter"
