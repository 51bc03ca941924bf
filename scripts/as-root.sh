# Sourced by scripts/run.sh and scripts/test.sh, which install packages and run
# CUPS as root. asRoot "$0" "$@" returns at once as root; otherwise it runs the
# script again through sudo, keeping the ZR_* settings of the caller (the
# printer then belongs to the user sudo names in SUDO_USER), and where there is
# no sudo (a Debian installed with a root password has none) it says how to go
# on and ends the script.
asRoot() {
    [ "$(id -u)" -eq 0 ] && return 0
    local script keep
    script=$(realpath "$1")
    shift
    if command -v sudo >/dev/null 2>&1; then
        keep=$(env | sed -n 's/^\(ZR_[A-Za-z0-9_]*\)=.*/\1/p' | paste -sd, -)
        exec sudo ${keep:+--preserve-env="$keep"} bash "$script" "$@"
    fi
    echo "${script##*/} needs root, and this machine has no sudo: become root (su -) and run: bash $script" >&2
    exit 1
}
