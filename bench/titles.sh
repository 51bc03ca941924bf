#!/usr/bin/env bash
# One try of the listener's title lookup, against a private cupsd that holds a
# job in progress: asked over IPP; through a queue name only lpq understands
# (the print system lists nothing for it, so the try falls back to lpq); and
# lpq alone for comparison. Needs root: the cupsd and a receiver that never
# reads (so the job stays in progress) run in a network namespace of their own.
#
#   bench/titles.sh [path/to/title_lookup] [tries]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$repo/build/listener/title_lookup}
tries=${2:-50}
[ "$(id -u)" -eq 0 ] || { echo "run as root (a private cupsd in a network namespace)" >&2; exit 1; }
[ -x "$bin" ] || { echo "no title_lookup at $bin (build the target first)" >&2; exit 1; }
command -v socat >/dev/null || { echo "socat is missing (Debian package socat)" >&2; exit 1; }
if [ -z "${ZR_TITLES_NETNS:-}" ]; then
    exec env ZR_TITLES_NETNS=1 unshare -n bash "$0" "$bin" "$tries"
fi
ip link set lo up

work=$(mktemp -d /var/tmp/zr-titles-XXXXXX)
# cupsd runs its backend as user lp, which must reach the job files.
chmod 0755 "$work"
receiver=
cleanup() {
    [ -n "$receiver" ] && kill "$receiver" 2>/dev/null && wait "$receiver" 2>/dev/null
    bash "$repo/testing/cupsd.sh" stop "$work/cups"
    rm -rf "$work"
}
trap cleanup EXIT

export CUPS_SERVER=$work/cups/cups.sock LC_ALL=C
bash "$repo/testing/cupsd.sh" start "$work/cups"
# Takes the connection and reads only what fits a pipe: the job stays in progress.
socat -u TCP-LISTEN:9700,bind=127.0.0.1,reuseaddr SYSTEM:'sleep 600' &
receiver=$!
queue=Zerilon_Bench
lpadmin -p "$queue" -E -v socket://127.0.0.1:9700 -m raw 2>/dev/null
{ printf '%%PDF-'; head -c 20971520 /dev/urandom; } >"$work/job.pdf"
lp -d "$queue" -t 'Quarterly  report.pdf' "$work/job.pdf" >/dev/null
for _ in $(seq 200); do
    lpq -P "$queue" 2>/dev/null | grep -q '^active' && break
    sleep 0.1
done
lpq -P "$queue" | grep -q '^active' || { echo "the job never became active" >&2; exit 1; }

calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %6s %12s %6s\n' "one try" tries "ms per try" found
read -r _ n ms found < <("$bin" "$queue" "$tries")
printf '%-34s %6s %12s %6s\n' "asked over IPP" "$n" "$ms" "$found"
read -r _ n ms found < <("$bin" "$queue/draft" "$tries")
printf '%-34s %6s %12s %6s\n' "IPP lists nothing, lpq fallback" "$n" "$ms" "$found"
start=$(date +%s.%N)
for _ in $(seq "$tries"); do lpq -P "$queue" >/dev/null; done
end=$(date +%s.%N)
printf '%-34s %6s %12s %6s\n' "lpq alone" "$tries" "$(calc "($end - $start) * 1000 / $tries")" -
printf 'load average after:  %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
