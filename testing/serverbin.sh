#!/usr/bin/env bash
# A ServerBin folder for a private cupsd (testing/cupsd.sh with ZR_CUPS_SERVERBIN):
# the system's filters, drivers and stock backends, plus backends of our own.
#   testing/serverbin.sh DIR BACKEND...
# Each BACKEND is linked into DIR/backend under its own name. cupsd runs only
# backends that root owns and no one else may change, so DIR is made root's
# with mode 0755, and the folders above it must not be writable by others.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 DIR BACKEND..." >&2; exit 2; }
dir=$(realpath -m "$1")
shift
system=/usr/lib/cups

mkdir -p "$dir/backend"
chmod 0755 "$dir" "$dir/backend"
for entry in "$system"/*; do
    name=${entry##*/}
    [ "$name" = backend ] || ln -sfn "$entry" "$dir/$name"
done
for stock in "$system"/backend/*; do
    ln -sfn "$stock" "$dir/backend/${stock##*/}"
done
for own in "$@"; do
    [ -x "$own" ] || { echo "serverbin.sh: $own is not an executable" >&2; exit 1; }
    ln -sfn "$(realpath "$own")" "$dir/backend/${own##*/}"
done
