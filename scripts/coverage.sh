#!/usr/bin/env bash
# Builds the coverage preset (clang 19 source-based coverage with MC/DC), runs every test with a
# profile per process (death-test children included), merges the profiles and reports lines,
# branches and MC/DC condition pairs over every source of the library: src/ and the engine,
# include/pomel_avl/internal/. Fails when any line or branch was never taken, or any condition
# was never shown to decide its decision on its own (an MC/DC pair), unless that condition is
# listed in EXEMPT below with the reason why no test can show it.
#
#   scripts/coverage.sh            report and gate
#   SHOW=1 scripts/coverage.sh     also print the annotated sources of every measured file
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh coverage ci >&2
LLVM_COV=llvm-cov-19
LLVM_PROFDATA=llvm-profdata-19

# Conditions that cannot be shown independently, one per line: file:line:column of the condition
# as llvm-cov names it, then the reason. None today: every condition pair is covered.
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
objects=("$build/src/libpomel_avl.so" -object "$build/src/libpomel_avl_trace_standin.so")
build_root=$(realpath "$build")
while read -r program; do
    program=$(realpath "$program" 2>/dev/null) || continue
    [[ "$program" == "$build_root"/* && -x "$program" ]] || continue
    [[ "$(head -c 4 "$program" | tr -d '\0')" == "$(printf '\177ELF')" ]] || continue
    objects+=(-object "$program")
done < <(ctest --test-dir "$build" --show-only=json-v1 | jq -r '.tests[].command[0]' | sort -u)

mapfile -t measured < <(find src include/pomel_avl/internal -type f \
    \( -name '*.cpp' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) | sort)
profile=(-instr-profile="$build/coverage.profdata")

"$LLVM_COV" report "${objects[@]}" "${profile[@]}" -show-branch-summary -show-mcdc-summary \
    -show-region-summary=false "${measured[@]}" | tee "$build/report.txt"
if [[ "${SHOW:-0}" != 0 ]]; then
    "$LLVM_COV" show "${objects[@]}" "${profile[@]}" -show-branches=count -show-mcdc \
        -show-instantiations=false "${measured[@]}"
fi

# Totals: lines, branches and MC/DC conditions, each as covered/count.
"$LLVM_COV" export "${objects[@]}" "${profile[@]}" -summary-only "${measured[@]}" \
    >"$build/summary.json"
read -r lines_covered lines_count branches_covered branches_count mcdc_covered mcdc_count < <(
    jq -r '.data[0].totals | [.lines.covered, .lines.count, .branches.covered, .branches.count,
           .mcdc.covered, .mcdc.count] | @tsv' "$build/summary.json")
printf 'coverage: lines %s/%s, branches %s/%s, MC/DC condition pairs %s/%s\n' \
    "$lines_covered" "$lines_count" "$branches_covered" "$branches_count" "$mcdc_covered" \
    "$mcdc_count"

# The conditions without an independence pair, as file:line:column. A template of the engine is
# instantiated once for the C calls (a function pointer) and once per comparison type of the C++
# tests; like the totals above, which count each function at its best instantiation, a condition
# counts as shown when some instantiation shows it.
"$LLVM_COV" show "${objects[@]}" "${profile[@]}" -show-mcdc -show-instantiations=true \
    "${measured[@]}" >"$build/mcdc.txt"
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
    END { for (k in seen) if (!(k in shown)) print k }' "$build/mcdc.txt" |
    sort >"$build/mcdc_missed.txt"

status=0
exempt_count=$(grep -c . <<<"$EXEMPT" || true)
if [[ "$lines_covered" != "$lines_count" || "$branches_covered" != "$branches_count" ]]; then
    echo "coverage: a line or a branch of the library was never taken:" >&2
    awk '$1 ~ /^(src|include)\// && ($6 != 0 || $9 != 0)' "$build/report.txt" >&2
    status=1
fi
while read -r where; do
    [[ -n "$where" ]] || continue
    if ! grep -q "^$where " <<<"$EXEMPT"; then
        echo "coverage: no test shows condition $where deciding on its own" >&2
        status=1
    fi
done <"$build/mcdc_missed.txt"
if ((mcdc_count - mcdc_covered > exempt_count)); then
    echo "coverage: $((mcdc_count - mcdc_covered)) MC/DC condition pairs missing," \
        "$exempt_count exempt" >&2
    status=1
fi
while read -r where reason; do
    [[ -n "$where" ]] || continue
    grep -qx "$where" "$build/mcdc_missed.txt" ||
        echo "coverage: exempt condition $where is covered now; drop it from EXEMPT" >&2
    echo "coverage: exempt: $where ($reason)"
done <<<"$EXEMPT"
if [[ $status != 0 ]]; then
    echo "coverage: SHOW=1 $0 prints the annotated sources" >&2
    exit 1
fi
echo "coverage: every line, branch and MC/DC condition pair of the library and its engine taken"
