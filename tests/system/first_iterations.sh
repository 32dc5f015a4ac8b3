#!/usr/bin/env bash
# first_iterations.sh N TARNSIM IMAGE HOST
# Runs the first N iterations of the read-stress test on the device image
# under tarnsim (default core) and on the host build, at the same time, and
# passes when both pass and their console logs are byte for byte the same.
set -uo pipefail
n=$1 tarnsim=$2 image=$3 host=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tarnsim" --iterations "$n" --no-progress --log "$dir/emulator.log" "$image" \
  >/dev/null 2>"$dir/emulator.err" &
emulator=$!
"$host" --iterations "$n" --no-progress --log "$dir/host.log" >/dev/null 2>"$dir/host.err"
host_status=$?
wait "$emulator"
emulator_status=$?
cat "$dir/emulator.err"
if [ "$emulator_status" -ne 0 ] || [ "$host_status" -ne 0 ]; then
  echo "first_iterations.sh: exit status $emulator_status (emulator), $host_status (host)" >&2
  cat "$dir/host.err" >&2
  exit 1
fi
if ! cmp "$dir/emulator.log" "$dir/host.log"; then
  diff "$dir/emulator.log" "$dir/host.log" | head -20 >&2
  exit 1
fi
echo "first_iterations.sh: $n iterations, $(wc -c <"$dir/emulator.log") bytes of console log alike"
