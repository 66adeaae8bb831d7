#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats the project's C and C++ sources with clang-format 14 and the repository's .clang-format,
# in place; with --check (as CI runs it), changes nothing and fails on the first file that
# clang-format would change.
#   scripts/format.sh            format every tracked .c, .h, .cpp and .hpp file
#   scripts/format.sh --check    the same files, --dry-run --Werror
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
if [[ "${1:-}" == "--check" ]]; then
    clang-format-14 --dry-run --Werror "${files[@]}"
    echo "format: ${#files[@]} files as clang-format 14 writes them"
else
    clang-format-14 -i "${files[@]}"
fi
