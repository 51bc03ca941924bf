#!/usr/bin/env bash
# zr-ocr on Korean documentation pages typeset by headless Chromium (one column,
# two columns, large headings) and on English pages, upright and stored sideways,
# beside the tesseract tool (see docs/korean-reading.md). Needs chromium,
# gettext (msgunfmt), poppler-utils, ImageMagick, tesseract-ocr-kor, -eng, -osd,
# -script-hang and the Nanum, Noto CJK and DejaVu fonts.
set -euo pipefail
bash "$(dirname "$0")/../scripts/install-deps.sh" "$(dirname "$0")/../scripts/bench-packages.txt"
exec python3 "$(dirname "$0")/ocr_korean_docs.py" "$@"
