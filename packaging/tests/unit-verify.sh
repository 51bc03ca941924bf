#!/usr/bin/env bash
# The user unit, as installed, passes systemd's own checks.
#   unit-verify.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze is not installed"
    exit 77
fi
tmp=$(mktemp -d /tmp/zr-unit.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
unit="$tmp/prefix/lib/systemd/user/zr-print-listener.service"
grep -qx "ExecStart=$tmp/prefix/bin/zr-print-listener" "$unit" || { echo "FAIL: ExecStart in $unit"; exit 1; }
# Only warnings about this unit count: the host's own units are not ours to judge.
out=$(systemd-analyze verify --man=no "$unit" 2>&1) || { echo "FAIL: $out"; exit 1; }
if grep -q 'zr-print-listener' <<<"$out"; then
    echo "FAIL: $out"
    exit 1
fi
echo PASS
