#!/usr/bin/env bash
# The release stage on Debian 13 (trixie): a fresh chroot made with debootstrap
# from this machine's own Debian mirror, a copy of the source tree in it, and
# scripts/test.sh run inside with ZR_STAGES=release (its install-deps.sh
# installs the packages there). Needs root.
#   scripts/debian13.sh                 the tests not labelled slow
#   ZR_DEBIAN13_SLOW=1 scripts/debian13.sh   every test
#   scripts/debian13.sh --print-mirror  only prints the mirror it would use
# Only the fast tests by default: with them the whole CI run keeps its
# time limit on a busy day (docs/ci.md).
# Ends with the inner run's "tests: N passed, N failed" line.
#
# The chroot's root is bind-mounted onto itself, so that it is a mount point
# as the tests' private mounts need; /proc, /sys, /dev, /dev/pts, /dev/shm and
# /run are mounted inside, all in a private mount namespace. Every mount is
# undone on every path before the folder is removed, and nothing is removed
# while a mount remains.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
suite=trixie

# The suites whose entry in the APT sources is a Debian archive: Debian's
# release names, and this machine's own when it is Debian. An archive that
# serves one of them serves trixie too.
debianSuites() {
    local id codename
    id=$(. /etc/os-release && echo "${ID:-}")
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    echo oldstable stable testing unstable sid bullseye bookworm trixie forky
    [ "$id" != debian ] || [ -z "$codename" ] || echo "$codename"
}

# The URI of the first enabled Debian entry in this machine's APT sources, in
# the order apt reads them: sources.list, then sources.list.d in name order,
# one-line .list files and deb822 .sources files alike. Nothing when none.
mirror() {
    local want f
    want=$(debianSuites | tr '\n' ' ')
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
        [ -f "$f" ] || continue
        case $f in
            *.list)
                awk -v wanted="$want" '
                    BEGIN { n = split(wanted, w, " "); for (i = 1; i <= n; i++) want[w[i]] = 1 }
                    $1 == "deb" {
                        sub(/^[ \t]*deb[ \t]+/, "")
                        sub(/^\[[^]]*\][ \t]*/, "")
                        split($0, a, /[ \t]+/)
                        if ((a[2] in want) && a[1] ~ /^(https?|ftp|file):\/\//) { print a[1]; exit }
                    }' "$f"
                ;;
            *.sources)
                # Stanzas apart by blank lines; field names in any case; a
                # line that starts with a blank continues the field above.
                awk -v wanted="$want" '
                    BEGIN {
                        RS = ""; FS = "\n"
                        n = split(wanted, w, " "); for (i = 1; i <= n; i++) want[w[i]] = 1
                    }
                    {
                        split("", f); key = ""
                        for (i = 1; i <= NF; i++) {
                            line = $i
                            if (line ~ /^#/) continue
                            if (line ~ /^[ \t]/) { if (key != "") f[key] = f[key] " " line; continue }
                            c = index(line, ":")
                            if (!c) continue
                            key = tolower(substr(line, 1, c - 1))
                            f[key] = substr(line, c + 1)
                        }
                        if (tolower(f["enabled"]) ~ /^[ \t]*no[ \t]*$/) next
                        if ((" " f["types"] " ") !~ /[ \t]deb[ \t]/) next
                        ns = split(f["suites"], s, /[ \t]+/)
                        found = 0
                        for (i = 1; i <= ns; i++) if (s[i] in want) found = 1
                        if (!found) next
                        nu = split(f["uris"], u, /[ \t]+/)
                        for (i = 1; i <= nu; i++) if (u[i] ~ /^(https?|ftp|file):\/\//) { print u[i]; exit }
                    }' "$f"
                ;;
        esac
    done
}

url=$(mirror | head -n 1 || true)
if [ "${1:-}" = --print-mirror ]; then
    [ -n "$url" ] && { echo "$url"; exit 0; }
fi
if [ -z "$url" ]; then
    echo "debian13.sh: this machine's APT sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list or *.sources) name no Debian archive to make the chroot from: add the Debian entry this machine installs from" >&2
    exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "debian13.sh: making a chroot needs root" >&2
    exit 1
fi
command -v debootstrap >/dev/null || { echo "debian13.sh: debootstrap is missing (scripts/install-deps.sh)" >&2; exit 1; }
# In a mount namespace of its own, every mount private: the chroot's mounts
# never show (or propagate back, as binds of a shared /dev would) outside, and
# they end with the namespace even if this script is killed outright.
if [ -z "${ZR_DEBIAN13_PRIVATE:-}" ]; then
    exec unshare --mount --propagation private env ZR_DEBIAN13_PRIVATE=1 bash "$src/scripts/debian13.sh" "$@"
fi

root=$(mktemp -d /var/tmp/zr-debian13.XXXXXX)
# realpath: mountinfo names mounts by their resolved paths.
root=$(realpath "$root")
# The chroot's "/": apt's _apt, CUPS's lp and the tests' nobody must pass it.
chmod 0755 "$root"
log=$(mktemp /var/tmp/zr-debian13-log.XXXXXX)

# Mount points at or below the chroot, deepest first.
mountsBelow() {
    awk -v r="$root" '{ t = $5; gsub(/\\040/, " ", t); if (t == r || index(t, r "/") == 1) print t }' \
        /proc/self/mountinfo | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-
}

# Processes that still run inside the chroot (a test's cupsd or listener that
# its own clean-up missed): they would keep the mounts busy.
killInside() {
    local pid
    for pid in $(find /proc -mindepth 2 -maxdepth 2 -name root \( -lname "$root" -o -lname "$root/*" \) \
        2>/dev/null | cut -d/ -f3); do
        kill -9 "$pid" 2>/dev/null || true
    done
}

cleanup() {
    local status=$? m tries
    trap - EXIT INT TERM
    killInside
    for tries in 1 2 3 4 5; do
        [ -z "$(mountsBelow)" ] && break
        while read -r m; do
            [ -n "$m" ] && umount "$m" 2>/dev/null || true
        done < <(mountsBelow)
        [ -z "$(mountsBelow)" ] && break
        sleep 1
        killInside
    done
    if [ -n "$(mountsBelow)" ]; then
        echo "debian13.sh: mounts remain below $root; left it in place:" >&2
        mountsBelow >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
    rm -f "$log"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Debian 13 chroot from $url"
SECONDS=0
if ! debootstrap --variant=minbase "$suite" "$root" "$url" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "debian13.sh: debootstrap failed" >&2
    exit 1
fi
echo "debootstrap took ${SECONDS} s"

mount --bind "$root" "$root"
mount --make-private "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/run"

# Packages install inside, but no service of theirs starts there.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The tree as it stands, without build folders or git metadata.
mkdir "$root/src"
tar -C "$src" --exclude=./.git --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$root/src" -xf -

skipSlow=1
[ "${ZR_DEBIAN13_SLOW:-0}" = 1 ] && [ "${ZR_SKIP_SLOW:-0}" != 1 ] && skipSlow=0
status=0
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb ZR_STAGES=release ZR_SKIP_SLOW="$skipSlow" \
    bash /src/scripts/test.sh 2>&1 | tee "$log" || status=$?
counts=$(grep -E '^tests: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1 || true)
[ "$status" -eq 0 ] || { echo "debian13.sh: the release stage failed in the Debian 13 chroot (status $status)" >&2; exit 1; }
[ -n "$counts" ] || { echo "debian13.sh: the run in the chroot printed no test counts" >&2; exit 1; }
echo "$counts"
