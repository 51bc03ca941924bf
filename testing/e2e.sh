# shellcheck shell=bash
# The frame of the end-to-end scripts in packaging/tests, sourced once `build`
# and `src` are set, with a short name for the temporary folder:
#   source "$src/testing/e2e.sh" delivery
# It makes $tmp (with $cups and $prefix inside), which the print system's user
# lp can reach, and on exit stops every listener in listenerPids and the private
# cupsd and removes $tmp. A script may define failDetails to add to a failure's
# report.

tmp=$(mktemp -d "/tmp/zr-$1-e2e.XXXXXX")
# cupsd's filters and backends run as lp and must reach their files here.
chmod 0755 "$tmp"
cups="$tmp/cups"
prefix="$tmp/prefix"
listenerPids=()

e2eCleanup() {
    local pid
    for pid in "${listenerPids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    bash "$src/testing/cupsd.sh" stop "$cups" || true
    rm -rf "$tmp"
}
trap e2eCleanup EXIT

failDetails() { :; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- cupsd error log:" >&2
    tail -n 30 "$cups/log/error_log" >&2 2>/dev/null || true
    failDetails >&2
    exit 1
}

# Polls until the command succeeds, for at most `limit` seconds.
waitFor() {  # limit-seconds what command...
    local limit=$1 what=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no $what within ${limit}s"
        sleep 0.2
    done
}

# Installs the build into $prefix and starts the private cupsd, which runs the
# installed zr-pdf backend and zr-texttopdf filter beside the stock ones;
# CUPS_SERVER points the tools at it, and ZR_INBOX_ROOT the backend (through
# cupsd), zr-printer-setup and the listeners at an inbox root of the test's own,
# which zr-printer-setup makes.
installAndStartCups() {
    export ZR_INBOX_ROOT="$tmp/inbox"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    local backend="$prefix/lib/cups/backend/zr-pdf" filter="$prefix/lib/cups/filter/zr-texttopdf"
    [ -x "$backend" ] || fail "cmake --install put no zr-pdf backend at $backend"
    [ -x "$filter" ] || fail "cmake --install put no zr-texttopdf filter at $filter"
    bash "$src/testing/serverbin.sh" "$tmp/serverbin" "$backend" "$filter"
    ZR_CUPS_SERVERBIN="$tmp/serverbin" bash "$src/testing/cupsd.sh" start "$cups"
    export CUPS_SERVER="$cups/cups.sock"
}
