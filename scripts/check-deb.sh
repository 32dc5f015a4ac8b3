#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root and runs the
# installed commands there, the way a user of a new machine gets them:
#
#   sudo bash scripts/check-deb.sh [DEB] [DIR]
#
# DEB defaults to the one `cpack -G DEB` left in build/; DIR (default
# /tmp/dorn-check-deb) receives a pristine minimal root made once with
# debootstrap (DIR/base, reused on later runs) and a copy of it for this run
# (DIR/root, made anew each time). In the copy it runs `apt-get install
# ./DEB`, then each command, then man-db's `man -w` on the pages and lintian
# on the package. Needs root (debootstrap, chroot, mounts) and the network
# (the Debian mirror, MIRROR=URL to choose another); takes a few minutes, so
# it is not part of scripts/test.sh. Prints what apt pulled in and how long
# each step took; exits 1 when the package fails to install, a command
# fails, a manual page warns or lintian reports an error or a warning, with
# the failing step's output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-}
dir=${2:-/tmp/dorn-check-deb}
mirror=${MIRROR:-http://deb.debian.org/debian}

if [ -z "$deb" ]; then
  shopt -s nullglob
  found=("$root"/build/dorn_*.deb)
  shopt -u nullglob
  if [ ${#found[@]} -ne 1 ]; then
    echo "check-deb: give the package, or make one in build/ first: (cd build && cpack -G DEB)" >&2
    exit 2
  fi
  deb=${found[0]}
fi
if [ ! -f "$deb" ]; then
  echo "check-deb: no such package: $deb" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "check-deb: needs root (debootstrap, chroot and mounts); run it with sudo" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "check-deb: installing debootstrap" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
fi

step() { printf '\n== %s\n' "$*"; }

mkdir -p "$dir"
base="$dir/base"
if [ ! -f "$base/.dorn-base-complete" ]; then
  step "debootstrap bookworm (minbase) from $mirror into $base"
  rm -rf "$base"
  start=$SECONDS
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -20 "$dir/debootstrap.log"; exit 1; }
  # Point release updates and security, as an installed system has them.
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  touch "$base/.dorn-base-complete"
  echo "-- debootstrap took $((SECONDS - start)) s"
fi

chroot_dir="$dir/root"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
}
trap cleanup EXIT
if mountpoint -q "$chroot_dir/proc" 2>/dev/null || mountpoint -q "$chroot_dir/dev" 2>/dev/null; then
  echo "check-deb: $chroot_dir still has mounts from an earlier run; unmount them first" >&2
  exit 2
fi
rm -rf "$chroot_dir"
cp -a "$base" "$chroot_dir"
cp -L /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
mount -t proc proc "$chroot_dir/proc" && mounted+=("$chroot_dir/proc")
mount --bind /dev "$chroot_dir/dev" && mounted+=("$chroot_dir/dev")
mount --bind /dev/pts "$chroot_dir/dev/pts" && mounted+=("$chroot_dir/dev/pts")
cp "$deb" "$chroot_dir/root/"
name=$(basename "$deb")

in_root() { chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

step "apt-get update"
start=$SECONDS
in_root apt-get update -q >/dev/null
echo "-- update took $((SECONDS - start)) s"

step "apt-get install ./$name"
start=$SECONDS
in_root sh -c "cd /root && apt-get install -y ./$name" >"$dir/install.log" 2>&1 ||
  { cat "$dir/install.log"; exit 1; }
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$dir/install.log" || true
echo "-- install took $((SECONDS - start)) s (log: $dir/install.log)"

failed=0
run() { # run COMMAND...: runs an installed command in the root, shows its end
  local start=$SECONDS rc=0 out
  out=$(in_root "$@" 2>&1) || rc=$?
  printf '%s\n' "$out" | tail -4
  echo "-- $* ... status $rc, $((SECONDS - start)) s"
  [ $rc -eq 0 ] || failed=1
}
step "the installed commands"
run tarnsim --iterations 2 --progress=never
run tarnsim --core unicorn --iterations 2 --progress=never
run stress_read_dorn_host --iterations 2 --progress=never
run refdisc digest 0 32
run tarnsim --version
run stress_read_dorn_host --version
run refdisc --version
# Without /proc tarnsim finds its image under the install prefix.
umount "$chroot_dir/proc" && mounted=("${mounted[@]:1}")
run tarnsim --iterations 1 --progress=never
mount -t proc proc "$chroot_dir/proc" && mounted=("$chroot_dir/proc" "${mounted[@]}")

step "manual pages (man-db)"
in_root apt-get install -y -q --no-install-recommends man-db >/dev/null 2>&1
run man -w tarnsim stress_read_dorn_host refdisc
# Rendered at 80 columns, a page gives no groff warning.
warned=none
for page in tarnsim stress_read_dorn_host refdisc; do
  warnings=$(in_root env MANWIDTH=80 man --warnings -P cat "$page" 2>&1 >/dev/null) || warnings+=" (man failed)"
  [ -z "$warnings" ] || { printf '%s: %s\n' "$page" "$warnings"; warned="see above"; failed=1; }
done
echo "-- man --warnings on the three pages: $warned"

step "lintian (tags; lintian --info explains each)"
in_root apt-get install -y -q --no-install-recommends lintian >/dev/null 2>&1
tags=$(in_root lintian "/root/$name" 2>&1 | grep -v '^running with root privileges' || true)
if [ -n "$tags" ]; then printf '%s\n' "$tags"; fi
# Errors and warnings fail the check; information and pedantic tags are shown.
if printf '%s\n' "$tags" | grep -qE '^[EW]: '; then
  echo "-- lintian: errors or warnings (above)"
  failed=1
else
  echo "-- lintian: no errors or warnings"
fi

step "result"
if [ $failed -ne 0 ]; then
  echo "check-deb: FAILED: a command, a manual page or lintian failed in the fresh root (above)"
  exit 1
fi
echo "check-deb: $name installs and runs on a fresh Debian 12, lintian clean"
