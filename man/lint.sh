#!/bin/sh
# Lints manual pages with mandoc at every level, style included, and fails on any message but
# one: "referenced manual not found", which mandoc gives for any page not yet in the system's
# index, ours included (check_pages.py checks every cross-reference against our own pages).
#   lint.sh MANDOC PAGE...
set -eu
mandoc=$1
shift
out=$("$mandoc" -Tlint "$@" 2>&1 || true)
left=$(printf '%s\n' "$out" | grep -v -e 'referenced manual not found' -e 'mandoc\.db' \
    -e '^$' || true)
if [ -n "$left" ]; then
    printf '%s\n' "$left"
    exit 1
fi
echo "mandoc -Tlint: $# pages clean"
