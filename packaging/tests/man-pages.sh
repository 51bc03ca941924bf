#!/usr/bin/env bash
# Every man page renders with man -l and groff has nothing to warn about.
#   man-pages.sh PAGE...
set -euo pipefail
# man and groff speak the language of the locale; the checks read English.
export LC_ALL=C
command -v man >/dev/null || { echo "FAIL: man is missing (man-db)"; exit 1; }
status=0
for page in "$@"; do
    warnings=$(MANWIDTH=80 man -l --warnings=w "$page" 2>&1 >/dev/null) ||
        warnings="man -l failed${warnings:+: $warnings}"
    rendered=$({ MANWIDTH=80 man -l "$page" 2>/dev/null || true; } | wc -l)
    if [ -n "$warnings" ]; then
        echo "FAIL: $page: $warnings"
        status=1
    elif [ "$rendered" -lt 10 ]; then
        echo "FAIL: $page renders to only $rendered lines"
        status=1
    fi
done
exit $status
