#!/usr/bin/env bash
# Makes sure the Debian packages the project builds with are present.
# As root it installs what is missing (non-interactive); otherwise it prints
# the one apt-get line to run as root (through sudo where sudo exists) and
# stops with status 69 (sysexits' EX_UNAVAILABLE), which scripts/run.sh and
# scripts/test.sh pass on: no test or simulator status is 69.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  gcc-arm-none-eabi binutils-arm-none-eabi
  libdynarmic-dev libunicorn-dev libcapstone-dev gdb-multiarch
  libcli11-dev libfmt-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libelf-dev libdw-dev lcov
  man-db dpkg-dev
  clang-14 libclang-rt-14-dev clang-format clang-tidy
  python3
  chromium  # the flame graph's check in a real browser (commands.flame_graph)
)
# Installed as root like the rest, but the build does without them, so
# another user is only told.
helpful=(
  ccache  # the presets compile through it when it is there
)
readonly kMissing=69

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=() missing_helpful=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${helpful[@]}"; do installed "$p" || missing_helpful+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_helpful[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: not installed (the build does without): ${missing_helpful[*]}" >&2
    exit 0
  fi
  missing+=("${missing_helpful[@]}")
  install="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
  if command -v sudo >/dev/null; then
    echo "setup: missing packages; run:" >&2
    echo "  sudo sh -c '$install'" >&2
  else
    echo "setup: missing packages; run as root:" >&2
    echo "  $install" >&2
  fi
  exit $kMissing
fi

missing+=("${missing_helpful[@]}")
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
