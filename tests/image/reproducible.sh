#!/usr/bin/env bash
# Builds the device image from the same sources copied to a second source
# folder of another name, in a build folder of another name and depth, and
# checks that the image, its link map and its listing come out byte for byte
# the same as those of FIRST_BUILD (the device folder of the build that runs
# the test; without it, a first build here): no build path or time may reach
# them.
# Usage: reproducible.sh SOURCE_ROOT CMAKE [FIRST_BUILD]
set -euo pipefail
src=$1 cmake=$2 first=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/another/source-folder"
mkdir -p "$copy"
(cd "$src" && tar cf - app lib libc kernel common cmake sim/emu/bench) | (cd "$copy" && tar xf -)

build() { # build SOURCE BUILD
  "$cmake" -S "$1/cmake/device" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    "-DCMAKE_TOOLCHAIN_FILE=$1/cmake/arm-none-eabi-be.cmake" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$2" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
}
if [ -z "$first" ]; then
  first="$work/first"
  build "$src" "$first"
fi
second="$work/a/second/build-folder"
build "$copy" "$second"

status=0
for ext in elf map lst; do
  one="$first/app/stress_read_dorn.$ext" other="$second/app/stress_read_dorn.$ext"
  if cmp -s "$one" "$other"; then
    echo "stress_read_dorn.$ext: the same in both builds"
  else
    echo "stress_read_dorn.$ext differs between the builds: $(cmp "$one" "$other" 2>&1 | head -1)"
    status=1
  fi
done
for dir in "$src" "$copy" "$work"; do
  if grep -qaF "$dir" "$first/app/stress_read_dorn.elf" "$second/app/stress_read_dorn.elf"; then
    echo "an image names the folder $dir"
    status=1
  fi
done
exit $status
