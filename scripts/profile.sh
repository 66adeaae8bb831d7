#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction counts per workload, from callgrind (repeatable, unlike timings on a shared
# machine): scripts/profile.sh [n...] (default 100000); PROFILE_FORM=branchy for the branchy
# comparator, PROFILE_WORKLOADS="search_hit cxx_search_hit" for a few, PROFILE_BRANCH_SIM=1 to add
# callgrind's simulated mispredicted branches (conditional and indirect) per operation and per
# level; PROFILE_OPT=O2 to count a build at -O2 (in build/bench-O2/) instead of the default -O3;
# PROFILE_SAFE_LINK=1 to link the cxx_ workloads' records through a checked hook, so that the set
# makes its safe-link checks (built apart, in build/bench-<level>-safe-link).
#
# Counts only the measured part of each workload (the driver's counted()), the comparator
# included: the C calls, the same through pomel_avl::set (cxx_), the bare descent ours is
# measured against (floor_), and Boost.Intrusive's avl_set with optimize_size (boost_). Columns:
# instructions in all, per operation, comparator calls per operation (counted in a second, native
# run; the C++ set's and Boost's descents visit the same nodes), instructions per level (per
# comparator call), and of those the ones beside the comparator's own body (the container and the
# driver's loop; only where the comparator is a function of its own).
#
# With two sizes or more (scripts/profile.sh 1000 100000), a last table gives the cost of one
# level between the first size and each other: the difference in instructions per operation over
# the difference in comparator calls per operation, which leaves out what an operation costs
# whatever the depth (the call, the leaf link, the driver's loop).
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("${@:-100000}")
form=${PROFILE_FORM:-branchless}
workloads=${PROFILE_WORKLOADS:-"insert_random insert_ascending insert_sequential search_hit search_miss
    successor_absent iterate iterate_callback delete_random order_book
    cxx_insert_random cxx_insert_ascending cxx_insert_sequential cxx_search_hit cxx_search_miss
    cxx_successor_absent cxx_iterate cxx_iterate_callback cxx_delete_random cxx_order_book
    cxx_push_back cxx_insert_end_hint cxx_multiset_insert_equal
    floor_search_hit floor_search_miss floor_successor_absent
    boost_insert_random boost_insert_ascending boost_insert_sequential boost_push_back
    boost_insert_end_hint boost_multiset_insert_equal boost_search_hit boost_search_miss
    boost_successor_absent boost_iterate boost_delete_random boost_order_book"}
opt=${PROFILE_OPT:-O3}
case $opt in
    O3) build_dir=build/bench ;;
    O2) build_dir=build/bench-O2 ;;
    *) echo "unknown optimisation level $opt: O2 or O3" >&2; exit 2 ;;
esac
cxx_flags=
if [ "${PROFILE_SAFE_LINK:-0}" != 0 ]; then
    build_dir=build/bench-$opt-safe-link
    cxx_flags=-DPOMEL_AVL_PROFILE_SAFE_HOOK=1
fi
# Configured as scripts/bench.sh configures it, so that both count the same build.
cmake --preset bench -B "$build_dir" "-DCMAKE_C_FLAGS_RELEASE=-$opt -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELEASE=-$opt -DNDEBUG" "-DCMAKE_CXX_FLAGS=$cxx_flags" >/dev/null
cmake --build "$build_dir" -j 6 --target pomel_avl_profile >/dev/null
driver=$build_dir/bench/pomel_avl_profile
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sim=${PROFILE_BRANCH_SIM:-0}
sim_options=()
[ "$sim" = 0 ] || sim_options=(--branch-sim=yes)
for n in "${sizes[@]}"; do
    echo "n = $n, $form comparator, -$opt"
    printf '%-28s %13s %9s %11s %9s %11s' workload instructions per_op compares/op per_level \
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
                printf "%-28s %13d %9.1f %11.2f %9.1f %11.1f", w, ir, per_op, c, per_op / c,
                    (ir - cmp) / n / c
            } else if (c > 0) {
                printf "%-28s %13d %9.1f %11.2f %9.1f %11s", w, ir, per_op, c, per_op / c, "-"
            } else {
                printf "%-28s %13d %9.1f %11s %9s %11s", w, ir, per_op, "-", "-", "-"
            }
            if (sim == 0) {
                printf "\n"
            } else if (c > 0) {
                printf " %14.2f %15.2f\n", missed / n, missed / n / c
            } else {
                printf " %14.2f %15s\n", missed / n, "-"
            }
        }'
        echo "$w $n $ir $calls" >>"$out/sizes"
    done
done
if [ "${#sizes[@]}" -gt 1 ]; then
    echo "instructions per level between n = ${sizes[0]} and each larger n, -$opt"
    awk -v first="${sizes[0]}" '
        { ir[$1, $2] = $3; calls[$1, $2] = $4; if (!($1 in seen)) { seen[$1]; order[++k] = $1 }
          if (!($2 in sized)) { sized[$2]; size[++m] = $2 } }
        END {
            printf "%-28s", "workload"
            for (j = 2; j <= m; j++) printf " %12s", "to n=" size[j]
            printf "\n"
            for (i = 1; i <= k; i++) {
                w = order[i]
                printf "%-28s", w
                for (j = 2; j <= m; j++) {
                    dc = calls[w, size[j]] - calls[w, first]
                    if (calls[w, first] > 0 && dc > 0) {
                        printf " %12.2f", (ir[w, size[j]] / size[j] - ir[w, first] / first) / dc
                    } else {
                        printf " %12s", "-"
                    }
                }
                printf "\n"
            }
        }' "$out/sizes"
fi
