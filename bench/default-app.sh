#!/usr/bin/env bash
# Times `zr-default-app status` beside `gio mime application/pdf`: both ask GIO for the default
# PDF application in the same throw-away desktop (the machine's MIME database, one application
# set as the default). Prints the median and the spread of RUNS runs of each, in milliseconds.
# Usage: bench/default-app.sh [path/to/zr-default-app]   (RUNS=31 by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build-default/default-app/zr-default-app}
runs=${RUNS:-31}
[ -x "$bin" ] || { echo "no program at $bin; build it first" >&2; exit 1; }
command -v gio >/dev/null || { echo "gio is missing (Debian package libglib2.0-bin)" >&2; exit 1; }

desk=$(mktemp -d)
trap 'rm -rf "$desk"' EXIT
mkdir -p "$desk/home" "$desk/config" "$desk/data/applications"
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%f\nMimeType=application/pdf;\n' \
    >"$desk/data/applications/org.example.Viewer.desktop"
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION G_MESSAGES_DEBUG
export HOME=$desk/home XDG_CONFIG_HOME=$desk/config XDG_DATA_HOME=$desk/data
export XDG_CONFIG_DIRS=$desk/etc XDG_DATA_DIRS=/usr/local/share:/usr/share
"$bin" set "$desk/data/applications/org.example.Viewer.desktop"

# Prints "median min max" in milliseconds of $runs runs of the command given.
timeRuns() {
    local samples=() i start end
    "$@" >/dev/null  # warm the page cache
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        samples+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${samples[@]}" | sort -n | awk '
        { v[NR] = $1 }
        END { printf "%.2f %.2f %.2f\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000 }'
}

echo "status line: $("$bin" status)"
printf '%-34s %10s %10s %10s\n' "command ($runs runs)" "median ms" "min ms" "max ms"
read -r med lo hi < <(timeRuns "$bin" status)
printf '%-34s %10s %10s %10s\n' "zr-default-app status" "$med" "$lo" "$hi"
read -r med lo hi < <(timeRuns gio mime application/pdf)
printf '%-34s %10s %10s %10s\n' "gio mime application/pdf" "$med" "$lo" "$hi"
