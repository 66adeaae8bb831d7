#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the coverage preset (clang 19 source-based coverage with MC/DC), runs every test with a
# profile per process (death-test children included), merges the profiles and reports lines,
# branch outcomes and MC/DC condition pairs over every source of the library: src/ and the
# engine, include/pomel_avl/internal/. Fails when any line or branch outcome was never taken, or
# any condition was never shown to decide its decision on its own (an MC/DC pair), unless it is
# listed in EXEMPT below with the reason why no test can show it.
#
# The engine's templates are instantiated once for the C calls (a function pointer) and once per
# comparison type of the C++ tests. The gate measures the source: a line, a branch outcome or a
# condition pair counts as shown when some instantiation shows it. (llvm-cov's own table, printed
# first, counts each function at its best single instantiation instead.)
#
#   scripts/coverage.sh            report and gate
#   SHOW=1 scripts/coverage.sh     also print the annotated sources of every measured file
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh coverage ci >&2
LLVM_COV=llvm-cov-19
LLVM_PROFDATA=llvm-profdata-19

# What no test can show, one per line, with the reason after the second '|':
#   branch|FILE|CONDITION TEXT|true or false|reason   an outcome of the condition with that text
#   mcdc|FILE:LINE:COLUMN|reason                       a condition without an independence pair
EXEMPT=$(
    cat <<'EOF'
EOF
)

build=build/coverage
cmake --preset coverage >/dev/null
cmake --build --preset coverage

profiles="$PWD/$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
# %p: one file per process, death-test children included.
LLVM_PROFILE_FILE="$profiles/%p.profraw" ctest --preset coverage
"$LLVM_PROFDATA" merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"

# Every program CTest ran that was built here, and the two shared libraries they load.
# llvm-cov keeps the first record of a function that it meets in the objects. A program that
# includes an inline function and never calls it may carry a record of one region and no counts,
# which would hide the counts the callers' records show; so the programs go in the order of how
# many tests each runs, the most first (the C++ set's, which instantiate the most of the engine,
# ahead of the white-box ones and of the parallel algebra's few), the larger first among equals.
objects=("$build/src/libpomel_avl.so" -object "$build/src/libpomel_avl_trace_standin.so")
build_root=$(realpath "$build")
declare -A tests_of=()
while read -r tests program; do
    program=$(realpath "$program" 2>/dev/null) || continue
    [[ "$program" == "$build_root"/* && -x "$program" ]] || continue
    [[ "$(head -c 4 "$program" | tr -d '\0')" == "$(printf '\177ELF')" ]] || continue
    tests_of[$program]=$((${tests_of[$program]:-0} + tests))
done < <(ctest --test-dir "$build" --show-only=json-v1 | jq -r '.tests[].command[0]' | sort |
    uniq -c)
while read -r _ _ program; do
    objects+=(-object "$program")
done < <(for program in "${!tests_of[@]}"; do
    echo "${tests_of[$program]} $(stat -c '%s %n' "$program")"
done | sort -k1,1nr -k2,2nr -k3)

mapfile -t measured < <(find src include/pomel_avl/internal -type f \
    \( -name '*.cpp' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) | sort)
profile=(-instr-profile="$build/coverage.profdata")

"$LLVM_COV" report "${objects[@]}" "${profile[@]}" -show-branch-summary -show-mcdc-summary \
    -show-region-summary=false "${measured[@]}"

# The merged source view (each line's count summed over every instantiation, and below it each
# instantiation's branches and MC/DC decisions) and the export with every function's branches.
"$LLVM_COV" show "${objects[@]}" "${profile[@]}" -show-mcdc -show-branches=count \
    -show-instantiations=true "${measured[@]}" >"$build/show.txt"
"$LLVM_COV" export "${objects[@]}" "${profile[@]}" "${measured[@]}" >"$build/export.json"
if [[ "${SHOW:-0}" != 0 ]]; then
    cat "$build/show.txt"
fi

# Lines: a line is executable when the merged view gives it a count; missed when that is 0.
awk -v root="$PWD/" '
    /^\/.*:$/ { file = substr($0, 1, length($0) - 1); sub(root, "", file) }
    /^ *[0-9]+\| *[0-9.]+[kMG]?\|/ {
        split($0, f, "|"); n++
        if (f[2] + 0 == 0) print file ":" f[1] + 0 >"/dev/stderr"
    }
    END { print n }' "$build/show.txt" 2>"$build/lines_missed.txt" >"$build/lines_count.txt"
lines_count=$(cat "$build/lines_count.txt")
lines_missed=$(grep -c . "$build/lines_missed.txt" || true)

# Branch outcomes, per source region over all instantiations: file|text|outcome for each missed.
jq -r --arg root "$PWD/" '
    [.data[0].functions[] as $f | $f.branches[]
     | {file: ($f.filenames[.[6]] | ltrimstr($root)), at: .[0:4], t: (.[4] > 0), e: (.[5] > 0)}]
    | map(select(.file | test("^(src|include/pomel_avl/internal)/")))
    | group_by([.file, .at])
    | map({file: .[0].file, at: .[0].at, t: (map(.t) | any), e: (map(.e) | any)})
    | "count \(length * 2)", (.[] | select(.t | not) | "\(.file)|\(.at | map(tostring) | join(":"))|true"),
      (.[] | select(.e | not) | "\(.file)|\(.at | map(tostring) | join(":"))|false")' \
    "$build/export.json" >"$build/branches.txt"
branches_count=$(sed -n 's/^count //p' "$build/branches.txt")
# The condition's text, from its region (one line, as every condition of the library is).
: >"$build/branches_missed.txt"
while IFS='|' read -r file at outcome; do
    IFS=: read -r l1 c1 l2 c2 <<<"$at"
    text=$(sed -n "${l1}p" "$file" | cut -c"$c1-$((c2 - 1))")
    [[ "$l1" == "$l2" ]] || text="$text..."
    echo "$file|$text|$outcome|$file:$l1:$c1" >>"$build/branches_missed.txt"
done < <(grep -v '^count ' "$build/branches.txt")
branches_missed=$(grep -c . "$build/branches_missed.txt" || true)

# MC/DC: a condition is shown when some instantiation has an independence pair for it.
awk -v root="$PWD/" '
    /^\/.*:$/ { file = substr($0, 1, length($0) - 1); sub(root, "", file) }
    /Condition C[0-9]+ --> \(/ {
        match($0, /C[0-9]+/); c = substr($0, RSTART, RLENGTH)
        match($0, /\([0-9]+:[0-9]+\)/); at[c] = file ":" substr($0, RSTART + 1, RLENGTH - 2)
        seen[at[c]] = 1
    }
    /C[0-9]+-Pair: covered/ {
        match($0, /C[0-9]+/); shown[at[substr($0, RSTART, RLENGTH)]] = 1
    }
    END {
        for (k in seen) { n++; if (!(k in shown)) print k >"/dev/stderr" }
        print n + 0
    }' "$build/show.txt" 2>"$build/mcdc_missed.txt" >"$build/mcdc_count.txt"
mcdc_count=$(cat "$build/mcdc_count.txt")
mcdc_missed=$(grep -c . "$build/mcdc_missed.txt" || true)

printf 'coverage: lines %s/%s, branch outcomes %s/%s, MC/DC condition pairs %s/%s\n' \
    "$((lines_count - lines_missed))" "$lines_count" "$((branches_count - branches_missed))" \
    "$branches_count" "$((mcdc_count - mcdc_missed))" "$mcdc_count"

status=0
while read -r where; do
    echo "coverage: line $where never ran" >&2
    status=1
done <"$build/lines_missed.txt"
while IFS='|' read -r file text outcome where; do
    if reason=$(grep -F "branch|$file|$text|$outcome|" <<<"$EXEMPT"); then
        echo "coverage: exempt: $outcome outcome of '$text' in $file (${reason##*|})"
    else
        echo "coverage: '$text' ($where) was never $outcome" >&2
        status=1
    fi
done <"$build/branches_missed.txt"
while read -r where; do
    if reason=$(grep -F "mcdc|$where|" <<<"$EXEMPT"); then
        echo "coverage: exempt: condition $where (${reason##*|})"
    else
        echo "coverage: no test shows condition $where deciding on its own" >&2
        status=1
    fi
done <"$build/mcdc_missed.txt"
# An exemption that no longer matches anything missed is stale.
while IFS='|' read -r kind a b c _; do
    [[ -n "$kind" ]] || continue
    if [[ "$kind" == branch ]]; then
        grep -qF "$a|$b|$c|" "$build/branches_missed.txt" ||
            echo "coverage: the exempt $c outcome of '$b' in $a is shown now (or gone): drop it" >&2
    else
        grep -qxF "$a" "$build/mcdc_missed.txt" ||
            echo "coverage: exempt condition $a is shown now (or gone): drop it" >&2
    fi
done <<<"$EXEMPT"
if [[ $status != 0 ]]; then
    echo "coverage: SHOW=1 $0 prints the annotated sources" >&2
    exit 1
fi
echo "coverage: every line, branch outcome and MC/DC condition pair of the library and its" \
    "engine shown, but the exempt ones above"
