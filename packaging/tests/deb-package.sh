#!/usr/bin/env bash
# The Debian package builds, names its run-time dependencies and holds the
# programs, the printer files and the man pages at their Debian places.
#   deb-package.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done
tmp=$(mktemp -d /tmp/zr-deb.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack: $(tail -n 20 "$tmp/cpack.log")"
deb=$(ls "$tmp"/*.deb)
info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for need in libtesseract5 tesseract-ocr-eng libglib2.0-0 cups-client cups-bsd cups-filters; do
    [[ ", $depends," =~ ,\ $need[\ ,] ]] || fail "Depends lacks $need: $depends"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zr-print-listener ./usr/bin/zr-ocr ./usr/bin/zr-default-app \
    ./usr/bin/zr-printer-setup ./usr/share/zerilon-pdf/zerilon-pdf.ppd ./usr/lib/cups/backend/zr-pdf \
    ./usr/lib/systemd/user/zr-print-listener.service \
    ./usr/share/man/man1/zr-print-listener.1 ./usr/share/man/man1/zr-printer-setup.1; do
    grep -q " $path\(\.gz\)\?$" <<<"$contents" || fail "package lacks $path"
done
# CUPS runs a backend as its own unprivileged user only when it is mode 0755.
grep -q '^-rwxr-xr-x .* \./usr/lib/cups/backend/zr-pdf$' <<<"$contents" ||
    fail "the backend's mode is not 0755: $(grep zr-pdf <<<"$contents")"
dpkg-deb -x "$deb" "$tmp/root"
grep -qx 'ExecStart=/usr/bin/zr-print-listener' "$tmp/root/usr/lib/systemd/user/zr-print-listener.service" ||
    fail "unit does not start /usr/bin/zr-print-listener"
echo "PASS: $(basename "$deb")"
echo "Depends: $depends"
