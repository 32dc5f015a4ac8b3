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

usage() {
  cat <<'EOF_USAGE'
Usage: scripts/run.sh [--emulator] [OPTION]...
Builds what is missing, then runs the read-stress test on the simulated
device: the host build of the program (all 10000 iterations in virtual time,
a few minutes), or with --emulator the device image in tarnsim.

Options of run.sh:
  --emulator       Run the device image in tarnsim (on its dynarmic core; add
                   --core unicorn --iterations N for the slow cross-check)
  -h, --help       Print this help and, below it, the simulator's options

Every other option goes to the simulator, e.g. --iterations 3, --fault FAULT,
--trace kernel,disc, --report run.json, --quiet, --progress=never.
The exit status is the simulator's (0: the test passed).
EOF_USAGE
}

cpu=host
help=no
for arg in "$@"; do
  case "$arg" in
    --emulator) cpu=emulator ;;
    -h | --help) help=yes ;;
  esac
done
if [ "$help" = yes ]; then
  usage
  echo
  if [ "$cpu" = emulator ]; then echo "Options of tarnsim:"; else echo "Options of stress_read_dorn_host:"; fi
  prog="$root/build/sim/native/stress_read_dorn_host"
  [ "$cpu" = emulator ] && prog="$root/build/sim/emu/tarnsim"
  if [ -x "$prog" ]; then
    "$prog" --help | sed -n '/^Options:/,/^$/p' | tail -n +2
  else
    echo "  (not built yet: run scripts/run.sh once, or see its manual page)"
  fi
  exit 0
fi
"$root/scripts/setup.sh"
build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  (cd "$root" && cmake --preset default >&2)
fi
args=()
for arg in "$@"; do
  [ "$arg" = "--emulator" ] || args+=("$arg")
done
if [ "$cpu" = emulator ]; then
  cmake --build "$build" --target tarnsim device >&2
  exec "$build/sim/emu/tarnsim" "$build/device/app/stress_read_dorn.elf" "${args[@]}"
fi
cmake --build "$build" --target stress_read_dorn_host >&2
exec "$build/sim/native/stress_read_dorn_host" "${args[@]}"
