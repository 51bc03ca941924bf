# shellcheck shell=bash
# The start of the end-to-end scripts in packaging/tests, before anything else runs:
#   source "$src/testing/e2e-enter.sh"
#   e2eEnter "starting a private cupsd" "--net --mount" "$0" "$@"
#   e2eNeedTools lp lpstat ...
# Fixed ports and a cupsd of their own need root and private namespaces (a network one keeps
# other tests' listeners out; a mount one where the script mounts over system folders).

# Skips (exit 77) without root or the namespaces; else runs the script again inside them.
e2eEnter() {  # why "unshare-flags" script arguments...
    local why=$1 flags=$2
    shift 2
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: $why needs root"
        exit 77
    fi
    # shellcheck disable=SC2086 # the flags are words of their own
    if [ -z "${ZR_E2E_PRIVATE_NET:-}" ] && unshare $flags true 2>/dev/null && command -v ip >/dev/null; then
        exec unshare $flags env ZR_E2E_PRIVATE_NET=1 bash -c 'ip link set lo up && exec bash "$0" "$@"' "$@"
    fi
    local namespaces="network"
    [[ " $flags " == *" --mount "* ]] && namespaces="network and mount"
    [ "${ZR_E2E_PRIVATE_NET:-0}" = 1 ] || { echo "SKIP: no private $namespaces namespace"; exit 77; }
}

# Fails when a tool the script runs is not installed (system tools may sit in /usr/sbin, outside
# a plain user's PATH).
e2eNeedTools() {  # tool...
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
            { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
    done
}
