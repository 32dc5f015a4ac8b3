#!/usr/bin/env bash
# Runs the read-stress test on the simulated device: builds what is missing
# (configure and build of build/, as scripts/test.sh does), then runs the
# device image in the emulator. The console log streams to standard output;
# build messages and the simulator's diagnostics go to standard error. Every
# argument is passed to the simulator, e.g. --iterations 3, --fault SPEC,
# --trace kernel,disc, --report run.json (see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=${DORN_BUILD_DIR:-"$root/build"}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" --target tarnsim device >&2
exec "$build/sim/emu/tarnsim" "$build/device/app/stress_read_dorn.elf" "$@"
