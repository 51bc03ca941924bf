#!/usr/bin/env bash
# Receiving a 256 MiB and a 512 MiB job ("%PDF-" and random bytes) over
# loopback: zr-print-listener from connect to the committed ".pdf" (streamed to
# disk and flushed), beside a plain receiver (socat writing the same bytes to a
# file) and the same receiver plus a flush to disk, in the same run, and the
# listener's peak resident memory. The job-name lookups (lpq runs and their
# fixed pauses) are timed apart and taken out of the listener's data path.
#
#   bench/listener.sh [path/to/zr-print-listener] [rounds]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$repo/build/listener/zr-print-listener}
rounds=${2:-3}
[ -x "$bin" ] || { echo "no listener at $bin (build it first)" >&2; exit 1; }
command -v socat >/dev/null || { echo "socat is missing (Debian package socat)" >&2; exit 1; }

work=$(mktemp -d /var/tmp/zr-bench-XXXXXX)
listener_pid=
cleanup() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null && wait "$listener_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
elapsed() { calc "$2 - $1"; }
# Waits until something listens on 127.0.0.1:$1 (state 0A in /proc/net/tcp).
wait_listening() {
    local hex
    hex=$(printf '0100007F:%04X' "$1")
    for _ in $(seq 1000); do
        awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp && return
        sleep 0.005
    done
    echo "nothing listens on port $1" >&2
    exit 1
}

export HOME=$work/home CUPS_SERVER=$work/no-cups.sock ZR_APP_PATH=/bin/true
unset ZR_PRINT_QUEUE ZR_IDLE_TIMEOUT_MS
mkdir -p "$HOME"
spool="$HOME/Library/Application Support/Zerilon PDF/PrintSpool"
log="$HOME/Library/Logs/Zerilon PDF/printer.log"

# The fixed part of a job without a name: five lpq runs and three 0.15 s pauses.
t0=$(now)
for _ in 1 2 3 4 5; do /usr/bin/lpq -P Zerilon_PDF >/dev/null 2>&1 || true; done
lookups=$(calc "$(elapsed "$t0" "$(now)") + 0.45")

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {
    local size_mib=$1
    job=$work/job.pdf
    { printf '%%PDF-'; head -c $((size_mib * 1048576 - 5)) /dev/urandom; } >"$job"
    job_bytes=$(stat -c %s "$job")
    local listener_times=() plain_times=() synced_times=() peaks=()
    # Round 0 warms the page cache and memory up and is not counted: on a fresh
    # virtual machine the first touch of memory is several times slower.
    for round in $(seq 0 "$rounds"); do
        # Plain receiver, then the same with the file flushed to disk.
        for mode in plain synced; do
            port=29631
            out=$work/plain.out
            rm -f "$out"
            socat -u "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "CREATE:$out" &
            rx=$!
            wait_listening "$port"
            t0=$(now)
            socat -u "FILE:$job" "TCP:127.0.0.1:$port"
            wait "$rx"
            [ $mode = synced ] && sync "$out"
            t=$(elapsed "$t0" "$(now)")
            if [ "$round" -gt 0 ]; then
                [ $mode = plain ] && plain_times+=("$t") || synced_times+=("$t")
            fi
            cmp -s "$job" "$out" || { echo "plain receiver lost bytes" >&2; exit 1; }
        done

        # The listener, fresh each round so that its peak memory is this job's.
        rm -rf "$HOME/Library"
        "$bin" </dev/null >/dev/null 2>&1 &
        listener_pid=$!
        for _ in $(seq 500); do grep -q '수신 시작' "$log" 2>/dev/null && break; sleep 0.01; done
        port=$(grep -o '127.0.0.1:[0-9]*' "$log" | tail -1 | cut -d: -f2)
        t0=$(now)
        socat -u "FILE:$job" "TCP:127.0.0.1:$port"
        while ! compgen -G "$spool/*.pdf" >/dev/null; do sleep 0.005; done
        t=$(elapsed "$t0" "$(now)")
        if [ "$round" -gt 0 ]; then
            listener_times+=("$t")
            peaks+=("$(awk '/VmHWM/ {print $2}' "/proc/$listener_pid/status")")
        fi
        cmp -s "$job" "$spool"/*.pdf || { echo "listener spooled different bytes" >&2; exit 1; }
        kill "$listener_pid"
        wait "$listener_pid" 2>/dev/null || true
        listener_pid=
    done

    l=$(median "${listener_times[@]}")
    p=$(median "${plain_times[@]}")
    s=$(median "${synced_times[@]}")
    data=$(calc "$l - $lookups")
    peak_kib=$(median "${peaks[@]}")
    peak_mib=$(calc "$peak_kib / 1024")

    printf '\njob: %d bytes (%d MiB), %d rounds, medians; load average: %s\n' \
        "$job_bytes" "$size_mib" "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-44s %10s\n' "measure" "value"
    printf '%-44s %9.2fs\n' "plain receiver (socat to file)" "$p"
    printf '%-44s %9.2fs\n' "plain receiver + fsync" "$s"
    printf '%-44s %9.2fs\n' "listener, connect to committed .pdf" "$l"
    printf '%-44s %9.2fs\n' "  of which name lookups (5 lpq + 0.45 s)" "$lookups"
    printf '%-44s %9.2fs\n' "  data path (without lookups)" "$data"
    printf '%-44s %9.2fx\n' "data path / plain receiver" "$(calc "$data / $p")"
    printf '%-44s %9.2fx\n' "data path / plain + fsync (target <= 1.0)" "$(calc "$data / $s")"
    printf '%-44s %8.1fMiB\n' "listener peak resident memory (target < 32)" "$peak_mib"
}

measure 256
measure 512
