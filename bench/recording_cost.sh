#!/bin/sh
# What running under gdb, and recording, cost against a plain run: N
# iterations of the shipped image as a plain tarnsim run, under gdb's
# `continue`, and under gdb with --record, ROUNDS times alternated, on one
# CPU; the wall clock of tarnsim from its start to its exit and the peak of
# the sum of its processes' proportional set sizes (sampled every 0.5 s).
# Usage: recording_cost.sh [--core dynarmic|unicorn] BUILD_DIR [ITERATIONS [ROUNDS [CPU]]]
#        (default: dynarmic 100 3 0)
set -eu
core=dynarmic
if [ "${1:-}" = --core ]; then
  core=$2
  shift 2
fi
build=${1:?usage: recording_cost.sh [--core C] BUILD_DIR [ITERATIONS [ROUNDS [CPU]]]}
n=${2:-100}
rounds=${3:-3}
cpu=${4:-0}
image=$build/device/app/stress_read_dorn.elf
tarnsim=$build/sim/emu/tarnsim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pss="$(cd "$(dirname "$0")" && pwd)/pss.py"  # memory of a process and its children, MB

run() {
  mode=$1
  shift
  start=$(date +%s.%N)
  taskset -c "$cpu" "$tarnsim" "$image" --core "$core" --iterations "$n" --quiet --no-progress "$@" \
    >/dev/null 2>"$work/err" &
  sim=$!
  if [ "$mode" != plain ]; then
    port=
    while [ -z "$port" ]; do
      sleep 0.05
      port=$(sed -n 's/.*waiting for gdb on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/err")
    done
    gdb-multiarch -batch -nx -ex "target remote :$port" -ex continue >/dev/null 2>&1 &
  fi
  peak=0
  while kill -0 "$sim" 2>/dev/null; do
    mem=$(python3 "$pss" "$sim")
    [ "$mem" -gt "$peak" ] && peak=$mem
    sleep 0.5
  done
  wait "$sim" || true
  end=$(date +%s.%N)
  echo "RESULT $mode: $(awk "BEGIN { printf \"%.2f\", $end - $start }") s, peak $peak MB"
}

i=0
while [ "$i" -lt "$rounds" ]; do
  run plain
  run gdb --gdb 0
  run record --gdb 0 --record
  i=$((i + 1))
done
