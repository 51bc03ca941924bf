#!/usr/bin/env bash
# Korean reading quality of Tesseract's configurations on rendered pages (see the
# README's zr-ocr section). Needs tesseract-ocr-kor, -eng, -script-hang, ImageMagick
# and the Nanum and Noto CJK fonts.
set -euo pipefail
exec python3 "$(dirname "$0")/ocr_korean.py" "$@"
