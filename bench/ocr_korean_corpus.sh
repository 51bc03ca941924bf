#!/usr/bin/env bash
# Writes the Korean OCR corpus (tune and judge halves, five kinds of damage per page)
# to the folder given: bash bench/ocr_korean_corpus.sh OUT-FOLDER [-j 1|2].
# See bench/ocr_korean_corpus.py and bench/RESULTS.md. Runs under nice: the machine
# is shared.
set -euo pipefail
bash "$(dirname "$0")/../scripts/install-deps.sh" "$(dirname "$0")/../scripts/bench-packages.txt"
exec nice -n 5 python3 "$(dirname "$0")/ocr_korean_corpus.py" "$@"
