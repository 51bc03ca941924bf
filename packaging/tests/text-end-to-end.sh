#!/usr/bin/env bash
# Text printed with lp to a queue with the installed PPD arrives as PDF whose
# text reads back: Hangul, Hanja and Latin through zr-texttopdf, while PDF and
# PostScript keep their own chains. The queue sends through CUPS's stock
# socket backend to a plain receiver, so this checks the filters alone,
# whatever the delivery to the listener does.
#   text-end-to-end.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2

source "$src/testing/e2e-enter.sh"
e2eEnter "starting a private cupsd" "--net" "$0" "$@"
e2eNeedTools lp lpadmin lpstat pdftotext pdffonts pdfinfo pdftoppm tesseract ps2pdf socat
export LC_ALL=C

source "$src/testing/e2e.sh" text
failDetails() { ls -l "$received" 2>/dev/null; }

installAndStartCups
queue=ZrText
port=9100
received="$tmp/received"
mkdir -p "$received"
chmod 0777 "$received"
# One file per connection, named when the connection ends.
socat -u TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork \
    SYSTEM:'f=$(mktemp -p '"$received"' .part.XXXXXX); cat >"$f"; mv "$f" "${f%/.part.*}/$(date +%s%N).pdf"' &
listenerPids+=($!)
lpadmin -p "$queue" -E -v "socket://127.0.0.1:$port" -P "$prefix/share/zerilon-pdf/zerilon-pdf.ppd"

count() { find "$received" -maxdepth 1 -name '*.pdf' | wc -l; }
moreThan() { [ "$(count)" -gt "$1" ]; }
newest() { ls -t "$received"/*.pdf | head -n 1; }
info() { pdfinfo "$1" | sed -n "s/^$2: *//p"; }

printf 'Hello from a newcomer\n안녕하세요, 한국어 문서입니다.\n漢字 韓國語\nname\tvalue\n\f두 번째 쪽\n' >"$tmp/korean.txt"
printf '#!/bin/sh\necho "인쇄 시험"\n' >"$tmp/script.sh"
cat >"$tmp/three.ps" <<'PS'
%!PS
/Helvetica findfont 32 scalefont setfont
72 700 moveto (Page one) show showpage
72 700 moveto (Page two) show showpage
72 700 moveto (Page three) show showpage
PS
ps2pdf "$tmp/three.ps" "$tmp/three.pdf"

# document  lp options           pages  page size   creator       text that must read back (\n: lines)
rows=(
    "korean.txt||2|595 x 842|zr-texttopdf|Hello from a newcomer\n안녕하세요, 한국어 문서입니다.\n漢字 韓國語\nname    value\n\f두 번째 쪽\n\f"
    "korean.txt|-o media=Letter|2|612 x 792|zr-texttopdf|안녕하세요, 한국어 문서입니다."
    "script.sh||1|595 x 842|zr-texttopdf|#!/bin/sh\necho \"인쇄 시험\"\n\f"
    "three.pdf||3|595 x 842||Page one"
    "three.ps||3|595 x 842||Page three"
)
for row in "${rows[@]}"; do
    IFS='|' read -r doc options pages size creator text <<<"$row"
    before=$(count)
    # shellcheck disable=SC2086 # the options are words
    lp -d "$queue" $options "$tmp/$doc" >/dev/null
    waitFor 60 "PDF of $doc ($options)" moreThan "$before"
    pdf=$(newest)
    [ -n "${koreanPdf:-}" ] || koreanPdf=$pdf
    what="$doc${options:+ ($options)}"
    [ "$(info "$pdf" Pages)" = "$pages" ] || fail "$what: $(info "$pdf" Pages) pages, wanted $pages"
    [[ $(info "$pdf" "Page size") == "$size"* ]] || fail "$what: page size $(info "$pdf" "Page size"), wanted $size"
    got=$(info "$pdf" Creator)
    if [ -n "$creator" ]; then
        [ "$got" = "$creator" ] || fail "$what was made by \"$got\", wanted $creator"
    else
        [ "$got" != zr-texttopdf ] || fail "$what went through zr-texttopdf"
    fi
    read=$(LC_ALL=C.UTF-8 pdftotext -layout "$pdf" -; echo x)
    read=${read%x}
    want=$(printf '%b' "$text"; echo x)
    want=${want%x}
    [[ $read == *"$want"* ]] || fail "$what reads back as:
$read
wanted:
$want"
done

echo "== the Korean page shows Hangul, with every font embedded"
pdf=$koreanPdf
pdffonts "$pdf" | awk 'NR > 2 && ($(NF-4) != "yes" || $(NF-2) != "yes") { bad = 1; print } END { exit bad }' ||
    fail "a font is not embedded or has no map to Unicode: $(pdffonts "$pdf")"
pdftoppm -r 300 -gray -png -singlefile -f 1 -l 1 "$pdf" "$tmp/page"
ocr=$(tesseract "$tmp/page.png" stdout -l kor+eng 2>/dev/null)
[[ $ocr == *"안녕하세요"* ]] || fail "the printed page does not show the Hangul line: $ocr"

echo PASS
