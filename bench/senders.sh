#!/usr/bin/env bash
# How many TCP senders of the listener's own user get their job spooled, by how soon they
# close: senders that connect, send a whole 4 KB PDF and close at once (with the listener idle,
# and while it has a job in hand), senders that do the same 5 ms after connecting, and senders
# that wait for the listener to close, as CUPS's socket backend does. The listener names a sender by its socket's owner, which the kernel
# forgets once the sender has closed it. Root only (a network namespace of its own).
#
#   bench/senders.sh [path/to/zr-print-listener] [senders]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$repo/build/listener/zr-print-listener}
count=${2:-20}
[ -x "$bin" ] || { echo "no listener at $bin (build it first)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (unshare -n)" >&2; exit 1; }
work=$(mktemp -d /var/tmp/zr-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

cat >"$work/send.py" <<'PY'
import socket, sys, threading, time
port, n, mode = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
job = b"%PDF-1.7\n" + b"x" * 4000

# The job in hand: its sender takes 2 s over it.
def busy_job():
    busy = socket.socket(); busy.connect(("127.0.0.1", port))
    busy.sendall(b"%PDF-1.7\n" + b"y" * 1000); time.sleep(2)
    busy.sendall(b"y" * 200000); busy.shutdown(socket.SHUT_WR)
    while busy.recv(64): pass

busy = None
if mode != "idle":
    busy = threading.Thread(target=busy_job); busy.start(); time.sleep(0.05)
for _ in range(n):
    s = socket.socket(); s.connect(("127.0.0.1", port))
    if mode == "soon":
        time.sleep(0.005)
    s.sendall(job)
    if mode == "waits":
        s.shutdown(socket.SHUT_WR)
        while s.recv(64): pass
    s.close()
    time.sleep(0.02)
if busy:
    busy.join()
PY

# One run: the PDFs spooled from the senders (the busy job not counted).
run() {
    local mode=$1 home="$work/$1"
    mkdir -p "$home"
    unshare -n bash -c '
        ip link set lo up
        HOME="$1" ZR_INBOX_ROOT="$1/none" CUPS_SERVER="$1/none.sock" "$2" & listener=$!
        sleep 0.5
        /usr/bin/python3 "$3" 9631 "$4" "$5"
        log="$1/Library/Logs/Zerilon PDF/printer.log"; last=
        while :; do sleep 2; now=$(stat -c %s "$log"); [ "$now" = "$last" ] && break; last=$now; done
        kill $listener; wait $listener || true' _ "$home" "$bin" "$work/send.py" "$count" "$mode"
    local n
    n=$(find "$home/Library/Application Support/Zerilon PDF/PrintSpool" -name '*.pdf' 2>/dev/null |
        wc -l)
    [ "$mode" = idle ] || n=$((n - 1))
    [ "$n" -ge 0 ] || n=0
    echo "$n"
}

printf '| sender | listener | spooled of %s |\n|---|---|---|\n' "$count"
printf '| closes at once | idle | %s |\n' "$(run idle)"
printf '| closes at once | a job in hand | %s |\n' "$(run busy)"
printf '| closes 5 ms after connecting | a job in hand | %s |\n' "$(run soon)"
printf '| waits for the close | a job in hand | %s |\n' "$(run waits)"
