#!/usr/bin/env bash
# Instruction counts per workload, from callgrind (repeatable, unlike timings on a shared
# machine): scripts/profile.sh [n] (default 100000); PROFILE_FORM=branchy for the branchy
# comparator, PROFILE_WORKLOADS="search_hit cxx_search_hit" for a few, PROFILE_BRANCH_SIM=1 to add
# callgrind's simulated mispredicted branches (conditional and indirect) per operation and per
# level; PROFILE_SAFE_LINK=1 to link the cxx_ workloads' records through a checked hook, so that
# the set makes its safe-link checks (built apart, in build/bench-safe-link).
#
# Counts only the measured part of each workload (the driver's counted()), the comparator
# included: the C calls, the same through pomel_avl::set (cxx_), the bare descent ours is
# measured against (floor_), and Boost.Intrusive's avl_set with optimize_size (boost_). Columns:
# instructions in all, per operation, comparator calls per operation (counted in a second, native
# run; the C++ set's and Boost's descents visit the same nodes), instructions per level (per
# comparator call), and of those the ones beside the comparator's own body (the container and the
# driver's loop; only where the comparator is a function of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100000}
form=${PROFILE_FORM:-branchless}
workloads=${PROFILE_WORKLOADS:-"insert_random insert_ascending search_hit search_miss successor_absent
    iterate iterate_callback delete_random
    cxx_insert_random cxx_insert_ascending cxx_search_hit cxx_search_miss cxx_successor_absent
    cxx_iterate cxx_iterate_callback cxx_delete_random
    floor_search_hit floor_search_miss floor_successor_absent
    boost_insert_random boost_insert_ascending boost_search_hit boost_search_miss
    boost_successor_absent boost_iterate boost_delete_random"}
if [ "${PROFILE_SAFE_LINK:-0}" = 0 ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j 6 --target pomel_avl_profile >/dev/null
    driver=build/bench/bench/pomel_avl_profile
else
    cmake --preset bench -B build/bench-safe-link -DCMAKE_CXX_FLAGS=-DPOMEL_AVL_PROFILE_SAFE_HOOK=1 \
        >/dev/null
    cmake --build build/bench-safe-link -j 6 --target pomel_avl_profile >/dev/null
    driver=build/bench-safe-link/bench/pomel_avl_profile
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "n = $n, $form comparator"
sim=${PROFILE_BRANCH_SIM:-0}
sim_options=()
[ "$sim" = 0 ] || sim_options=(--branch-sim=yes)
printf '%-24s %13s %9s %11s %9s %11s' workload instructions per_op compares/op per_level \
    beside_cmp
[ "$sim" = 0 ] && echo || printf ' %14s %15s\n' mispredicts/op mispredicts/lvl
# Symbols bound at load, so that no count holds the first call's lazy binding, which differs
# with the library's layout from build to build.
for w in $workloads; do
    LD_BIND_NOW=1 valgrind --tool=callgrind "${sim_options[@]}" --collect-atstart=no \
        '--toggle-collect=*counted<*' \
        --callgrind-out-file="$out/$w.out" "$driver" "--form=$form" "$w" "$n" >/dev/null 2>&1 ||
        { echo "$w: the driver failed" >&2; exit 1; }
    callgrind_annotate --threshold=100 "$out/$w.out" >"$out/$w.txt" 2>/dev/null
    ir=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$out/$w.txt")
    # With the simulation the totals are Ir Bc Bcm Bi Bim, each followed by its percentage.
    missed=$(awk '/PROGRAM TOTALS/ {gsub(",", ""); print $5 + $9}' "$out/$w.txt")
    # The comparator's own instructions: the functions named *_compare<...>.
    cmp=$(awk '/_compare</ {gsub(",", "", $1); s += $1} END {print s + 0}' "$out/$w.txt")
    calls=$("$driver" --levels "--form=$form" "$w" "$n" | sed -n 's/.*compares_per_op=\([0-9.]*\).*/\1/p')
    awk -v w="$w" -v ir="$ir" -v cmp="$cmp" -v n="$n" -v c="$calls" -v sim="$sim" \
        -v missed="$missed" 'BEGIN {
        per_op = ir / n
        if (c > 0 && cmp > 0) {
            printf "%-24s %13d %9.1f %11.2f %9.1f %11.1f", w, ir, per_op, c, per_op / c,
                (ir - cmp) / n / c
        } else if (c > 0) {
            printf "%-24s %13d %9.1f %11.2f %9.1f %11s", w, ir, per_op, c, per_op / c, "-"
        } else {
            printf "%-24s %13d %9.1f %11s %9s %11s", w, ir, per_op, "-", "-", "-"
        }
        if (sim == 0) {
            printf "\n"
        } else if (c > 0) {
            printf " %14.2f %15.2f\n", missed / n, missed / n / c
        } else {
            printf " %14.2f %15s\n", missed / n, "-"
        }
    }'
done
