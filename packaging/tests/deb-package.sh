#!/usr/bin/env bash
# The Debian package builds as scripts/package.sh makes it, names its run-time
# dependencies, holds the programs, the printer files and the man pages at
# their Debian places, and lintian finds neither an error nor a warning in it.
#   deb-package.sh SOURCE_DIR
set -euo pipefail
src=$1
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-buildflags lintian readelf; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done
tmp=$(mktemp -d /tmp/zr-deb.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C

bash "$src/scripts/package.sh" "$tmp/out" >"$tmp/package.log" 2>&1 ||
    fail "package.sh: $(tail -n 20 "$tmp/package.log"; tail -n 20 "$tmp/out/"*.log 2>/dev/null)"
deb=$(tail -n 1 "$tmp/package.log")
[ -f "$deb" ] || fail "package.sh named no package: $(tail -n 5 "$tmp/package.log")"

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
# Debian 13 renamed GLib's library package for its 64-bit time_t move
# (libglib2.0-0 -> libglib2.0-0t64); either release's name will do.
for need in libtesseract5 tesseract-ocr-eng "libglib2.0-0(t64)?" cups-client cups-bsd cups-filters \
    shared-mime-info "libpangocairo-1.0-0" "fonts-noto-cjk \| fonts-nanum"; do
    [[ ", $depends," =~ ,\ $need[\ ,] ]] || fail "Depends lacks $need: $depends"
done
recommends=$(sed -n 's/^ Recommends: //p' <<<"$info")
[ "$recommends" = "cups, tesseract-ocr-kor, tesseract-ocr-script-hang, tesseract-ocr-osd" ] || fail "Recommends is \"$recommends\", wanted cups and the Korean, Hangul and orientation models"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zr-print-listener ./usr/bin/zr-ocr ./usr/bin/zr-default-app \
    ./usr/bin/zr-printer-setup ./usr/share/zerilon-pdf/zerilon-pdf.ppd ./usr/lib/cups/backend/zr-pdf \
    ./usr/lib/systemd/user/zr-print-listener.service \
    ./usr/share/man/man1/zr-print-listener.1.gz ./usr/share/man/man1/zr-ocr.1.gz \
    ./usr/share/man/man1/zr-default-app.1.gz ./usr/share/man/man8/zr-printer-setup.8.gz \
    ./usr/share/man/man8/zr-pdf.8.gz ./usr/lib/cups/filter/zr-texttopdf \
    ./usr/share/man/man8/zr-texttopdf.8.gz \
    ./usr/share/doc/zerilon-pdf-helpers/copyright ./usr/share/doc/zerilon-pdf-helpers/changelog.gz; do
    grep -q " $path$" <<<"$contents" || fail "package lacks $path"
done
# CUPS runs a backend as root only when no one but root may read or run it.
grep -q '^-rwx------ root/root .* \./usr/lib/cups/backend/zr-pdf$' <<<"$contents" ||
    fail "the backend is not root's with mode 0700: $(grep zr-pdf <<<"$contents")"
# CUPS runs filters as its own user: root's, and anyone may run them.
grep -q '^-rwxr-xr-x root/root .* \./usr/lib/cups/filter/zr-texttopdf$' <<<"$contents" ||
    fail "the filter is not root's with mode 0755: $(grep zr-texttopdf <<<"$contents")"
# The inbox root is made on configure and removed on purge only.
dpkg-deb -e "$deb" "$tmp/control"
grep -q 'install -d -o root -g root -m 0755 /var/spool/zr-pdf' "$tmp/control/postinst" ||
    fail "postinst does not make /var/spool/zr-pdf"
grep -q 'purge' "$tmp/control/postrm" || fail "postrm does not remove the inbox on purge"
dpkg-deb -x "$deb" "$tmp/root"
grep -qx 'ExecStart=/usr/bin/zr-print-listener' "$tmp/root/usr/lib/systemd/user/zr-print-listener.service" ||
    fail "unit does not start /usr/bin/zr-print-listener"

# What Debian's hardening flags leave in a program: position independence,
# read-only relocations resolved at start, and no symbol table.
for elf in "$tmp"/root/usr/bin/zr-{print-listener,ocr,default-app} "$tmp/root/usr/lib/cups/filter/zr-texttopdf"; do
    program=${elf##*/}
    readelf -h "$elf" | grep -q 'Type:.*DYN' || fail "$program is not position-independent"
    readelf -lW "$elf" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
    readelf -dW "$elf" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "$program is not linked with -z now"
    readelf -SW "$elf" | grep -q '\.symtab' && fail "$program is not stripped"
done

# Info and pedantic tags are advice; an error or a warning fails the package.
# The package is built here, never uploaded: no changes file to check.
if ! lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$tmp/lintian.log" 2>&1; then
    cat "$tmp/lintian.log" >&2
    fail "lintian found errors or warnings"
fi
grep -E '^[EW]: ' "$tmp/lintian.log" && fail "lintian reported the tags above"
echo "PASS: $(basename "$deb")"
echo "Depends: $depends"
sed -n 's/^I: /lintian info: /p' "$tmp/lintian.log"
