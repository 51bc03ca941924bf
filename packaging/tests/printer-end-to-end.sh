#!/usr/bin/env bash
# The virtual printer as a user gets it: the programs installed into a fresh
# prefix, a private cupsd, the installed listener and zr-printer-setup, and
# real jobs sent with lp.
#   printer-end-to-end.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2

source "$src/testing/e2e-enter.sh"
# The jobs are root's and their listener runs in root's home: a mount namespace of its own
# puts the test's home folder there.
e2eEnter "starting a private cupsd" "--net --mount" "$0" "$@"
e2eNeedTools lp lpstat ipptool pdftoppm pdfinfo tesseract ps2pdf localedef
# Every tool whose words this script reads answers in English; zr-printer-setup
# itself also runs in German and Japanese sessions below (inLocale).
export LC_ALL=C

source "$src/testing/e2e.sh" printer

supportDir() { echo "$1/Library/Application Support/Zerilon PDF"; }
spoolDir() { echo "$(supportDir "$1")/PrintSpool"; }
pdfCount() {
    local n
    n=$(find "$(spoolDir "$1")" -maxdepth 1 -name '*.pdf' 2>/dev/null | wc -l)
    [ "$n" -ge "$2" ]
}
newestPdf() { ls -t "$(spoolDir "$1")"/*.pdf | head -n 1; }

# A user's session in another language: the locale is made here (localedef,
# from the locales package) into a folder of the test's own, not the system's.
locales=("de_DE.UTF-8" "ja_JP.UTF-8")
mkdir -p "$tmp/locale"
for loc in "${locales[@]}"; do
    localedef -i "${loc%.UTF-8}" -f UTF-8 "$tmp/locale/$loc" 2>/dev/null ||
        [ -e "$tmp/locale/$loc/LC_CTYPE" ] || fail "localedef could not make $loc"
done
inLocale() {  # locale command...
    local loc=$1
    shift
    env -u LC_ALL LOCPATH="$tmp/locale" LANG="$loc" LANGUAGE= "$@"
}

installAndStartCups
export ZR_APP_PATH=/bin/true
queue=Zerilon_PDF
setup="$prefix/bin/zr-printer-setup"

# Starts the installed listener for the home folder $1 and sets `port` to the
# port it publishes.
startListener() {
    local home=$1 portFile
    portFile="$(supportDir "$home")/printer-port"
    mkdir -p "$home"
    rm -f "$portFile"  # left by a listener that was killed
    HOME="$home" "$prefix/bin/zr-print-listener" &
    listenerPids+=($!)
    waitFor 10 "port file from the listener in $home" test -s "$portFile"
    port=$(cat "$portFile")
}

stopListener() {  # pid
    kill "$1"
    wait "$1" 2>/dev/null || true
}

deviceUri() { lpstat -v "$queue" | sed 's/^device for [^:]*: //'; }

homeA="$tmp/home-a"
homeB="$tmp/home-b"
mkdir -p "$homeA"
mount --bind "$homeA" "$(getent passwd root | cut -d: -f6)"

echo "== errors before anything is set up"
cases=(
    # status  message part            environment
    "3|not running|CUPS_SERVER=$tmp/no-such.sock"
    "2|cannot name a CUPS queue|ZR_PRINT_QUEUE=Office Printer"
    "2|cannot name a CUPS queue|ZR_PRINT_QUEUE="
)
for c in "${cases[@]}"; do
    IFS='|' read -r want msg assign <<<"$c"
    set +e
    err=$(env "$assign" "$setup" 2>&1 >/dev/null)
    got=$?
    set -e
    [ "$got" = "$want" ] || fail "[$assign] status $got, wanted $want ($err)"
    [[ $err == *"$msg"* ]] || fail "[$assign] message \"$err\" lacks \"$msg\""
done
for loc in "${locales[@]}"; do
    # The row proves something only if CUPS really speaks that language.
    answer=$(inLocale "$loc" lpstat -r 2>&1 || true)
    [ "$answer" != "scheduler is running" ] || fail "lpstat answered in English under $loc"
    set +e
    err=$(inLocale "$loc" env CUPS_SERVER="$tmp/no-such.sock" "$setup" 2>&1 >/dev/null)
    got=$?
    set -e
    [ "$got" = 3 ] || fail "[$loc] a scheduler that is not there gave status $got, wanted 3 ($err)"
done
lpstat -v "$queue" >/dev/null 2>&1 && fail "a failed setup left a queue behind"

echo "== setup creates one queue, and running it again keeps one"
startListener "$homeA"
pidA=${listenerPids[-1]}
# Created in a German session, updated in a Japanese one.
for loc in "${locales[@]}"; do
    out=$(inLocale "$loc" env HOME="$homeA" "$setup" 2>&1) || fail "[$loc] setup failed: $out"
done
[ "$(lpstat -v | grep -c "^device for $queue:")" = 1 ] || fail "not exactly one queue: $(lpstat -v)"
[[ $(deviceUri) == "zr-pdf://localhost" ]] || fail "device $(deviceUri), wanted zr-pdf://localhost"
[ "$(stat -c '%U %a' "$ZR_INBOX_ROOT")" = "root 755" ] || fail "inbox root $(stat -c '%U %a' "$ZR_INBOX_ROOT")"
lpstat -p "$queue" | grep -q disabled && fail "queue left disabled: $(lpstat -p "$queue")"
# The scheduler reached through its socket path, as ipptool names it.
printerUri="ipp://$(sed 's|/|%2F|g' <<<"$CUPS_SERVER")/printers/$queue"
cat >"$tmp/policy.test" <<'EOF'
{
    OPERATION Get-Printer-Attributes
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR keyword requested-attributes printer-error-policy,job-cancel-after-default,printer-is-shared,printer-op-policy
    EXPECT printer-error-policy OF-TYPE name WITH-VALUE retry-current-job
    EXPECT job-cancel-after-default OF-TYPE integer WITH-VALUE >86400
    EXPECT printer-is-shared OF-TYPE boolean WITH-VALUE false
    EXPECT printer-op-policy OF-TYPE name WITH-VALUE authenticated
}
EOF
ipptool -q "$printerUri" "$tmp/policy.test" ||
    fail "queue attributes: $(ipptool -t "$printerUri" "$tmp/policy.test")"

echo "== setup brings back a queue that was stopped and rejecting"
cupsdisable "$queue"
cupsreject "$queue"
HOME="$homeA" "$setup" >/dev/null
lpstat -p "$queue" | grep -q disabled && fail "queue still disabled: $(lpstat -p "$queue")"
lpstat -a "$queue" | grep -q 'not accepting' && fail "queue still rejects jobs: $(lpstat -a "$queue")"

echo "== plain text arrives as a PDF that shows the text"
printf 'Zerilon virtual printer\nhello from lp 4711\n' >"$tmp/hello.txt"
lp -d "$queue" "$tmp/hello.txt" >/dev/null
waitFor 60 "PDF for the text job" pdfCount "$homeA" 1
pdf=$(newestPdf "$homeA")
[ "$(head -c 4 "$pdf")" = "%PDF" ] || fail "$pdf does not start with %PDF"
pdftoppm -r 150 -gray -png -singlefile -f 1 -l 1 "$pdf" "$tmp/page"
text=$(tesseract "$tmp/page.png" stdout 2>/dev/null)
grep -qi 'virtual printer' <<<"$text" || fail "printed text not found on the page: $text"
grep -q '4711' <<<"$text" || fail "printed number not found on the page: $text"

echo "== a PDF keeps its pages and its title"
cat >"$tmp/three.ps" <<'EOF'
%!PS
/Helvetica findfont 32 scalefont setfont
72 700 moveto (Page one) show showpage
72 700 moveto (Page two) show showpage
72 700 moveto (Page three) show showpage
EOF
ps2pdf "$tmp/three.ps" "$tmp/three.pdf"
lp -d "$queue" -t "Quarterly report" "$tmp/three.pdf" >/dev/null
waitFor 60 "PDF for the titled job" pdfCount "$homeA" 2
pdf=$(newestPdf "$homeA")
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" = 3 ] || fail "$pdf has $pages pages, wanted 3"
grep -qF '"title":"Quarterly report"' "${pdf%.pdf}.json" ||
    fail "sidecar lacks the title: $(cat "${pdf%.pdf}.json")"

echo "== PostScript and images arrive as PDF too"
received=2
for c in "three.ps|3" "page.png|1"; do
    IFS='|' read -r doc wantPages <<<"$c"
    lp -d "$queue" "$tmp/$doc" >/dev/null
    received=$((received + 1))
    waitFor 60 "PDF for $doc" pdfCount "$homeA" "$received"
    pdf=$(newestPdf "$homeA")
    [ "$(head -c 4 "$pdf")" = "%PDF" ] || fail "$doc: $pdf does not start with %PDF"
    pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
    [ "$pages" = "$wantPages" ] || fail "$doc arrived with ${pages:-no} pages, wanted $wantPages"
done

echo "== a job follows the listener to another port, with no new setup"
oldPort=$port
stopListener "$pidA"
# Another listener takes the freed port, so this user's next one moves.
startListener "$homeB"
pidB=${listenerPids[-1]}
startListener "$homeA"
pidA=${listenerPids[-1]}
[ "$port" != "$oldPort" ] || fail "the listener came back on its old port $port"
# Both are root's listeners, which collect the same inbox: only A's may run.
stopListener "$pidB"
lp -d "$queue" "$tmp/hello.txt" >/dev/null
waitFor 60 "PDF after the move" pdfCount "$homeA" 5
pdfCount "$homeB" 1 && fail "the job went to the other listener"

echo "== a job printed while the listener is down waits for it"
stopListener "$pidA"
lp -d "$queue" -t "While down" "$tmp/three.pdf" >/dev/null
# The backend never waits: the job is committed to root's inbox and completed.
waitFor 20 "the job in the inbox" bash -c "ls '$ZR_INBOX_ROOT'/0/*.entry >/dev/null 2>&1"
waitFor 20 "the job to complete without a listener" bash -c "[ -z \"\$(lpstat -o '$queue')\" ]"
lpstat -p "$queue" | grep -q disabled && fail "queue disabled while the listener is down"
startListener "$homeA"
waitFor 90 "PDF of the job printed while the listener was down" pdfCount "$homeA" 6
grep -qF '"title":"While down"' "$(newestPdf "$homeA" | sed 's/\.pdf$/.json/')" ||
    fail "the waiting job arrived without its title"
lpstat -p "$queue" | grep -q disabled && fail "queue disabled after the listener came back"

echo "== remove deletes the queue, and removing again is no error"
HOME="$homeA" "$setup" --remove >/dev/null
lpstat -v "$queue" >/dev/null 2>&1 && fail "queue still there after --remove"
HOME="$homeA" "$setup" --remove >/dev/null || fail "second --remove failed"

echo "== a user who may not administer printers is refused, without a prompt"
# The same scheduler, now with the usual rule that only the system group
# (root here) may add, change or delete queues.
ZR_CUPS_SERVERBIN="$tmp/serverbin" bash "$src/testing/cupsd.sh" start "$cups" strict
homeNobody="$tmp/home-nobody"
mkdir -p "$homeNobody"
chown -R nobody "$homeNobody"
asNobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- env HOME="$homeNobody")
set +e
err=$("${asNobody[@]}" "$setup" 2>&1 </dev/null >/dev/null)
got=$?
set -e
[ "$got" = 5 ] || fail "setup by nobody: status $got, wanted 5 ($err)"
[[ $err == *"not allowed to administer printers"* ]] || fail "setup by nobody said: $err"
for loc in "${locales[@]}"; do
    set +e
    err=$(inLocale "$loc" "${asNobody[@]}" "$setup" 2>&1 </dev/null >/dev/null)
    got=$?
    set -e
    [ "$got" = 5 ] || fail "[$loc] setup by nobody: status $got, wanted 5 ($err)"
done
lpstat -v "$queue" >/dev/null 2>&1 && fail "a refused setup created the queue"
HOME="$homeA" "$setup" >/dev/null || fail "root may not set up the queue on the stricter scheduler"
set +e
"${asNobody[@]}" "$setup" --remove >/dev/null 2>&1 </dev/null
got=$?
set -e
[ "$got" = 5 ] || fail "--remove by nobody: status $got, wanted 5"
lpstat -v "$queue" >/dev/null 2>&1 || fail "a refused --remove deleted the queue"

echo "PASS"
