#!/usr/bin/env bash
# Plain text to PDF for the Zerilon_PDF queue: zr-texttopdf beside CUPS's own
# texttopdf as the stock chain runs it, and beside texttopdf with a charset
# file that names Korean fonts (the alternative of a CUPS charset setting),
# on Korean text of 100 and 1000 pages (Hangul, Hanja, Latin and digits).
# Prints, per converter and length: the median wall time of RUNS runs, the
# peak resident memory, the PDF's size and pages, and whether pdftotext reads
# the first Hangul and Latin line back.
#   bench/texttopdf.sh [path/to/zr-texttopdf]    (RUNS=3 by default)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$repo/build/textfilter/zr-texttopdf}
runs=${RUNS:-3}
stock=/usr/lib/cups/filter/texttopdf
[ -x "$bin" ] || { echo "no filter at $bin (build it first)" >&2; exit 1; }
[ -x "$stock" ] || { echo "no $stock (Debian package cups-filters)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }
export LC_ALL=C PPD=$repo/packaging/zerilon-pdf.ppd

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The charset alternative: CUPS's UTF-8 charset file with Hangul and Hanja
# ranges given to Korean fonts, in a data folder of its own.
cp -r /usr/share/cups "$work/datadir"
rm -f "$work/datadir/charsets/pdf.utf-8"
sed 's/^3000 9FFF.*/1100 11FF ltor double NanumGothicCoding\n3000 9FFF ltor double NanumGothic\nAC00 D7AF ltor double NanumGothicCoding/' \
    /usr/share/cups/charsets/pdf.utf-8.simple >"$work/datadir/charsets/pdf.utf-8"

first="안녕하세요 Hello 0"
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
random.seed(22)
words = ["안녕하세요", "한국어", "문서입니다", "漢字", "韓國語", "hello", "printer", "text", "12345"]
for pages in (100, 1000):
    lines = ["안녕하세요 Hello 0"]
    lines += [f"{i:5d} " + " ".join(random.choice(words) for _ in range(6)) for i in range(1, pages * 67)]
    open(f"{work}/text-{pages}.txt", "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY

# name|command (before the job arguments); /usr/bin/time runs each.
converters=(
    "zr-texttopdf|$bin"
    "texttopdf (stock charset)|env CHARSET=utf-8 $stock"
    "texttopdf (Korean charset file)|env CUPS_DATADIR=$work/datadir CHARSET=utf-8 $stock"
)

printf '| converter | pages of text | median s | peak RSS MiB | PDF KiB | PDF pages | Hangul and Latin read back |\n'
printf '|---|---|---|---|---|---|---|\n'
for pages in 100 1000; do
    text=$work/text-$pages.txt
    for converter in "${converters[@]}"; do
        IFS='|' read -r name command <<<"$converter"
        times=()
        status=0
        for ((i = 0; i < runs; i++)); do
            # shellcheck disable=SC2086 # the command is words
            /usr/bin/time -f '%e %M' -o "$work/time" $command 1 bench t 1 "" "$text" >"$work/out.pdf" 2>"$work/err" ||
                status=$?
            read -r seconds rss < <(tail -n 1 "$work/time")
            times+=("$seconds")
        done
        if [ "$status" != 0 ]; then
            why=$(grep -v -e '^DEBUG' -e '^INFO' "$work/err" | head -n 1)
            printf '| %s | %s | failed: status %s, %s | | | | |\n' "$name" "$pages" "$status" "$why"
            continue
        fi
        median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
        size=$(($(stat -c %s "$work/out.pdf") / 1024))
        got=$(pdfinfo "$work/out.pdf" | sed -n 's/^Pages: *//p')
        line=$(LC_ALL=C.UTF-8 pdftotext -l 1 "$work/out.pdf" - | head -n 1)
        [ "$line" = "$first" ] && back=yes || back="no: \"${line:0:24}\""
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$pages" "$median" "$((rss / 1024))" "$size" "$got" "$back"
    done
done
