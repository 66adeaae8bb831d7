#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tables of the set algebra's benchmarks (bench/algebra.cpp) from their JSON output.

    scripts/bench_algebra_report.py FILE.json [FILE.json ...]

For every workload/layout/n/m: each container's ns per operation (median over the repetitions,
with min and max), ours (pomel_avl_cxx) over each peer, and for the parallel workloads the
sequential call over each thread count (the speed-up). A ratio is taken inside one repetition,
then the median of those ratios is given with their least and greatest, as bench_report.py
does for the main suite. Below 1: ours is faster; a speed-up above 1: the threads are faster.
"""
import json
import statistics
import sys
from collections import defaultdict


def spread(values):
    return f"{statistics.median(values):.3g} [{min(values):.3g}, {max(values):.3g}]"


def main(paths):
    runs = defaultdict(lambda: defaultdict(dict))  # case -> container -> rep -> ns
    for path in paths:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration" or "error_occurred" in b:
                    continue
                parts = b["name"].split("/")
                workload, layout, container, n, m = parts[:5]
                case = f"{workload}/{layout}/{n}/{m}"
                runs[case][container][int(b["rep"])] = b["ns_per_op"] * 1e9
    for case in sorted(runs):
        containers = runs[case]
        print(f"## {case}")
        for c in sorted(containers):
            print(f"  {c:18} {spread(list(containers[c].values()))} ns/op")
        base = "sequential" if case.startswith("parallel_") else "pomel_avl_cxx"
        if base not in containers:
            continue
        for c in sorted(containers):
            if c == base:
                continue
            reps = containers[base].keys() & containers[c].keys()
            if not reps:
                continue
            ratios = [containers[base][r] / containers[c][r] for r in reps]
            label = f"speed-up {c}" if base == "sequential" else f"ours / {c}"
            print(f"  {label:30} {spread(ratios)}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
