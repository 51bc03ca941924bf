#!/usr/bin/env bash
# zr-ocr against Tesseract's command-line tool (see bench/ocr_bench.py). Build
# first (scripts/test.sh or cmake); ZR_BENCH_KOREAN=0 leaves out the Korean job.
set -euo pipefail
exec python3 "$(dirname "$0")/ocr_bench.py" "$@"
