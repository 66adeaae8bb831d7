#!/usr/bin/env bash
# Instruction counts of the library per workload, from callgrind (repeatable, unlike timings on a
# shared machine). Counts only the run_* function of each workload, the library's calls and the
# comparator included: scripts/profile.sh [n] (default 100000). The cxx_ workloads run the same
# operations through pomel_avl.hpp.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100000}
cmake --preset bench >/dev/null
cmake --build --preset bench --target pomel_avl_profile >/dev/null
out=$(mktemp -d)
printf '%-18s %14s %10s\n' workload instructions per_op
for w in insert_random insert_ascending search_hit search_miss successor_absent iterate \
         iterate_callback delete_random cxx_insert_random cxx_search_hit cxx_iterate; do
    case $w in
        cxx_search_hit) fn=run_cxx_search ;;
        cxx_*) fn=run_$w ;;
        search_*) fn=run_search ;;
        successor_absent) fn=run_successor ;;
        iterate) fn=run_iterate ;;
        iterate_callback) fn=run_walk ;;
        delete_random) fn=run_delete ;;
        *) fn=run_$w ;;
    esac
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect="*$fn(*" \
        --callgrind-out-file="$out/$w.out" build/bench/bench/pomel_avl_profile "$w" "$n" \
        >/dev/null 2>&1
    ir=$(callgrind_annotate "$out/$w.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
    printf '%-18s %14s %10.1f\n' "$w" "$ir" "$(echo "$ir / $n" | bc -l)"
done
rm -rf "$out"
