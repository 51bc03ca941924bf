#!/usr/bin/env bash
# The main command on Debian 12 or 13: installs the missing packages, builds
# and installs the programs, starts CUPS when it does not run, starts the
# print listener (for the user who called sudo, or root), sets up the
# Zerilon_PDF queue, and keeps the listener in the foreground until Ctrl-C.
# Runs as root: from a normal user's shell it runs itself again through sudo.
set -euo pipefail
source "$(dirname "$0")/as-root.sh"
asRoot "$0" "$@"
cd "$(dirname "$0")/.."

# ZR_PREFIX picks another install tree than /usr/local.
prefix=${ZR_PREFIX:-/usr/local}
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build -j"$(nproc)" --target zr-print-listener zr-ocr zr-default-app zr-pdf zr_docs
cmake --install build --prefix "$prefix" >/dev/null
echo "installed into $prefix"

# lpstat answers in the user's language and ends with status 0 either way.
cupsRunning() { LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; }
if ! cupsRunning; then
    if [ -d /run/systemd/system ]; then
        systemctl start cups
    else
        # No systemd (a container): cupsd puts itself in the background.
        /usr/sbin/cupsd
    fi
    for _ in $(seq 100); do
        cupsRunning && break
        sleep 0.1
    done
    cupsRunning || { echo "run.sh: CUPS did not start" >&2; exit 1; }
    echo "started CUPS"
fi

# The printer belongs to the user who called sudo, not to root.
user=${SUDO_USER:-root}
home=$(getent passwd "$user" | cut -d: -f6)
[ -n "$home" ] || { echo "run.sh: no home folder for $user" >&2; exit 1; }
support="$home/Library/Application Support/Zerilon PDF"
portFile="$support/printer-port"
lockFile="$support/printer-listener.lock"

asUser=()
[ "$user" = root ] || asUser=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups --)

listener=""
stopListener() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null
    wait 2>/dev/null
    echo
    echo "listener stopped; jobs printed from now on wait in $user's inbox until it runs again"
}

if [ -e "$lockFile" ] && ! "${asUser[@]}" flock -n "$lockFile" true; then
    echo "a print listener already runs for $user"
else
    rm -f "$portFile" # left behind by a listener that has ended
    "${asUser[@]}" env HOME="$home" USER="$user" LOGNAME="$user" "$prefix/bin/zr-print-listener" &
    listener=$!
    trap 'stopListener; exit 0' INT TERM
    for _ in $(seq 100); do
        [ -s "$portFile" ] && break
        kill -0 "$listener" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$portFile" ] || {
        echo "run.sh: the listener did not start; see $home/Library/Logs/Zerilon PDF/printer.log" >&2
        exit 1
    }
    echo "started the print listener for $user on 127.0.0.1:$(cat "$portFile")"
fi

# One queue for every user; it reads no one's home.
"$prefix/bin/zr-printer-setup"
queue=${ZR_PRINT_QUEUE:-Zerilon_PDF}
cat <<EOF

The virtual PDF printer is ready. Print to it with:

    lp -d $queue FILE

Jobs arrive as PDF in:  $support/PrintSpool
The listener logs to:   $home/Library/Logs/Zerilon PDF/printer.log
EOF

if [ -z "$listener" ]; then
    exit 0
fi
echo "The listener runs until Ctrl-C. To have it start with your desktop session instead:"
echo "    systemctl --user enable --now zr-print-listener"
wait "$listener"
