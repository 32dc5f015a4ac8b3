#!/bin/sh
# Going back under gdb at the start of iterations 10, 100 and 1000 of the
# shipped image, through the real gdb-multiarch and tarnsim --gdb: the time
# of the forward run there, of a reverse-stepi and of a reverse-continue (to
# the iteration before), and the memory of all of tarnsim's processes (the
# sum of their proportional set sizes, so pages the snapshots share count
# once), with and without --record.
#
# With --far N, each run goes on to iteration M (the ITERATIONS) with a
# timer creation made to fail in iteration N, then goes back there with a
# reverse-continue to the error line (the search over the stretch between)
# and times a reverse-stepi, reverse-next and reverse-step there, where the
# snapshots of a long run are the sparse ones.
#
# Usage: reverse_latency.sh [--core dynarmic|unicorn] [--modes "replay record"]
#                           [--far N] BUILD_DIR [ITERATIONS...]   (default: 10 100 1000)
set -eu
core=dynarmic
modes="replay record"
far=
while [ $# -gt 0 ]; do
  case $1 in
    --core) core=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --far) far=$2; shift 2 ;;
    *) break ;;
  esac
done
build=${1:?usage: reverse_latency.sh [--core C] [--modes M] [--far N] BUILD_DIR [ITERATIONS...]}
shift
[ $# -gt 0 ] || set -- 10 100 1000
image=$build/device/app/stress_read_dorn.elf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pss="$(cd "$(dirname "$0")" && pwd)/pss.py"  # memory of a process and its children, MB

# gdb's "timed NAME COMMAND" runs COMMAND and keeps its wall-clock time as
# NAME; "mem" keeps the processes' memory; "result TEXT" prints TEXT with
# {NAME} replaced by the figures.
cat >"$work/timed.py" <<PY
import subprocess, time
figures = {}
class Timed(gdb.Command):
    def __init__(self): super().__init__("timed", gdb.COMMAND_USER)
    def invoke(self, arg, from_tty):
        name, command = arg.split(" ", 1)
        t = time.time()
        gdb.execute(command)
        figures[name] = f"{time.time() - t:.2f}"
class Mem(gdb.Command):
    def __init__(self): super().__init__("mem", gdb.COMMAND_USER)
    def invoke(self, arg, from_tty):
        figures["mem"] = subprocess.run(["python3", "$pss", arg], capture_output=True,
                                        text=True).stdout.strip()
class Result(gdb.Command):
    def __init__(self): super().__init__("result", gdb.COMMAND_USER)
    def invoke(self, arg, from_tty):
        print("RESULT " + arg.format(**figures))
Timed(); Mem(); Result()
PY

for mode in $modes; do
  record=
  [ "$mode" = record ] && record=--record
  for n in "$@"; do
    fault=
    [ -n "$far" ] && fault="--fault fail@call:CreateTimer:$((far + 1))"
    # shellcheck disable=SC2086
    "$build/sim/emu/tarnsim" --quiet --no-progress --core "$core" $record $fault --gdb 0 "$image" \
      2>"$work/err" >/dev/null &
    sim=$!
    port=
    while [ -z "$port" ]; do
      sleep 0.1
      port=$(sed -n 's/.*waiting for gdb on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/err")
    done
    if [ -z "$far" ]; then
      gdb-multiarch -batch -nx "$image" -ex 'set remotetimeout 30' -ex "target remote :$port" \
        -x "$work/timed.py" \
        -ex 'break MD5_sum_disk_section' -ex "ignore 1 $((n - 1))" \
        -ex 'timed forward continue' \
        -ex "mem $sim" \
        -ex 'timed step reverse-stepi' -ex 'timed back reverse-continue' \
        -ex "result $core $mode iteration $n: forward {forward} s, reverse-stepi {step} s, reverse-continue {back} s, memory {mem} MB" \
        -ex kill >"$work/gdb" 2>&1 || true
    else
      gdb-multiarch -batch -nx "$image" -ex 'set remotetimeout 30' -ex "target remote :$port" \
        -x "$work/timed.py" \
        -ex 'break MD5_sum_disk_section' -ex "ignore 1 $((n - 1))" \
        -ex 'timed forward continue' -ex 'delete 1' \
        -ex "mem $sim" \
        -ex 'break stress_read_dorn.cpp:73' \
        -ex 'timed search reverse-continue' -ex 'delete' -ex 'up' -ex 'print i' -ex 'down' \
        -ex 'timed step reverse-stepi' -ex 'timed next reverse-next' -ex 'timed rstep reverse-step' \
        -ex "result $core $mode back from iteration $n to $far: forward {forward} s, reverse-continue {search} s, reverse-stepi {step} s, reverse-next {next} s, reverse-step {rstep} s, memory {mem} MB" \
        -ex kill >"$work/gdb" 2>&1 || true
    fi
    grep RESULT "$work/gdb" || { echo "iteration $n $core $mode: no result"; cat "$work/gdb"; }
    wait "$sim" || true
  done
done
