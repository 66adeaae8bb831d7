#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence tag at the head of every source file that git tracks: C and C++ (.c .h .cpp .hpp
# .cc .hh), CMake (CMakeLists.txt, .cmake, .cmake.in), shell (.sh) and Python (.py), and any
# other file whose first line is a shell or Python shebang. The tag is the file's first line, or
# its second after a shebang, in the file's own comment syntax:
#   /* SPDX-License-Identifier: MIT */   C sources and headers
#   // SPDX-License-Identifier: MIT      C++ sources and headers
#   # SPDX-License-Identifier: MIT       CMake, shell, Python
#
#   scripts/spdx.sh --check [FILE...]   lists the files without the tag; fails if there is one
#   scripts/spdx.sh --add [FILE...]     writes the tag into the files without it
# Without FILE arguments both modes take every tracked source file of the repository.
set -euo pipefail

usage() {
    echo "usage: $0 --check|--add [FILE...]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
mode=$1
shift
case $mode in
--check | --add) ;;
*) usage ;;
esac

tag='SPDX-License-Identifier: MIT'

# The comment syntax of a file, or nothing when the file is no source file of ours.
syntax() { # file
    local file=$1 first=""
    case ${file##*/} in
    *.c | *.h) echo c; return ;;
    *.cpp | *.hpp | *.cc | *.hh) echo cxx; return ;;
    CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py) echo hash; return ;;
    esac
    IFS= read -r first <"$file" 2>/dev/null || true
    case $first in
    '#!'*sh | '#!'*sh' '* | '#!'*python*) echo hash ;;
    esac
}

line_for() { # syntax
    case $1 in
    c) echo "/* $tag */" ;;
    cxx) echo "// $tag" ;;
    hash) echo "# $tag" ;;
    esac
}

# The line that must carry the tag: the first, or the second after a shebang.
tag_line_number() { # file
    local first=""
    IFS= read -r first <"$1" 2>/dev/null || true
    case $first in
    '#!'*) echo 2 ;;
    *) echo 1 ;;
    esac
}

has_tag() { # file, syntax
    local n
    n=$(tag_line_number "$1")
    [ "$(sed -n "${n}p" "$1")" = "$(line_for "$2")" ]
}

add_tag() { # file, syntax
    local file=$1 line n tmp
    line=$(line_for "$2")
    n=$(tag_line_number "$file")
    tmp=$(mktemp)
    if [ "$n" = 2 ]; then
        { sed -n 1p "$file"; printf '%s\n' "$line"; sed 1d "$file"; } >"$tmp"
    else
        { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
    fi
    # Written back in place, so that the file keeps its mode (executable scripts stay so).
    cat "$tmp" >"$file"
    rm -f "$tmp"
}

if [ $# -eq 0 ]; then
    cd "$(git rev-parse --show-toplevel)"
    mapfile -t files < <(git ls-files)
else
    files=("$@")
fi

missing=0
for file in "${files[@]}"; do
    if [ ! -f "$file" ] || [ -L "$file" ]; then
        continue
    fi
    kind=$(syntax "$file")
    [ -n "$kind" ] || continue
    has_tag "$file" "$kind" && continue
    if [ "$mode" = --add ]; then
        add_tag "$file" "$kind"
        echo "added: $file"
    else
        echo "no licence tag: $file"
        missing=$((missing + 1))
    fi
done
if [ "$mode" = --check ]; then
    if [ "$missing" -gt 0 ]; then
        echo "spdx: $missing file(s) without '$tag' at their head (scripts/spdx.sh --add)" >&2
        exit 1
    fi
    echo "spdx: every source file carries '$tag'"
fi
