#!/usr/bin/env bash
# Builds the Debian package of the checked-out commit in fresh clones at two
# other paths, in build folders of other names and depths (one inside its
# clone, one outside), and fails unless the packages are byte for byte the
# same; with DEB given, one clone is built and its package compared with DEB
# (.ci/run gives the package of its own build). On a difference it lists the
# files that differ. The builds have the build type given (default Release,
# as DEB from .ci/run; RelWithDebInfo also puts every path the debug
# information names into the stripped programs' build IDs) with the caller's
# CFLAGS, CXXFLAGS and LDFLAGS, without tests and without ccache, so every
# object is compiled in its own folder.
#
# Usage: scripts/check-reproducible.sh [--build-type TYPE] [DEB]
# Exit status: 0 when the packages are the same, 1 when they differ or a
# build fails, 64 for a bad command line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=Release
if [ "${1:-}" = --build-type ]; then
  [ $# -ge 2 ] || { echo "usage: check-reproducible.sh [--build-type TYPE] [DEB]" >&2; exit 64; }
  build_type=$2
  shift 2
fi
[ $# -le 1 ] || { echo "usage: check-reproducible.sh [--build-type TYPE] [DEB]" >&2; exit 64; }
reference=${1:+$(realpath "$1")}
commit=$(git -C "$root" rev-parse HEAD)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "check-reproducible: the work tree has changes; the clones build $commit without them" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dorn-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
export CCACHE_DISABLE=1

package() { # package CLONE BUILD: prints the .deb's path
  local src=$1 build=$2
  mkdir -p "$(dirname "$src")" "$(dirname "$build")"
  git clone -q --no-local "$root" "$src"
  git -C "$src" checkout -q "$commit"
  cmake -S "$src" -B "$build" -G Ninja "-DCMAKE_BUILD_TYPE=$build_type" -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF >"$build.log" 2>&1 &&
    cmake --build "$build" >>"$build.log" 2>&1 &&
    (cd "$build" && cpack -G DEB -B "$build/package" >>"$build.log" 2>&1) ||
    { tail -40 "$build.log" >&2; echo "check-reproducible: the build in $build failed" >&2; return 1; }
  ls "$build"/package/*.deb
}

first=${reference:-$(package "$work/one/dorn" "$work/one/dorn/build")}
second=$(package "$work/a/second/clone" "$work/elsewhere/out")
if cmp -s "$first" "$second"; then
  echo "check-reproducible: $(basename "$second") ($build_type) is byte for byte the same from $(dirname "$first") and $work/a/second/clone ($(sha256sum <"$second" | cut -c1-16))"
  exit 0
fi
echo "check-reproducible: the packages differ: $first $second" >&2
dpkg-deb -R "$first" "$work/first" && dpkg-deb -R "$second" "$work/second"
diff -r "$work/first" "$work/second" >&2 || true
exit 1
