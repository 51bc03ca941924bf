#!/usr/bin/env bash
# Korean reading quality of Tesseract's configurations on rendered pages (see
# docs/korean-reading.md). Needs tesseract-ocr-kor, -eng, -script-hang, ImageMagick
# and the Nanum and Noto CJK fonts.
set -euo pipefail
exec python3 "$(dirname "$0")/ocr_korean.py" "$@"
