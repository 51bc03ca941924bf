#!/usr/bin/env bash
# Every printed document reaches its owner, and no one else: the programs
# installed into a fresh prefix, a private cupsd that runs the installed zr-pdf
# as root, the queue that zr-printer-setup makes, and two local users made for
# the test, each with a real home and a real listener of their own. One row per
# way a document could go astray; each says where every byte went.
#   owner-end-to-end.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
export LC_ALL=C

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: making users and starting a private cupsd needs root"
    exit 77
fi
# Fixed ports: a network namespace of its own keeps other tests' listeners out.
if [ -z "${ZR_E2E_PRIVATE_NET:-}" ] && unshare --net true 2>/dev/null && command -v ip >/dev/null; then
    exec unshare --net env ZR_E2E_PRIVATE_NET=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
[ "${ZR_E2E_PRIVATE_NET:-0}" = 1 ] || { echo "SKIP: no private network namespace"; exit 77; }
for tool in lp lpstat ps2pdf pdfinfo useradd userdel setpriv prlimit; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

source "$src/testing/e2e.sh" owner
users=()
removeUsers() {
    local u
    for u in "${users[@]}"; do userdel "$u" 2>/dev/null || true; done
}
trap 'e2eCleanup; removeUsers' EXIT

# Two users with homes inside the test's folder; names unique to this run.
makeUser() {  # variable-name
    local name="zrown$1$$"
    /usr/sbin/useradd -M -d "$tmp/home-$1" -s /usr/sbin/nologin "$name"
    users+=("$name")
    mkdir -p "$tmp/home-$1"
    chown "$name:" "$tmp/home-$1"
    chmod 0700 "$tmp/home-$1"
    printf -v "user$1" %s "$name"
}
makeUser A
makeUser B
home() { getent passwd "$1" | cut -d: -f6; }
support() { echo "$(home "$1")/Library/Application Support/Zerilon PDF"; }
spool() { echo "$(support "$1")/PrintSpool"; }
logOf() { echo "$(home "$1")/Library/Logs/Zerilon PDF/printer.log"; }
# Runs a command as the user, in their home, against the private cupsd.
asCommand() {  # user: the command's prefix, in the array `asUser`
    asUser=(setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups --
        env HOME="$(home "$1")" USER="$1" LOGNAME="$1" CUPS_SERVER="$CUPS_SERVER"
        ZR_APP_PATH=/bin/true LC_ALL=C)
}
as() {  # user command...
    local asUser
    asCommand "$1"
    shift
    "${asUser[@]}" "$@"
}
# A row whose check fails is reported and the next row still runs; the script
# fails at the end.
failedRows=()
rowFailed() {
    echo "ROW FAILED: $*" >&2
    failedRows+=("$*")
}

failDetails() {
    local u
    echo "--- queue:"
    lpstat -l -o "$queue" 2>/dev/null || true
    for u in "$userA" "$userB"; do
        echo "--- $u's spool:"
        ls -la "$(spool "$u")" 2>/dev/null || true
        echo "--- $u's listener log:"
        tail -n 20 "$(logOf "$u")" 2>/dev/null || true
    done
}

installAndStartCups
backend="$prefix/lib/cups/backend/zr-pdf"
[ "$(stat -c %a "$backend")" = 700 ] || fail "the backend's mode is $(stat -c %a "$backend"), not 700"
queue=Zerilon_PDF
"$prefix/bin/zr-printer-setup" --quiet

declare -A listenerOf=()
startListener() {  # user [expected port]
    local u=$1
    rm -f "$(support "$u")/printer-port"
    local asUser
    asCommand "$u"
    # Started directly, so that its process id is the listener's own.
    "${asUser[@]}" "$prefix/bin/zr-print-listener" &
    listenerOf[$u]=$!
    listenerPids+=($!)
    waitFor 10 "port file from $u's listener" test -s "$(support "$u")/printer-port"
}
stopListener() {  # user
    local u=$1
    kill "${listenerOf[$u]}"
    wait "${listenerOf[$u]}" 2>/dev/null || true
    unset "listenerOf[$u]"
}
portOf() { cat "$(support "$1")/printer-port"; }
pdfs() {  # user: spooled PDFs
    find "$(spool "$1")" -maxdepth 1 -name '*.pdf' 2>/dev/null | wc -l
}
hasPdfs() { [ "$(pdfs "$1")" -ge "$2" ]; }
jobState() { lpstat -l -o "$queue" | grep -A3 "^$queue-$1 " || true; }
jobDone() { lpstat -W completed -o "$queue" | grep -q "^$queue-$1 "; }
jobWaitsWith() {  # id text
    jobState "$1" | grep -qF "$2"
}
lpAs() {  # user lp-arguments...; the job id
    local u=$1 out
    shift
    out=$(as "$u" lp -d "$queue" "$@" </dev/null) || return 1
    sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p' <<<"$out"
}
row() { echo "ROW $*"; }
# Waits until the user's listener has logged nothing new for 3 s (at most 90 s),
# so that no connection still queued for it counts in the next row.
settle() {  # user
    local last=-1 now quiet=0 deadline=$((SECONDS + 90))
    while [ "$quiet" -lt 15 ] && [ "$SECONDS" -lt "$deadline" ]; do
        now=$(wc -l <"$(logOf "$1")" 2>/dev/null || echo 0)
        if [ "$now" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
        last=$now
        sleep 0.2
    done
}
# waitFor for a row that may fail without ending the script.
softWait() {  # limit-seconds what command...
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || { rowFailed "no $what within ${limit}s"; return 0; }
        sleep 0.2
    done
}

# Documents: distinct page counts, readable by the users.
for n in 1 2 3; do
    {
        echo '%!PS'
        echo '/Helvetica findfont 24 scalefont setfont'
        for p in $(seq "$n"); do echo "72 700 moveto (Document $n page $p) show showpage"; done
    } >"$tmp/doc$n.ps"
    ps2pdf "$tmp/doc$n.ps" "$tmp/doc$n.pdf"
    chmod 0644 "$tmp/doc$n.pdf"
done

echo "== another user holds the port"
# A listener of A's that died left its port file; B's listener now holds that port.
mkdir -p "$(support "$userA")"
chown -R "$userA:" "$(home "$userA")/Library"
as "$userA" bash -c "printf 9631 >'$(support "$userA")/printer-port'"
startListener "$userB"
[ "$(portOf "$userB")" = 9631 ] || fail "B's listener took port $(portOf "$userB"), not 9631"
id=$(lpAs "$userA" -t "For A only" "$tmp/doc1.pdf")
waitFor 30 "the job to say why it waits" jobWaitsWith "$id" "is held by another user (uid $(id -u "$userB")); nothing was sent"
why=$(jobState "$id" | grep -F 'nothing was sent' | sed 's/^[[:space:]]*//')
[ "$(pdfs "$userB")" = 0 ] || fail "A's job reached B's spool"
startListener "$userA"
waitFor 60 "A's job in A's spool" hasPdfs "$userA" 1
waitFor 30 "A's job to complete" jobDone "$id"
[ "$(pdfs "$userB")" = 0 ] || fail "A's job reached B's spool"
row "another user holds the port: job $id waited ($why), 0 bytes to B, 1 PDF in A's spool on port $(portOf "$userA")"

echo "== another user prints to the queue, also as A with -U"
id=$(lpAs "$userB" -t "For B" "$tmp/doc2.pdf")
waitFor 60 "B's job in B's spool" hasPdfs "$userB" 1
waitFor 30 "B's job to complete" jobDone "$id"
[ "$(pdfs "$userA")" = 1 ] || fail "B's job reached A's spool"
jobsBefore=$(lpstat -W all -o "$queue" | wc -l)
if lpAs "$userB" -U "$userA" -t "Forged" "$tmp/doc2.pdf" >/dev/null 2>&1; then
    fail "B printed as A with lp -U"
fi
if lp -d "$queue" -U "$userA" -t "Forged by root" "$tmp/doc2.pdf" </dev/null >/dev/null 2>&1; then
    rootForges=yes
else
    rootForges=no
fi
sleep 2
[ "$(pdfs "$userA")" = 1 ] || fail "a forged job reached A's spool"
row "another user prints: B's job went to B's spool (1 PDF), none to A; lp -U $userA by B refused, no job; by root: accepted=$rootForges; jobs in the queue's history $jobsBefore -> $(lpstat -W all -o "$queue" | wc -l)"

echo "== senders of another user that close at once while the listener is busy"
portA=$(portOf "$userA")
before=$(pdfs "$userA")
# A's own slow sender keeps the listener busy with one real job.
as "$userA" bash -c "exec 3<>/dev/tcp/127.0.0.1/$portA; printf '%%PDF-1.4 slow job of A\n' >&3; sleep 4; printf 'end\n' >&3; exec 3>&-" &
slow=$!
sleep 0.5
as "$userB" bash -c "for i in \$(seq 25); do printf '%%PDF-1.4 from B %d\n' \$i >/dev/tcp/127.0.0.1/$portA || true; done"
wait "$slow" || true
settle "$userA"
got=$(($(pdfs "$userA") - before))
fromB=$({ grep -l 'from B' "$(spool "$userA")"/*.pdf 2>/dev/null || true; } | wc -l)
row "closing senders: 25 connections of B while A's listener was busy: $fromB spooled in A's spool, $got PDFs new in A's spool (A's slow job)"
[ "$fromB" = 0 ] || rowFailed "$fromB of B's connections were spooled for A"
[ "$got" = 1 ] || rowFailed "$got new PDFs in A's spool, wanted A's own slow job only"

echo "== CUPS's job history wiped, then a document of the same size"
before=$(pdfs "$userA")
bash "$src/testing/cupsd.sh" stop "$cups"
rm -rf "$cups/spool" "$cups/cache/job.cache"
ZR_CUPS_SERVERBIN="$tmp/serverbin" bash "$src/testing/cupsd.sh" start "$cups"
id=$(lpAs "$userA" -t "For A only" "$tmp/doc1.pdf")
[ "$id" = 1 ] || echo "note: the first job after the wipe has id $id, not 1"
softWait 60 "the job after the wipe in A's spool" hasPdfs "$userA" $((before + 1))
softWait 30 "the job after the wipe to complete" jobDone "$id"
sizes=$(stat -c %s "$(spool "$userA")"/*.pdf | sort | uniq -c | sort -rn | head -n 1)
row "history wiped: job $id (same id and document as the first) spooled, A's spool $before -> $(pdfs "$userA") PDFs; most common size: $sizes"

echo "== a reprint"
before=$(pdfs "$userA")
as "$userA" lp -i "$queue-$id" -H restart </dev/null >/dev/null || fail "A could not restart job $id"
softWait 60 "the reprint in A's spool" hasPdfs "$userA" $((before + 1))
row "reprint of job $id: A's spool $before -> $(pdfs "$userA") PDFs, 0 to B ($(pdfs "$userB") as before)"

echo "== a job of two documents"
before=$(pdfs "$userA")
id=$(lpAs "$userA" -t "Two documents" "$tmp/doc2.pdf" "$tmp/doc3.pdf")
waitFor 60 "both documents in A's spool" hasPdfs "$userA" $((before + 2))
waitFor 30 "the two-document job to complete" jobDone "$id"
sleep 1
[ "$(pdfs "$userA")" = $((before + 2)) ] || fail "the two-document job made $(($(pdfs "$userA") - before)) PDFs"
pages=$(ls -t "$(spool "$userA")"/*.pdf | head -n 2 | while IFS= read -r f; do
    pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}'
done | sort | tr '\n' ' ')
[ "$pages" = "2 3 " ] || fail "the two documents arrived with pages: $pages, wanted 2 and 3"
row "two documents: A's spool +2 PDFs with $pages pages, 0 to B"

echo "== the listener cannot look up who is connecting"
before=$(pdfs "$userA")
pid=${listenerOf[$userA]}
# The limit bounds descriptor numbers, and a new descriptor takes the lowest
# free one: with the lowest free number as the last one allowed, the accepted
# connection takes it and the lookup gets none. The user lowers and raises the
# soft limit of the user's own listener.
fds=$(find "/proc/$pid/fd" -mindepth 1 -printf '%f\n' | sort -n)
free=0
while grep -qx "$free" <<<"$fds"; do free=$((free + 1)); done
as "$userA" prlimit --pid "$pid" --nofile=$((free + 1)):
id=$(lpAs "$userA" -t "Lookup fails" "$tmp/doc1.pdf")
sleep 8
during=$(($(pdfs "$userA") - before))
if jobDone "$id"; then state=completed; else state=waiting; fi
as "$userA" prlimit --pid "$pid" --nofile=1024:
row "owner lookup failing: job $id $state while the lookup failed, A's spool +$during"
[ "$state" = waiting ] || rowFailed "the job completed while its owner could not be confirmed"
softWait 90 "the job once the lookup works again" hasPdfs "$userA" $((before + 1))
softWait 30 "the job to complete" jobDone "$id"
row "owner lookup failing: delivered once the lookup worked again, A's spool +$(($(pdfs "$userA") - before)), B's spool $(pdfs "$userB")"
[ "$(pdfs "$userB")" = 1 ] || fail "B's spool holds $(pdfs "$userB") PDFs, wanted B's own one"
[ ${#failedRows[@]} = 0 ] || fail "${#failedRows[@]} row(s) failed: ${failedRows[*]}"
echo PASS
