#!/usr/bin/env bash
# No job lost when the listener stops or dies: the programs installed into a
# fresh prefix, a private cupsd that runs the installed zr-pdf backend, the
# queue that zr-printer-setup makes, and five jobs printed with lp while the
# listener is paused, then stopped (SIGTERM) or killed (SIGKILL).
# Every job must arrive exactly once, whole, with its title. A stock socket
# queue pointed at the same listener must still complete its job.
#   delivery-end-to-end.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
export LC_ALL=C

source "$src/testing/e2e-enter.sh"
# The jobs are root's and their listener runs in root's home: a mount namespace of its own
# puts the test's home folder there.
e2eEnter "starting a private cupsd" "--net --mount" "$0" "$@"
e2eNeedTools lp lpstat lpadmin ps2pdf pdfinfo

source "$src/testing/e2e.sh" delivery
home="$tmp/home"
listenerPid=

failDetails() {
    echo "--- spool folder:"
    ls -la "$spool" 2>/dev/null || true
    echo "--- listener log:"
    tail -n 30 "$home/Library/Logs/Zerilon PDF/printer.log" 2>/dev/null || true
}

spool="$home/Library/Application Support/Zerilon PDF/PrintSpool"
portFile="$home/Library/Application Support/Zerilon PDF/printer-port"

mkdir -p "$home"
mount --bind "$home" "$(getent passwd root | cut -d: -f6)"
installAndStartCups
backend="$prefix/lib/cups/backend/zr-pdf"
[ "$(stat -c %a "$backend")" = 700 ] || fail "the backend's mode is $(stat -c %a "$backend"), not 700"
export ZR_APP_PATH=/bin/true
queue=Zerilon_PDF

startListener() {
    rm -f "$portFile"
    HOME="$home" "$prefix/bin/zr-print-listener" &
    listenerPid=$!
    listenerPids=("$listenerPid")
    waitFor 10 "port file from the listener" test -s "$portFile"
}

# Entries waiting in root's inbox (the jobs are root's).
inboxEntries() { find "$ZR_INBOX_ROOT/0" -maxdepth 1 -name '*.entry' 2>/dev/null | wc -l; }
hasEntries() { [ "$(inboxEntries)" -ge "$1" ]; }

# Titles of the spooled jobs, one a line, from their sidecars.
titles() {
    local f
    for f in "$spool"/*.json; do
        [ -e "$f" ] || continue
        # A sidecar has no final line end; grep -o gives each match its own line.
        grep -o '"title":"[^"]*"' "$f" | sed 's/^"title":"//; s/"$//'
    done | sort || true
}

pdfCount() {
    if [ -d "$spool" ]; then find "$spool" -maxdepth 1 -name '*.pdf' | wc -l; else echo 0; fi
}
hasPdfs() { [ "$(pdfCount)" -ge "$1" ]; }
queueEmpty() { [ -z "$(lpstat -o "$1")" ]; }

# Job documents of different sizes and page counts, so a mix-up shows.
for n in 1 2 3 4 5; do
    {
        echo '%!PS'
        echo '/Helvetica findfont 24 scalefont setfont'
        for p in $(seq "$n"); do
            echo "72 700 moveto (Job $n page $p) show"
            # Enough marks that a job takes the listener a moment to receive.
            for y in $(seq 60 4 640); do echo "72 $y moveto ($(printf 'x%.0s' $(seq 40)) $n.$p.$y) show"; done
            echo showpage
        done
    } >"$tmp/job$n.ps"
    ps2pdf "$tmp/job$n.ps" "$tmp/job$n.pdf"
done

startListener
HOME="$home" "$prefix/bin/zr-printer-setup" --quiet
device=$(lpstat -v "$queue" | sed 's/^device for [^:]*: //')
[[ $device == zr-pdf://localhost* ]] || fail "the queue's device is $device, not the zr-pdf backend"

# Prints five jobs titled "$1 1" … "$1 5" while the listener is paused
# (SIGSTOP), so that they wait in the inbox, stops it with signal $2 once the
# first has arrived there, starts it again, and checks that each job arrived
# exactly once and whole. The backend never waits for the listener: every job
# is committed to the inbox, and completed, while the listener cannot run.
roundWith() {
    local round=$1 signal=$2 before n
    before=$(pdfCount)
    kill -STOP "$listenerPid"
    for n in 1 2 3 4 5; do
        lp -d "$queue" -t "$round $n" "$tmp/job$n.pdf" >/dev/null
    done
    waitFor 60 "the first job of $round in the inbox" hasEntries 1
    kill "-$signal" "$listenerPid"
    kill -CONT "$listenerPid" 2>/dev/null || true
    local status=0
    wait "$listenerPid" || status=$?
    listenerPid=
    listenerPids=()
    if [ "$signal" = TERM ]; then
        [ "$status" = 0 ] || fail "$round: the listener ended with status $status after SIGTERM"
        grep -q '종료 신호(15)' "$home/Library/Logs/Zerilon PDF/printer.log" ||
            fail "$round: no stop line in the log"
    fi
    waitFor 60 "all five jobs of $round completed into the inbox" queueEmpty "$queue"
    local during
    during=$(pdfCount)
    startListener
    waitFor 120 "all five jobs of $round" hasPdfs $((before + 5))
    # Give a duplicate time to show up before counting.
    waitFor 60 "an empty print queue after $round" queueEmpty "$queue"
    sleep 1
    [ "$(pdfCount)" = $((before + 5)) ] ||
        fail "$round: $(($(pdfCount) - before)) jobs arrived, wanted 5: $(titles | tr '\n' ',')"
    for n in 1 2 3 4 5; do
        [ "$(titles | grep -cx "$round $n")" = 1 ] ||
            fail "$round: job \"$round $n\" arrived $(titles | grep -cx "$round $n") times"
    done
    local f pages want
    for f in "$spool"/*.pdf; do
        want=$(sed -n "s/.*\"title\":\"$round \([1-5]\)\".*/\1/p" "${f%.pdf}.json")
        [ -n "$want" ] || continue
        pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')
        [ "$pages" = "$want" ] || fail "$round: $(basename "$f") has ${pages:-no} pages, wanted $want"
    done
    echo "$round: $((during - before)) job(s) before the stop, all five arrived once"
}

echo "== the listener stopped with SIGTERM while jobs arrive"
roundWith stopped TERM
echo "== the listener killed with SIGKILL while jobs arrive"
roundWith killed KILL

echo "== a stock socket queue still completes its job"
# The print system's user delivers only a job that the listener's own queue
# says is this user's, so the listener now watches the stock queue.
kill "$listenerPid"
wait "$listenerPid" || true
export ZR_PRINT_QUEUE=Stock_Socket
startListener
port=$(cat "$portFile")
ppd="$prefix/share/zerilon-pdf/zerilon-pdf.ppd"
/usr/sbin/lpadmin -p Stock_Socket -E -v "socket://127.0.0.1:$port" -P "$ppd" 2>/dev/null ||
    fail "cannot add the socket queue"
before=$(pdfCount)
lp -d Stock_Socket -t "socket job" "$tmp/job2.pdf" >/dev/null
waitFor 60 "the socket queue's job" hasPdfs $((before + 1))
waitFor 60 "the socket job to complete" bash -c "lpstat -W completed -o Stock_Socket | grep -q Stock_Socket"
lpstat -p Stock_Socket | grep -q disabled && fail "the socket queue was stopped"
[ "$(pdfCount)" = $((before + 1)) ] || fail "the socket job arrived $(($(pdfCount) - before)) times"
echo PASS
