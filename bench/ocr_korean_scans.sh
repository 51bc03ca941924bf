#!/usr/bin/env bash
# zr-ocr on scanned and photocopied Korean documentation pages beside the
# tesseract tool (see bench/ocr_korean_scans.py). Same needs as
# bench/ocr_korean_docs.sh. Runs under nice: the machine is shared.
set -euo pipefail
bash "$(dirname "$0")/../scripts/install-deps.sh" "$(dirname "$0")/../scripts/bench-packages.txt"
exec nice -n 5 python3 "$(dirname "$0")/ocr_korean_scans.py" "$@"
