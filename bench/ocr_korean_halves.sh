#!/usr/bin/env bash
# zr-ocr beside `tesseract -l kor+eng --psm 3` and `--psm 6` on a half of the Korean
# corpus, per page and per kind of damage (see bench/ocr_korean_halves.py):
#   bash bench/ocr_korean_halves.sh CORPUS [--half tune|judge|both] [--kind K,...]
#        [--name REGEX] [-j 1|2] [--json OUT.json] [--texts FOLDER]
# Builds zr-ocr (Release, in build/ of this tree) unless ZR_OCR names a binary.
# Runs under nice: the machine is shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" "$root/scripts/packages.txt"
bash "$root/scripts/install-deps.sh" "$root/scripts/bench-packages.txt"
if [ -z "${ZR_OCR:-}" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j2 --target zr-ocr >/dev/null
    export ZR_OCR="$root/build/ocr/zr-ocr"
fi
exec nice -n 5 python3 "$root/bench/ocr_korean_halves.py" "$@"
