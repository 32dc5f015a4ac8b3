#!/bin/sh
# Emulator speed on an ISAAC-heavy image: instructions and draws per second.
# Usage: measure.sh BUILD_DIR   (after building tarnsim and the device images)
set -eu
build=${1:?usage: measure.sh BUILD_DIR}
report=$(mktemp)
trap 'rm -f "$report"' EXIT
draws=4000000
start=$(date +%s.%N)
"$build/sim/emu/tarnsim" --quiet --no-progress --report "$report" "$build/device/sim/emu/bench/isaac_draws.elf" 2>/dev/null || true
end=$(date +%s.%N)
python3 - "$report" "$start" "$end" "$draws" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
secs = float(sys.argv[3]) - float(sys.argv[2])
n = r["cpu"]["instructions"]; d = int(sys.argv[4])
print(f"{d} draws, {n} instructions in {secs:.2f} s (wall, including start-up): "
      f"{n / secs / 1e6:.1f} M instructions/s, {d / secs / 1e6:.2f} M draws/s, "
      f"{secs / d * 1e6:.3f} us/draw; main's result {r['exit_status']}")
PY
