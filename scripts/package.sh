#!/usr/bin/env bash
# Builds the Debian package as Debian builds its own: a build folder of its
# own configured with dpkg-buildflags (hardening included, no -O3 of the
# Release type on top), the programs stripped by CPack.
#   scripts/package.sh [OUT_DIR]    the .deb lands in OUT_DIR (default: build-deb)
# Prints the path of the .deb as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$(realpath -m "${1:-build-deb}")
for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flag() { LC_ALL=C dpkg-buildflags --get "$1"; }
# CMake reads CXXFLAGS and LDFLAGS at the first configure; it has no CPPFLAGS.
export CXXFLAGS="$(flag CXXFLAGS) $(flag CPPFLAGS)"
export LDFLAGS="$(flag LDFLAGS)"
# Build type None: the flags above are all there is. Installing (and so cpack)
# builds only what it installs, not the tests.
cmake -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$out/configure.log"
cmake --build "$out/build" -j"$(nproc)" --target zr-print-listener zr-ocr zr-default-app zr-pdf zr-texttopdf zr_docs >"$out/build.log"
rm -f "$out"/*.deb
(cd "$out/build" && cpack -G DEB -B "$out" >"$out/cpack.log")
ls "$out"/*.deb
