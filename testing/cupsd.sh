#!/usr/bin/env bash
# A private print system for tests, never touching the machine's own CUPS.
#   testing/cupsd.sh start DIR [strict]
#                                starts cupsd with everything under DIR and a
#                                local socket DIR/cups.sock only (no TCP port);
#                                anyone may administer its printers, or with
#                                "strict" only the system group (root), as on
#                                an ordinary install. Restarts one already there.
#   testing/cupsd.sh stop DIR    stops it
# Clients reach it with CUPS_SERVER=DIR/cups.sock. Needs root. Prints nothing
# on success; a message on standard error and a non-zero status on failure.
# Every job's name and owner are shown to everyone, unless ZR_CUPSD_JOB_PRIVACY=owner
# keeps CUPS's own default (shown to the job's owner and administrators only).
# Both modes have the operation policy "authenticated" of CUPS's stock
# cupsd.conf, under which CUPS authenticates whoever submits a job (a local
# user through the domain socket's credentials, with no password).
# cupsd runs backends and filters as user lp: the folders above DIR must let
# lp pass (mode 0755 or 0711); the script opens DIR itself.
# ZR_CUPS_SERVERBIN, when set, is the folder cupsd runs its backends and
# filters from instead of the system's (root-owned, as cupsd demands).
# ZR_INBOX_ROOT, when set, is handed to the backends (SetEnv), so that zr-pdf
# commits into the test's inbox root rather than /var/spool/zr-pdf.
set -euo pipefail

usage() { echo "usage: $0 start DIR [strict] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] && [ $# -le 3 ] || usage
cmd=$1
dir=$(realpath -m "$2")
policy=${3:-open}
[ "$policy" = open ] || [ "$policy" = strict ] || usage

fail() { echo "cupsd.sh: $*" >&2; exit 1; }

stop() {
    [ -f "$dir/cupsd.pid" ] || return 0
    local pid
    pid=$(cat "$dir/cupsd.pid")
    if kill "$pid" 2>/dev/null; then
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/cupsd.pid"
}

start() {
    [ "$(id -u)" -eq 0 ] || fail "must run as root to start cupsd"
    command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || fail "cupsd not installed (Debian package cups)"
    local cupsd=/usr/sbin/cupsd
    mkdir -p "$dir"/{spool,state,cache,tmp,log,ppd}
    # The backends and filters run as user lp and must reach the request files.
    chmod 0755 "$dir"
    chmod 1777 "$dir/tmp"
    for f in raw.types raw.convs; do
        [ -f "/etc/cups/$f" ] && cp "/etc/cups/$f" "$dir/"
    done
    cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
StateDir $dir/state
CacheDir $dir/cache
TempDir $dir/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice No
${ZR_CUPS_SERVERBIN:+ServerBin $ZR_CUPS_SERVERBIN}
${ZR_INBOX_ROOT:+SetEnv ZR_INBOX_ROOT $ZR_INBOX_ROOT}
CONF
    local privacy="  JobPrivateAccess all
  JobPrivateValues none"
    [ "${ZR_CUPSD_JOB_PRIVACY:-}" = owner ] && privacy=""
    # CUPS's stock "authenticated" policy, which zr-printer-setup gives the queue: local
    # submitters are known by their socket's credentials, and -U names no one else.
    local authenticated
    authenticated=$(cat <<POLICY
<Policy authenticated>
$privacy
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
POLICY
)
    if [ "$policy" = strict ]; then
        cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer>
    AuthType Default
    Require user @SYSTEM
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
$authenticated
CONF
    else
        cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
$privacy
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
$authenticated
CONF
    fi
    stop
    setsid "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
        </dev/null >"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/cupsd.pid"
    for _ in $(seq 100); do
        if CUPS_SERVER="$dir/cups.sock" LC_ALL=C lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; then
            return 0
        fi
        kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || break
        sleep 0.1
    done
    local why
    why=$(tail -n 5 "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null || true)
    stop
    fail "cupsd did not answer on $dir/cups.sock within 10 s${why:+:
$why}"
}

case $cmd in
start) start ;;
stop) stop ;;
*) usage ;;
esac
