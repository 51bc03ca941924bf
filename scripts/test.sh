#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the whole suite.
# ZR_SKIP_SLOW=1 leaves out the tests labelled "slow" (CI always runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest_args=(--test-dir build --output-on-failure -j"$jobs")
[ "${ZR_SKIP_SLOW:-0}" = 1 ] && ctest_args+=(-LE slow)
ctest "${ctest_args[@]}"
