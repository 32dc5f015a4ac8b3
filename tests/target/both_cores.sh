#!/usr/bin/env bash
# both_cores.sh TARNSIM IMAGE [ARGS...]
# Runs IMAGE under tarnsim on the dynarmic and the Unicorn core with ARGS and
# a report, and passes when both runs end with the same exit status, the same
# standard output and standard error, and the same report, the host time and
# the CPU figures (instruction count, stack high-water mark, core) aside.
set -uo pipefail
tarnsim=$1
image=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for core in dynarmic unicorn; do
  "$tarnsim" --core "$core" "$@" --report "$dir/$core.json" "$image" \
    >"$dir/$core.out" 2>"$dir/$core.err"
  echo $? >"$dir/$core.status"
  sed -i -E 's/host time [0-9.]+ s/host time - s/' "$dir/$core.err"
  : >"$dir/$core.report"
  if [ -f "$dir/$core.json" ]; then
    grep -v -E '"(host_time_s|instructions|cycles|stack_high_water|core)":' "$dir/$core.json" \
      >"$dir/$core.report"
  fi
done
status=0
for part in status out err report; do
  if ! cmp -s "$dir/dynarmic.$part" "$dir/unicorn.$part"; then
    echo "both_cores.sh: the cores differ in $part:" >&2
    diff "$dir/dynarmic.$part" "$dir/unicorn.$part" >&2
    status=1
  fi
done
cat "$dir/dynarmic.err"
exit $status
