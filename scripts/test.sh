#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the whole suite.
# ZR_SKIP_SLOW=1 leaves out the tests labelled "slow" (CI always runs them).
#
# Stages, in this order (ZR_STAGES picks some, e.g. ZR_STAGES="release fuzz"):
#   release  Release build, every test
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer build, every test
#   tsan     ThreadSanitizer build of the tests labelled "threads", those tests only
#   fuzz     libFuzzer targets (clang), each run ZR_FUZZ_SECONDS (60) on a copy of its corpus
#   debian13 the release stage again, in a fresh Debian 13 chroot (scripts/debian13.sh),
#            the tests not labelled slow (ZR_DEBIAN13_SLOW=1: every test)
# A sanitizer report from any process of a stage, a test's own or a program it runs,
# fails that stage: reports go to files under the build folder and are printed at the end.
# Runs as root (packages, private cupsd, mount namespaces): from a normal
# user's shell it runs itself again through sudo.
set -euo pipefail
source "$(dirname "$0")/as-root.sh"
asRoot "$0" "$@"
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
stages=${ZR_STAGES:-release asan tsan fuzz debian13}
root=$PWD
declare -A took=()

wants() { [[ " $stages " == *" $1 "* ]]; }

ctest_args=(--output-on-failure -j"$jobs")
[ "${ZR_SKIP_SLOW:-0}" = 1 ] && ctest_args+=(-LE slow)

passed=0
failed=0
# Runs ctest and adds its counts to the totals printed at the end.
run_ctest() {
    local out
    out=$(mktemp)
    LC_ALL=C ctest "$@" | tee "$out"
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1 || true)
    rm -f "$out"
    if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
}

# Prints the figures that the robustness tests report (ctest shows a passing
# test's output only in its log).
figures() {
    grep -h '^robustness: ' "$1/Testing/Temporary/LastTest.log" || true
}

# Prints every sanitizer report left in $1 and fails when there is one.
check_reports() {
    local found=0 f
    for f in "$1"/*; do
        [ -e "$f" ] || continue
        found=1
        echo "==== sanitizer report $f"
        cat "$f"
    done
    return "$found"
}

if wants release; then
    SECONDS=0
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j"$jobs"
    run_ctest --test-dir build "${ctest_args[@]}"
    figures build
    took[release]=$SECONDS
fi

if wants asan; then
    SECONDS=0
    reports=$root/build-asan/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
        -DZR_SANITIZE=address,undefined >/dev/null
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
    UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1" \
        run_ctest --test-dir build-asan "${ctest_args[@]}"
    check_reports "$reports"
    figures build-asan
    took[asan]=$SECONDS
fi

if wants tsan; then
    SECONDS=0
    reports=$root/build-tsan/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
        -DZR_SANITIZE=thread >/dev/null
    # Only the executables that hold the tests labelled "threads" (the
    # robustness.cmake files register them); ctest leaves the rest out by label.
    cmake --build build-tsan -j"$jobs" --target listener_tests zr_ocr_recognition_tests
    TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1" \
        run_ctest --test-dir build-tsan "${ctest_args[@]}" -L threads --no-tests=error
    check_reports "$reports"
    took[tsan]=$SECONDS
fi

if wants fuzz; then
    SECONDS=0
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DZR_FUZZ=ON -DZR_SANITIZE=address,undefined >/dev/null
    # CMake names the targets it made (fuzz/CMakeLists.txt).
    cmake --build build-fuzz -j"$jobs" --target zr_fuzz_targets
    mapfile -t targets < <(grep -v '^$' build-fuzz/fuzz/targets.txt)
    summary=()
    for t in "${targets[@]}"; do
        work=$(mktemp -d)
        mkdir "$work/corpus" "$work/artifacts"
        cp fuzz/corpus/"$t"/* "$work/corpus/"
        echo "== fuzzing $t for ${ZR_FUZZ_SECONDS:-60} s"
        # A crash, leak, time-out or memory blow-up ends libFuzzer with a non-zero status.
        status=0
        (cd "$work" && "$root/build-fuzz/fuzz/$t" -max_total_time="${ZR_FUZZ_SECONDS:-60}" \
            -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$work/artifacts/" $(sed 's/#.*//' "$root/fuzz/$t.options" 2>/dev/null) \
            corpus >"$work/log" 2>&1) || status=$?
        done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -1 || true)
        units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
        summary+=("$(printf '%-14s %s executions · %s' "$t" "${units:-?}" "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$done_line" || echo 'no coverage line')")")
        if [ "$status" -ne 0 ]; then
            tail -n 80 "$work/log"
            ls -l "$work/artifacts"
            echo "fuzz target $t failed (status $status); inputs kept in $work/artifacts" >&2
            exit 1
        fi
        rm -rf "$work"
    done
    printf '%s\n' "fuzz results:" "${summary[@]}"
    took[fuzz]=$SECONDS
fi

if wants debian13; then
    SECONDS=0
    out=$(mktemp)
    status=0
    bash scripts/debian13.sh | tee "$out" || status=$?
    line=$(grep -E '^tests: [0-9]+ passed, [0-9]+ failed' "$out" | tail -1 || true)
    rm -f "$out"
    if [[ $line =~ ^tests:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
    fi
    [ "$status" -eq 0 ] || { echo "stage debian13 failed (status $status)" >&2; exit 1; }
    took[debian13]=$SECONDS
fi

for s in release asan tsan fuzz debian13; do
    [ -n "${took[$s]:-}" ] && printf 'stage %-8s %5d s\n' "$s" "${took[$s]}"
done
# Every stage's tests together (a failure has ended the script before this).
[ $((passed + failed)) -gt 0 ] && echo "tests: $passed passed, $failed failed"
exit 0
