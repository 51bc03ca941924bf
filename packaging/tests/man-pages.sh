#!/usr/bin/env bash
# Every man page renders without a warning from man or groff, and its
# ENVIRONMENT section names every environment variable its program reads: the
# getenv calls in the program's sources and in common/, and the variables that
# the library calls it makes read. A variable added to the code without a word
# in the page fails here.
#   man-pages.sh SOURCE_ROOT
set -euo pipefail
root=$1
man=$root/packaging/man

# page                 the sources of its program (folders or files, from SOURCE_ROOT)
pages=(
    "zr-print-listener.1 listener common"
    "zr-ocr.1            ocr common"
    "zr-default-app.1    default-app common"
    "zr-pdf.8            backend common"
    "zr-printer-setup.8  packaging/zr-printer-setup.in"
    "zr-texttopdf.8      textfilter common"
)

# Library calls that read the environment on the program's behalf.
libraryReads=(
    "cupsServer(                      CUPS_SERVER"
    "ippPort(                         IPP_PORT"
    "cupsUser(                        CUPS_USER"
    "cupsEncryption(                  CUPS_ENCRYPTION"
    "g_get_user_config_dir(           XDG_CONFIG_HOME"
    "g_get_user_data_dir(             XDG_DATA_HOME"
    "g_get_system_data_dirs(          XDG_DATA_DIRS"
    "g_app_info_get_default_for_type( XDG_CURRENT_DESKTOP"
    "Init(nullptr                     TESSDATA_PREFIX"
)

command -v man >/dev/null || { echo "FAIL: man is missing (man-db)"; exit 1; }

# The product sources of a program: C++ outside its tests and benchmarks, or a script.
sourcesOf() {
    local s
    for s in "$@"; do
        if [ -d "$root/$s" ]; then
            find "$root/$s" \( -name tests -o -name bench \) -prune -o \
                -type f \( -name '*.cpp' -o -name '*.h' \) -print
        elif [ -f "$root/$s" ]; then
            echo "$root/$s"
        else
            echo "missing source $s" >&2
            return 1
        fi
    done
}

# The environment variables the given files read, one per line.
variablesIn() {
    local code=() scripts=() f entry call name
    for f in "$@"; do
        case $f in
            *.cpp | *.h) code+=("$f") ;;
            *) scripts+=("$f") ;;
        esac
    done
    {
        if [ "${#code[@]}" -gt 0 ]; then
            grep -ohE '\b(g_getenv|(std::)?(secure_)?getenv)\("[A-Za-z_][A-Za-z0-9_]*"\)' "${code[@]}" |
                sed -E 's/.*\("([^"]*)"\)/\1/' || true
            for entry in "${libraryReads[@]}"; do
                read -r call name <<<"$entry"
                if grep -qF -- "$call" "${code[@]}"; then echo "$name"; fi
            done
        fi
        # A script: the upper-case variables it expands and never sets itself.
        for f in ${scripts[@]+"${scripts[@]}"}; do
            grep -ohE '\$\{?[A-Z_][A-Z0-9_]*' "$f" | sed -E 's/^\$\{?//' | sort -u |
                while read -r name; do
                    grep -qE "(^|[[:space:];])(local |readonly |export )?$name=" "$f" || echo "$name"
                done
        done
    } | sort -u
}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

listed=()
for row in "${pages[@]}"; do
    read -r page folders <<<"$row"
    listed+=("$page")
    file=$man/$page
    [ -f "$file" ] || { fail "$page is missing"; continue; }

    # One rendering gives both the warnings (standard error) and the text.
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>"$errors") ||
        fail "$page: man -l failed"
    [ ! -s "$errors" ] || fail "$page: $(cat "$errors")"
    text=$(col -b <<<"$rendered")
    lines=$(wc -l <<<"$text")
    [ "$lines" -ge 10 ] || fail "$page renders to only $lines lines"

    for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS"; do
        grep -qx "$section" <<<"$text" || fail "$page has no $section section"
    done

    # shellcheck disable=SC2086 # the folders are words
    mapfile -t files < <(sourcesOf $folders) || { fail "$page: sources not found"; continue; }
    mapfile -t wanted < <(variablesIn "${files[@]}")
    [ "${#wanted[@]}" -gt 0 ] || fail "$page: found no environment read in $folders"
    environment=$(awk '/^ENVIRONMENT$/ { on = 1; next } /^[A-Z][A-Z ]*$/ { on = 0 } on' <<<"$text")
    for name in "${wanted[@]}"; do
        grep -qw -- "$name" <<<"$environment" || fail "$page: ENVIRONMENT does not name $name, which its program reads"
    done
    echo "$page: renders cleanly, names ${wanted[*]}"
done

# A page without a row above would escape the environment check.
for file in "$man"/*.[1-8]; do
    page=${file##*/}
    [[ " ${listed[*]} " == *" $page "* ]] || fail "$page has no row in man-pages.sh"
done
exit $status
