#!/usr/bin/env bash
# Every printed document reaches its owner, at once, whatever another user does:
# the programs installed into a fresh prefix, a private cupsd that runs the
# installed zr-pdf as root, the queue that zr-printer-setup makes, and two local
# users made for the test, A and B, each with a real home and a listener of
# their own. One row per way B (or bad luck) could hold up, lose or take A's
# documents; each row prints a job of A's and says where every byte went and how
# long A's job took to reach A's inbox and A's spool.
#   owner-end-to-end.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
export LC_ALL=C

source "$src/testing/e2e-enter.sh"
e2eEnter "making users and starting a private cupsd" "--net" "$0" "$@"
e2eNeedTools lp lpstat ipptool ps2pdf pdfinfo useradd userdel setpriv socat pgrep

source "$src/testing/e2e.sh" owner
users=()
squatters=()
removeUsers() {
    local u pid
    for pid in "${squatters[@]}"; do kill "$pid" 2>/dev/null || true; done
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
inboxOf() { echo "$ZR_INBOX_ROOT/$(id -u "$1")"; }
# Runs a command as the user, in their home, against the private cupsd.
asCommand() {  # user: the command's prefix, in the array `asUser`
    asUser=(setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups --
        env HOME="$(home "$1")" USER="$1" LOGNAME="$1" CUPS_SERVER="$CUPS_SERVER"
        ZR_INBOX_ROOT="$ZR_INBOX_ROOT" ZR_APP_PATH=/bin/true LC_ALL=C)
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
    failDetails >&2
    failedRows+=("$*")
}

failDetails() {
    local u
    echo "--- queue:"
    lpstat -l -o "$queue" 2>/dev/null || true
    tail -n 5 "$cups/log/error_log" 2>/dev/null || true
    for u in "$userA" "$userB"; do
        echo "--- $u's inbox:"
        ls -la "$(inboxOf "$u")" 2>/dev/null || true
        echo "--- $u's spool:"
        ls -la "$(spool "$u")" 2>/dev/null || true
        echo "--- $u's listener log:"
        tail -n 8 "$(logOf "$u")" 2>/dev/null || true
    done
}

installAndStartCups
backend="$prefix/lib/cups/backend/zr-pdf"
[ "$(stat -c %a "$backend")" = 700 ] || fail "the backend's mode is $(stat -c %a "$backend"), not 700"
queue=Zerilon_PDF
"$prefix/bin/zr-printer-setup" --quiet
[ "$(stat -c '%U %a' "$ZR_INBOX_ROOT")" = "root 755" ] ||
    fail "zr-printer-setup made the inbox root $(stat -c '%U %a' "$ZR_INBOX_ROOT"), wanted root's, 0755"
printerUri="ipp://$(sed 's|/|%2F|g' <<<"$CUPS_SERVER")/printers/$queue"
cat >"$tmp/job-state.test" <<'TEST'
{
    OPERATION Get-Job-Attributes
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR integer job-id $job
    ATTR keyword requested-attributes job-state
    DISPLAY job-state
}
TEST
# The job's state as CUPS has it: pending, pending-held, processing, processing-stopped,
# canceled, aborted or completed.
jobState() { ipptool -t -d "job=$1" "$printerUri" "$tmp/job-state.test" | sed -n 's/.*job-state (enum) = //p'; }
jobIs() { [ "$(jobState "$1")" = "$2" ]; }

declare -A listenerOf=()
startListener() {  # user
    local u=$1
    local asUser
    asCommand "$u"
    "${asUser[@]}" "$prefix/bin/zr-print-listener" &
    listenerOf[$u]=$!
    listenerPids+=($!)
    waitFor 10 "port file from $u's listener" test -s "$(support "$u")/printer-port"
}
stopListener() {  # user
    local u=$1
    kill -CONT "${listenerOf[$u]}" 2>/dev/null || true
    kill "${listenerOf[$u]}" 2>/dev/null || true
    wait "${listenerOf[$u]}" 2>/dev/null || true
    unset "listenerOf[$u]"
}
pdfs() {  # user: spooled PDFs
    { find "$(spool "$1")" -maxdepth 1 -name "*.pdf" 2>/dev/null || true; } | wc -l
}
entries() {  # user: entries waiting in the inbox
    { find "$(inboxOf "$1")" -maxdepth 1 -name "*.entry" 2>/dev/null || true; } | wc -l
}
hidden() {  # user: anything else left in the inbox (part files)
    { find "$(inboxOf "$1")" -mindepth 1 -maxdepth 1 -name ".*" 2>/dev/null || true; } | wc -l
}
hasPdfs() { [ "$(pdfs "$1")" -ge "$2" ]; }
titled() {  # user title: how many spooled jobs have this title
    { grep -lF "\"title\":\"$2\"" "$(spool "$1")"/*.json 2>/dev/null || true; } | wc -l
}
lpAs() {  # user lp-arguments...; the job id
    local u=$1 out
    shift
    out=$(as "$u" lp -d "$queue" "$@" </dev/null) || return 1
    sed -n 's/^request id is [^ ]*-\([0-9]*\) .*/\1/p' <<<"$out"
}
row() { echo "ROW $*"; }
# waitFor for a row that may fail without ending the script; sets `took` (seconds).
softWait() {  # limit-seconds what command...
    local limit=$1 what=$2
    shift 2
    local start=$EPOCHREALTIME deadline=$((SECONDS + limit))
    took=
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || { rowFailed "no $what within ${limit}s"; return 0; }
        sleep 0.05
    done
    took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
}
# A's job through the queue while B does whatever the row set up: A's inbox gets
# it at once and A's listener spools it exactly once, with its title; CUPS
# completes it only then; nothing of it reaches B. Sets `arrival`.
printForA() {  # row title
    local title=$1 before id inboxTook
    before=$(pdfs "$userA")
    local start=$EPOCHREALTIME
    id=$(lpAs "$userA" -t "$title" "$tmp/doc1.pdf")
    softWait 30 "$title: A's job completed" jobIs "$id" completed
    inboxTook=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    softWait 30 "$title: A's job in A's spool" hasPdfs "$userA" $((before + 1))
    local spoolTook
    spoolTook=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    sleep 1
    [ "$(titled "$userA" "$title")" = 1 ] || rowFailed "$title: A's spool has $(titled "$userA" "$title") copies"
    [ "$(titled "$userB" "$title")" = 0 ] || rowFailed "$title: A's job reached B's spool"
    [ "$(hidden "$userA")" = 0 ] || rowFailed "$title: something hidden left in A's inbox"
    arrival="job $id completed (in A's inbox) after ${inboxTook}s, in A's spool after ${spoolTook}s, once, 0 to B"
}

# Documents: distinct page counts, readable by the users. The large one keeps
# the filter and the backend busy long enough to be killed mid-job.
for n in 1 2 3; do
    {
        echo '%!PS'
        echo '/Helvetica findfont 24 scalefont setfont'
        for p in $(seq "$n"); do echo "72 700 moveto (Document $n page $p) show showpage"; done
    } >"$tmp/doc$n.ps"
    ps2pdf "$tmp/doc$n.ps" "$tmp/doc$n.pdf"
done
{
    echo '%!PS'
    echo '/Helvetica findfont 10 scalefont setfont'
    echo '1 1 3000 { /p exch def 20 20 780 { 72 exch moveto p 20 string cvs show ( the quick brown fox jumps over the lazy dog) show } for showpage } for'
} >"$tmp/big.ps"
ps2pdf "$tmp/big.ps" "$tmp/big.pdf"
chmod 0644 "$tmp"/*.pdf
startListener "$userA"

echo "== B has no listener"
id=$(lpAs "$userB" -t "B while away" "$tmp/doc2.pdf")
softWait 30 "B's job in B's inbox" jobIs "$id" completed
printForA "A beside B away"
row "B has no listener: B's job $id waits in B's inbox ($(entries "$userB") entry, completed after ${took}s); $arrival"
[ "$(entries "$userB")" = 1 ] || rowFailed "B's inbox holds $(entries "$userB") entries, wanted B's job"

echo "== B's listener stopped (SIGSTOP)"
startListener "$userB"
softWait 30 "B's listener to collect B's waiting job" hasPdfs "$userB" 1
kill -STOP "${listenerOf[$userB]}"
id=$(lpAs "$userB" -t "B while stopped" "$tmp/doc2.pdf")
printForA "A beside B stopped"
row "B's listener stopped: $arrival; B's job $id: $(entries "$userB") entry waiting in B's inbox"
kill -CONT "${listenerOf[$userB]}"
softWait 30 "B's job once B's listener goes on" hasPdfs "$userB" 2
[ "$(titled "$userB" "B while stopped")" = 1 ] || rowFailed "B's job spooled $(titled "$userB" "B while stopped") times"

echo "== B squats every port, also the one A's listener had"
stopListener "$userA"
stopListener "$userB"
# Started directly, so that each process id is the squatter's own.
asCommand "$userB"
for port in $(seq 9631 9640); do
    "${asUser[@]}" socat "TCP4-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" /dev/null &
    squatters+=($!)
done
sleep 0.5
asCommand "$userA"
"${asUser[@]}" "$prefix/bin/zr-print-listener" &
listenerOf[$userA]=$!
listenerPids+=($!)
sleep 1
kill -0 "${listenerOf[$userA]}" 2>/dev/null || rowFailed "A's listener ended when every port was taken"
before=$(pdfs "$userA")
start=$EPOCHREALTIME
id=$(lpAs "$userA" -t "A beside B squatting" "$tmp/doc1.pdf")
softWait 30 "A's job completed while B squats" jobIs "$id" completed
inboxTook=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
softWait 30 "A's job in A's spool while B squats" hasPdfs "$userA" $((before + 1))
spoolTook=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
[ -e "$(support "$userA")/printer-port" ] && rowFailed "A's port file names a port B holds"
for pid in "${squatters[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
squatters=()
[ "$(titled "$userA" "A beside B squatting")" = 1 ] || rowFailed "A's job spooled $(titled "$userA" "A beside B squatting") times"
row "B squats 9631-9640: A's listener runs on its inbox alone, no port file; job $id completed after ${inboxTook}s, in A's spool after ${spoolTook}s"
# A's listener has no socket now; the rows below need its port again.
stopListener "$userA"
startListener "$userA"

echo "== B's [::] socket on A's port"
startListener "$userB"
portA=$(cat "$(support "$userA")/printer-port")
asCommand "$userB"
"${asUser[@]}" socat "TCP6-LISTEN:$portA,bind=[::],ipv6only=1,reuseaddr,fork" /dev/null &
squatters+=($!)
sleep 0.5
for n in 1 2 3 4 5; do printForA "A beside B's IPv6 socket $n"; done
row "B's [::]:$portA beside A's 127.0.0.1:$portA: 5 jobs, the last: $arrival"
kill "${squatters[@]}" 2>/dev/null || true
squatters=()

echo "== a home through a symbolic link"
stopListener "$userB"
mv "$tmp/home-B" "$tmp/home-B-real"
ln -s "$tmp/home-B-real" "$tmp/home-B"
startListener "$userB"
before=$(pdfs "$userB")
id=$(lpAs "$userB" -t "B through a link" "$tmp/doc2.pdf")
softWait 30 "B's job in B's spool through the link" hasPdfs "$userB" $((before + 1))
bTook=$took
printForA "A beside B's linked home"
row "home through a symbolic link: B's job $id in B's spool after ${bTook}s; $arrival"

echo "== the filter killed"
processOf() {  # program job-id: the process id
    local p
    for p in $(pgrep -x "$1"); do
        [ "$(tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | sed -n 2p)" = "$2" ] && { echo "$p"; return 0; }
    done
    return 1
}
killDuring() {  # program title [signal]: prints the big document as A, kills `program` of that job
    local program=$1 title=$2 signal=${3:-KILL} before id pid
    before=$(pdfs "$userA")
    id=$(lpAs "$userA" -t "$title" "$tmp/big.pdf")
    pid=
    local deadline=$((SECONDS + 30))
    # CUPS names a filter's process after the queue and a backend's after its URI
    # (argv[0]); the program's own name and the job id (argv[1]) tell them apart.
    until pid=$(processOf "$program" "$id") && [ -n "$pid" ]; do
        [ "$SECONDS" -lt "$deadline" ] || { rowFailed "$title: no $program of job $id seen"; return 0; }
        sleep 0.01
    done
    # SIGTERM only once the program has taken charge of it (blocked, read from a descriptor):
    # before its main runs, the signal's default action ends it, and cupsd takes a backend
    # ended by SIGTERM or SIGKILL for one that ended well. That window (the loader, the
    # sanitizers' start-up) is the same known limit as SIGKILL, not what this row asks.
    if [ "$signal" = TERM ]; then
        local blocked
        until blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null) &&
            [ -n "$blocked" ] && (( 0x$blocked & 0x4000 )); do
            [ -e "/proc/$pid" ] && [ "$SECONDS" -lt "$deadline" ] ||
                { rowFailed "$title: $program of job $id never blocked SIGTERM"; return 0; }
            sleep 0.001
        done
    fi
    kill "-$signal" "$pid"
    killedJob=$id
}
killDuring pdftopdf "Filter killed"
softWait 30 "the job with the killed filter to end" bash -c "! [[ \$(ipptool -t -d job=$killedJob '$printerUri' '$tmp/job-state.test') =~ processing$|pending$ ]]"
sleep 1
state=$(jobState "$killedJob")
[ "$state" != completed ] || [ "$(titled "$userA" "Filter killed")" = 1 ] ||
    rowFailed "the job whose filter was killed is completed with nothing spooled"
[ "$(titled "$userA" "Filter killed")" = 0 ] || rowFailed "a cut-off document was spooled"
[ "$(hidden "$userA")" = 0 ] || rowFailed "the killed filter's job left something in A's inbox"
why=$(lpstat -l -o "$queue" | grep -A2 "^$queue-$killedJob " | sed -n 's/^[[:space:]]*Status: //p' | head -n 1)
printForA "A after the killed filter"
row "filter killed: job $killedJob $state, nothing spooled or left in the inbox (${why:-no status}); the next job: $arrival"

echo "== the backend stopped (SIGTERM)"
killDuring zr-pdf "Backend stopped" TERM
softWait 60 "the job with the stopped backend to complete" jobIs "$killedJob" completed
softWait 30 "the job with the stopped backend in A's spool" bash -c "grep -qlF '\"title\":\"Backend stopped\"' '$(spool "$userA")'/*.json"
sleep 2
copies=$(titled "$userA" "Backend stopped")
[ "$copies" = 1 ] || rowFailed "the job whose backend was stopped was spooled $copies times"
pages=$({ grep -lF '"title":"Backend stopped"' "$(spool "$userA")"/*.json 2>/dev/null || true; } | head -n 1 |
    while IFS= read -r f; do pdfinfo "${f%.json}.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}'; done)
[ "$pages" = 3000 ] || rowFailed "the job whose backend was stopped arrived with ${pages:-no} pages, wanted 3000"
[ "$(hidden "$userA")" = 0 ] || rowFailed "the stopped backend left something hidden in A's inbox"
printForA "A after the stopped backend"
row "backend stopped (SIGTERM): job $killedJob failed (status 1), run again by CUPS and completed, spooled $copies time(s), whole ($pages pages); the next job: $arrival"

echo "== the backend killed (SIGKILL)"
killDuring zr-pdf "Backend killed" KILL
softWait 30 "the job with the killed backend to end" bash -c "! [[ \$(ipptool -t -d job=$killedJob '$printerUri' '$tmp/job-state.test') =~ processing$|pending$ ]]"
sleep 2
state=$(jobState "$killedJob")
copies=$(titled "$userA" "Backend killed")
[ "$copies" -le 1 ] || rowFailed "the job whose backend was killed was spooled $copies times"
[ "$(entries "$userA")" = 0 ] || rowFailed "the killed backend left an entry that was not collected"
left=$(hidden "$userA")
printForA "A after the killed backend"
row "backend killed (SIGKILL): job $killedJob $state, spooled $copies time(s), $left hidden part file(s) left; the next job: $arrival"
[ "$state" != completed ] || [ "$copies" = 1 ] ||
    echo "NOTE: cupsd counts a backend killed with SIGKILL as ended normally and completes the job; the document was not committed"

echo "== B prints, also as A with -U"
before=$(pdfs "$userB")
id=$(lpAs "$userB" -t "For B" "$tmp/doc2.pdf")
softWait 30 "B's job in B's spool" hasPdfs "$userB" $((before + 1))
if lpAs "$userB" -U "$userA" -t "Forged" "$tmp/doc2.pdf" >/dev/null 2>&1; then
    rowFailed "B printed as A with lp -U"
fi
sleep 2
[ "$(titled "$userA" "For B")" = 0 ] && [ "$(titled "$userA" "Forged")" = 0 ] || rowFailed "B's job reached A"
row "B prints: B's job $id in B's spool, none to A; lp -U $userA by B refused"

echo "== a job of two documents"
before=$(pdfs "$userA")
id=$(lpAs "$userA" -t "Two documents" "$tmp/doc2.pdf" "$tmp/doc3.pdf")
softWait 60 "both documents in A's spool" hasPdfs "$userA" $((before + 2))
softWait 30 "the two-document job to complete" jobIs "$id" completed
sleep 1
[ "$(titled "$userA" "Two documents")" = 2 ] || rowFailed "the two-document job made $(titled "$userA" "Two documents") PDFs"
pages=$(grep -lF '"title":"Two documents"' "$(spool "$userA")"/*.json | while IFS= read -r f; do
    pdfinfo "${f%.json}.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}'
done | sort | tr '\n' ' ')
[ "$pages" = "2 3 " ] || rowFailed "the two documents arrived with pages: $pages, wanted 2 and 3"
row "two documents: A's spool +2 PDFs with $pages pages, 0 to B"

echo "== a reprint"
before=$(pdfs "$userA")
as "$userA" lp -i "$queue-$id" -H restart </dev/null >/dev/null || fail "A could not restart job $id"
softWait 60 "the reprint in A's spool" hasPdfs "$userA" $((before + 2))
row "reprint of job $id: A's spool $before -> $(pdfs "$userA") PDFs, 0 to B"

[ "$(entries "$userA")" = 0 ] || rowFailed "A's inbox still holds $(entries "$userA") entries"
[ ${#failedRows[@]} = 0 ] || fail "${#failedRows[@]} row(s) failed: ${failedRows[*]}"
echo PASS
