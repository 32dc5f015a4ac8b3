#!/usr/bin/env bash
# Fails, listing the files, if any C++ source the repository tracks differs
# from what clang-format makes of it under the root's .clang-format (the
# fuzz corpus is data, not source).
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
bad=()
for f in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "not formatted (run: clang-format -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} files clean"
