#!/usr/bin/env bash
# Runs the read-stress test on the simulated device: builds what is missing
# (configure and build of build/, as scripts/test.sh does), then runs the
# whole test (10000 iterations, in virtual time) on the host build of the
# program, or with --emulator the device image in the emulator (on its JIT
# core by default: the full run takes about 12 minutes; add --core unicorn
# and --iterations N for the slow cross-check core). The console log streams
# to standard output; build messages and the simulator's diagnostics go to
# standard error. Every argument is passed to the simulator, e.g.
# --iterations 3, --fault FAULT, --trace kernel,disc, --report run.json (see
# --help).
#
# Exit status: the simulator's (0 passed, 1 failed, ...: --help lists
# them), or setup.sh's 69 when packages are missing and this user cannot
# install them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  (cd "$root" && cmake --preset default >&2)
fi
cpu=host
args=()
for arg in "$@"; do
  if [ "$arg" = "--emulator" ]; then cpu=emulator; else args+=("$arg"); fi
done
if [ "$cpu" = emulator ]; then
  cmake --build "$build" --target tarnsim device >&2
  exec "$build/sim/emu/tarnsim" "$build/device/app/stress_read_dorn.elf" "${args[@]}"
fi
cmake --build "$build" --target stress_read_dorn_host >&2
exec "$build/sim/native/stress_read_dorn_host" "${args[@]}"
