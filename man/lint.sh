#!/bin/sh
# SPDX-License-Identifier: MIT
# Lints manual pages with mandoc at every level, style included, and fails on any message but
# one: "referenced manual not found", which mandoc gives for any page not yet in the system's
# index, ours included (check_pages.py checks every cross-reference against our own pages).
# mandoc's notes about the system's own mandoc.db go to standard error and are ignored.
# Each page is linted on its own, with the two streams kept apart, so that no message is
# ever split by the other stream's output.
#   lint.sh MANDOC PAGE...
set -eu
mandoc=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for page in "$@"; do
    "$mandoc" -Tlint "$page" >"$scratch/out" 2>"$scratch/err" || true
    left=$(cat "$scratch/out" "$scratch/err" |
        grep -v -e 'referenced manual not found' -e 'mandoc\.db' -e '^$' || true)
    if [ -n "$left" ]; then
        printf '%s\n' "$left"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "mandoc -Tlint: $# pages clean"
