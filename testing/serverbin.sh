#!/usr/bin/env bash
# A ServerBin folder for a private cupsd (testing/cupsd.sh with ZR_CUPS_SERVERBIN):
# the system's stock filters, drivers and backends, plus programs of our own.
#   testing/serverbin.sh DIR PROGRAM...
# Each PROGRAM installed in a folder named "filter" (…/lib/cups/filter/x) is
# linked into DIR/filter, any other into DIR/backend, under its own name.
# cupsd runs only programs that root owns and no one else may change, so DIR
# is made root's with mode 0755, and the folders above it must not be
# writable by others.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: $0 DIR PROGRAM..." >&2; exit 2; }
dir=$(realpath -m "$1")
shift
system=/usr/lib/cups

# Folders that take programs of our own hold a link to each stock program.
own=(backend filter)
for kind in "${own[@]}"; do
    [ -L "$dir/$kind" ] && rm "$dir/$kind"
    mkdir -p "$dir/$kind"
done
chmod 0755 "$dir" "$dir/backend" "$dir/filter"
for entry in "$system"/*; do
    name=${entry##*/}
    [[ " ${own[*]} " == *" $name "* ]] || ln -sfn "$entry" "$dir/$name"
done
for kind in "${own[@]}"; do
    for stock in "$system/$kind"/*; do
        [ -e "$stock" ] && ln -sfn "$stock" "$dir/$kind/${stock##*/}"
    done
done
for program in "$@"; do
    [ -x "$program" ] || { echo "serverbin.sh: $program is not an executable" >&2; exit 1; }
    kind=backend
    [ "$(basename "$(dirname "$program")")" = filter ] && kind=filter
    ln -sfn "$(realpath "$program")" "$dir/$kind/${program##*/}"
done
