#!/usr/bin/env python3
"""Turns Google Benchmark's JSON (raw.json) into results.csv, results.md and a gnuplot script.

Every figure is the median over the repetitions of the counter ns_per_op. The ratio is our time
over the peer's, in the same run: below 1 we are faster.
"""
import csv
import json
import math
import os
import sys

OURS = "pomel_avl"
# pomel_avl_cxx is the library itself through pomel_avl.hpp; its ratio shows what the typed
# interface costs over the raw calls.
PEERS = ["pomel_avl_cxx", "std_set", "boost_avl", "boost_avl_small", "bsd_rb", "gtree", "tsearch"]
WORKLOADS = ["insert_random", "insert_ascending", "search_hit", "search_miss",
             "successor_absent", "iterate", "iterate_callback", "delete_random", "mixed"]
# How each peer calls its comparator: a ratio against an inlined comparator is not like for like.
COMPARATOR = {
    OURS: "through a pointer",
    "pomel_avl_cxx": "through a pointer (generated from the key member and std::less)",
    "std_set": "inlined",
    "boost_avl": "inlined",
    "boost_avl_small": "inlined",
    "bsd_rb": "inlined (generated with the comparator in one unit)",
    "gtree": "through a pointer",
    "tsearch": "through a pointer",
}
HOW = {
    OURS: "intrusive, 24-byte header; iterate: e_avl_get_first/e_avl_get_next_threaded, "
          "iterate_callback: e_avl_walk",
    "pomel_avl_cxx": "the library through pomel_avl::set (pomel_avl.hpp), same records",
    "std_set": "allocates a node per element (copy of the record)",
    "boost_avl": "Boost.Intrusive avl_set, default member hook (32 bytes, safe_link)",
    "boost_avl_small": "Boost.Intrusive avl_set, optimize_size<true> hook (24 bytes, safe_link)",
    "bsd_rb": "libbsd <bsd/sys/tree.h> RB_*, 32-byte RB_ENTRY; successor: RB_NFIND",
    "gtree": "GLib GTree, node per element from g_slice; iterate: g_tree_node_first/next, "
             "iterate_callback: g_tree_foreach; successor: g_tree_upper_bound",
    "tsearch": "glibc tsearch/tfind/tdelete, node per element from malloc; iterate_callback: "
               "twalk_r; no successor operation",
}


def load(path):
    with open(path) as f:
        data = json.load(f)
    times, memory = {}, {}
    data["context"]["repetitions"] = max([b.get("repetitions", 1) for b in data["benchmarks"]]
                                         or [1])
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        parts = b["run_name"].split("/")
        workload, peer, n = parts[0], parts[1], int(parts[2])
        if workload == "memory":
            memory[peer] = b["bytes_per_elem"]
        elif "ns_per_op" in b:
            times[(workload, peer, n)] = b["ns_per_op"] * 1e9
    return data["context"], times, memory


def fmt(x):
    return "%.1f" % x if x < 100 else "%.0f" % x


def main(outdir):
    context, times, memory = load(os.path.join(outdir, "raw.json"))
    sizes = sorted({n for (_, _, n) in times})
    present = [p for p in PEERS if p != "pomel_avl_cxx" and any(k[1] == p for k in times)]

    with open(os.path.join(outdir, "results.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["workload", "n", "container", "ns_per_op", "ours_over_this"])
        for wl in WORKLOADS:
            for n in sizes:
                ours = times.get((wl, OURS, n))
                for p in [OURS] + present:
                    t = times.get((wl, p, n))
                    if t is None:
                        continue
                    ratio = "%.3f" % (ours / t) if ours is not None else ""
                    w.writerow([wl, n, p, "%.2f" % t, ratio])

    lines = []
    lines.append("Run of %s on %s (%d CPUs at %.0f MHz, load average %s); medians of %d "
                 "repetitions, ns per operation. Each cell: the peer's time, then ours over "
                 "theirs (below 1: we are faster)." % (
                     context.get("date", "?")[:16].replace("T", " "), context.get("host_name", "?"),
                     context.get("num_cpus", 0), context.get("mhz_per_cpu", 0),
                     ", ".join("%.2f" % x for x in context.get("load_avg", [])),
                     context["repetitions"]))
    lines.append("")
    header = ["workload", "n", OURS] + present
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "---|" * len(header))
    for wl in WORKLOADS:
        for n in sizes:
            ours = times.get((wl, OURS, n))
            if ours is None and not any((wl, p, n) in times for p in present):
                continue
            row = [wl, "{:,}".format(n), fmt(ours) if ours is not None else "-"]
            for p in present:
                t = times.get((wl, p, n))
                if t is None:
                    row.append("-")
                elif ours is None:
                    row.append(fmt(t))
                else:
                    row.append("%s (%.2f)" % (fmt(t), ours / t))
            lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    # Iteration against the fastest peer by any means (threads or callback).
    lines.append("Full in-order iteration, our faster form against the fastest peer by any means:")
    lines.append("")
    lines.append("| n | ours (best) | fastest peer | its time | ratio |")
    lines.append("|---|---|---|---|---|")
    for n in sizes:
        ours = [times[(wl, OURS, n)] for wl in ("iterate", "iterate_callback")
                if (wl, OURS, n) in times]
        peers = [(times[(wl, p, n)], "%s %s" % (p, wl)) for wl in ("iterate", "iterate_callback")
                 for p in present if (wl, p, n) in times]
        if ours and peers:
            best, who = min(peers)
            lines.append("| {:,} | {} | {} | {} | {:.2f} |".format(n, fmt(min(ours)), who, fmt(best),
                                                                 min(ours) / best))
    lines.append("")
    # The typed C++ interface against the raw C calls, both from one run: raw_cxx.json when a
    # separate run of the two was made, else the main run.
    cxx_path = os.path.join(outdir, "raw_cxx.json")
    cxx_times = load(cxx_path)[1] if os.path.exists(cxx_path) else times
    if any(k[1] == "pomel_avl_cxx" for k in cxx_times):
        lines.append("The typed C++ interface (pomel_avl.hpp) against the raw C calls, same run:")
        lines.append("")
        lines.append("| workload | n | raw C calls | pomel_avl::set | typed over raw |")
        lines.append("|---|---|---|---|---|")
        for wl in WORKLOADS:
            for n in sizes:
                raw = cxx_times.get((wl, OURS, n))
                typed = cxx_times.get((wl, "pomel_avl_cxx", n))
                if raw is not None and typed is not None:
                    lines.append("| %s | {:,} | %s | %s | %.2f |".format(n) % (
                        wl, fmt(raw), fmt(typed), typed / raw))
        lines.append("")
    lines.append("| container | comparator | bytes per element beyond the record | notes |")
    lines.append("|---|---|---|---|")
    for p in [OURS] + present:
        m = memory.get(p)
        lines.append("| %s | %s | %s | %s |" % (p, COMPARATOR[p],
                                                 "%.1f" % m if m is not None else "-", HOW[p]))
    with open(os.path.join(outdir, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # gnuplot: one panel per workload, ns/op against n on log axes, one line per container.
    plotted = [wl for wl in WORKLOADS if any(k[0] == wl for k in times)]
    for wl in plotted:
        with open(os.path.join(outdir, "plot_%s.dat" % wl), "w") as f:
            f.write("# n " + " ".join([OURS] + present) + "\n")
            for n in sizes:
                vals = [times.get((wl, p, n)) for p in [OURS] + present]
                f.write("%d %s\n" % (n, " ".join("NaN" if v is None else "%.3f" % v
                                                  for v in vals)))
    cols = 3
    rows = int(math.ceil(len(plotted) / cols)) or 1
    gp = ["set terminal pngcairo size %d,%d font ',9'" % (420 * cols, 330 * rows),
          "set output '%s'" % os.path.join(outdir, "results.png"), "set termoption noenhanced",
          "set multiplot layout %d,%d title 'libpomel_avl and peers: ns per operation against n "
          "(medians)'" % (rows, cols),
          "set logscale xy", "set grid", "set key top left font ',7'",
          "set xlabel 'n'", "set ylabel 'ns/op'", "set xtics (1000, 10000, 100000, 1000000)",
          "set format x '%.0s%c'"]
    for wl in plotted:
        dat = os.path.join(outdir, "plot_%s.dat" % wl)
        series = []
        for i, p in enumerate([OURS] + present):
            if any(k[0] == wl and k[1] == p for k in times):
                lw = 3 if p == OURS else 1
                series.append("'%s' using 1:%d with linespoints lt %d lw %d title '%s'" % (
                    dat, i + 2, i + 1, lw, p))
        gp.append("set title '%s'" % wl.replace("_", " "))
        gp.append("plot " + ", ".join(series))
    gp.append("unset multiplot")
    with open(os.path.join(outdir, "plot.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")
    print("wrote %s/results.csv and results.md" % outdir)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bench/results")
