#!/bin/sh
# Going back under gdb at the start of iterations 10, 100 and 1000 of the
# shipped image, through the real gdb-multiarch and tarnsim --gdb: the time
# of the forward run there, of a reverse-stepi and of a reverse-continue (to
# the iteration before), and the memory of all of tarnsim's processes (the
# sum of their proportional set sizes, so pages the snapshots share count
# once), with and without --record.
# Usage: reverse_latency.sh BUILD_DIR [ITERATIONS...]   (default: 10 100 1000)
set -eu
build=${1:?usage: reverse_latency.sh BUILD_DIR [ITERATIONS...]}
shift
[ $# -gt 0 ] || set -- 10 100 1000
image=$build/device/app/stress_read_dorn.elf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The proportional set size of a process and all its descendants, in MB.
cat >"$work/pss.py" <<'PY'
import os, sys
todo, total = [sys.argv[1]], 0
while todo:
    pid = todo.pop()
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                total += int(line.split()[1])
        for task in os.listdir(f"/proc/{pid}/task"):
            todo += open(f"/proc/{pid}/task/{task}/children").read().split()
    except OSError:
        pass
print(f"{total / 1024:.0f}")
PY

for record in "" --record; do
  for n in "$@"; do
    "$build/sim/emu/tarnsim" --quiet --no-progress $record --gdb 0 "$image" \
      2>"$work/err" >/dev/null &
    sim=$!
    port=
    while [ -z "$port" ]; do
      sleep 0.1
      port=$(sed -n 's/.*waiting for gdb on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/err")
    done
    gdb-multiarch -batch -nx "$image" -ex "target remote :$port" \
      -ex 'break MD5_sum_disk_section' -ex "ignore 1 $((n - 1))" \
      -ex 'python import time; t = time.time()' -ex 'continue' \
      -ex 'python forward = time.time() - t' \
      -ex "python import subprocess; mem = subprocess.run(['python3', '$work/pss.py', '$sim'], capture_output=True, text=True).stdout.strip()" \
      -ex 'python t = time.time()' -ex 'reverse-stepi' -ex 'python step = time.time() - t' \
      -ex 'python t = time.time()' -ex 'reverse-continue' -ex 'python back = time.time() - t' \
      -ex "python print(f'RESULT ${record:-replay} iteration $n: forward {forward:.2f} s, reverse-stepi {step:.2f} s, reverse-continue {back:.2f} s, memory {mem} MB')" \
      -ex kill >"$work/gdb" 2>&1 || true
    grep RESULT "$work/gdb" || { echo "iteration $n${record:+ $record}: no result"; cat "$work/gdb"; }
    wait "$sim" || true
  done
done
