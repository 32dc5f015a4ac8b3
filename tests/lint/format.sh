#!/usr/bin/env bash
# Fails, listing the files, if any C++ source the repository tracks differs
# from what clang-format makes of it under the root's .clang-format (the
# fuzz corpus is data, not source). The files go to clang-format in batches,
# one process per batch and CPU, instead of one process per file.
# Usage: format.sh ROOT [CLANG_FORMAT]
set -euo pipefail
root=$1
clang_format=${2:-clang-format}
cd "$root"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:tests/fuzz/corpus/*')
if [ ${#files[@]} -eq 0 ]; then
  echo "format: git lists no C++ source under $root" >&2
  exit 1
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
printf '%s\0' "${files[@]}" |
  xargs -0 -n 32 -P "$(nproc)" "$clang_format" --dry-run --Werror 2>"$report" >/dev/null || status=$?
# Each finding starts "FILE:LINE:COLUMN: error:"; a failure without one (a
# bad configuration, a crash) is shown as it came.
mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' "$report" | sort -u)
if [ ${#bad[@]} -ne 0 ]; then
  echo "not formatted (run: clang-format -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$report" >&2
  echo "format: $clang_format failed (status $status)" >&2
  exit 1
fi
echo "format: ${#files[@]} files clean"
