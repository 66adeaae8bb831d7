#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a benchmark run (raw.json from bench/workloads.cpp, meta.txt from scripts/bench.sh) into
tables and a plot.

    scripts/bench_report.py DIR [--readme bench/README.md --image-prefix results/]

Writes into DIR: results.csv (ns per operation: median, min and max over the repetitions, for
every container), ratios.csv (ours over each peer: median, quartiles, min and max of the
per-repetition ratios), results.md (the tables), plot.gp and its plot_*.dat (gnuplot writes
ratios.png and times.png from them). With --readme, the tables also replace what stands between
that README's bench-results markers.

A ratio is always taken inside one repetition: ours in repetition r over the peer in
repetition r, two runs that the schedule put within seconds of each other. Then the median of
those ratios is reported, with their spread. Below 1: ours is faster.
"""
import argparse
import csv
import json
import math
import os
import re
import statistics
import sys

C_CALLS = "pomel_avl"
CXX = "pomel_avl_cxx"
FLOOR = "floor"
FORMS = ["branchless", "branchy"]
WORKLOADS = ["insert_random", "insert_ascending", "insert_sequential", "push_back",
             "insert_end_hint", "multiset_insert_equal", "search_hit", "search_miss",
             "successor_absent", "delete_random", "iterate", "iterate_callback", "mixed",
             "order_book"]
# Insertion of a new maximum: the peers' own calls for it, against ours where the C++ set has the
# same call, else against its plain insertion of the same records (insert_sequential).
NEW_MAXIMUM = [("push_back", "boost_avl_small"), ("insert_end_hint", "boost_avl_small"),
               ("insert_end_hint", "std_set")]
# Peers in the order of the tables' columns; "fn" ones call the comparator through a pointer and
# are compared in the same comparator form as ours.
PEERS = [("boost_avl_small", "inline"), ("boost_avl", "inline"), ("std_set", "inline"),
         ("bsd_rb", "inline"), ("gtree", "fn"), ("tsearch", "fn")]
HOW = {
    C_CALLS: "the C calls (e_avl_*), comparator through a pointer; iterate: "
             "e_avl_get_first/e_avl_get_next_threaded, iterate_callback: e_avl_walk",
    CXX: "pomel_avl::set (pomel_avl.hpp) on the same records, keyed by the key member, "
         "std::less<>",
    FLOOR: "the bare descent through the comparator pointer over a tree e_avl_insert built, a "
           "conditional move per level (bench/floor.cpp)",
    "std_set": "std::set, a node per element (a copy of the record)",
    "boost_avl": "Boost.Intrusive avl_set, default member hook (32 bytes, safe_link)",
    "boost_avl_small": "Boost.Intrusive avl_set, optimize_size<true> hook (24 bytes, normal_link)",
    "bsd_rb": "libbsd <bsd/sys/tree.h> RB_*, comparator inlined, 32-byte RB_ENTRY; successor: "
              "RB_NFIND",
    "gtree": "GLib GTree, comparator through a pointer, a node per element from g_slice; "
             "iterate: g_tree_node_first/next, iterate_callback: g_tree_foreach",
    "tsearch": "glibc tsearch/tfind/tdelete, comparator through a pointer, a node per element "
               "from malloc; iterate_callback: twalk_r; no successor",
}
README_BEGIN = "<!-- bench-results:begin -->"
README_END = "<!-- bench-results:end -->"


def load(path):
    """times[(workload, container, form, n)] = {repetition: ns}, memory, errors, context."""
    with open(path) as f:
        data = json.load(f)
    times, memory, errors = {}, {}, []
    for b in data["benchmarks"]:
        name = re.sub(r"/(iterations|repeats):\d+$", "", b["run_name"])
        if b.get("error_occurred"):
            errors.append("%s: %s" % (name, b.get("error_message", "error")))
            continue
        parts = name.split("/")
        if len(parts) != 4:
            sys.exit("%s: %s is not named workload/container/form/n; this raw.json comes from "
                     "an older harness" % (path, name))
        workload, container, form, n = parts
        if b.get("run_type") == "aggregate":
            continue
        if workload == "memory":
            memory[container] = b["bytes_per_elem"]
        elif "ns_per_op" in b:
            rep = (int(b.get("rep", 0)), b.get("repetition_index", 0))
            times.setdefault((workload, container, form, int(n)), {})[rep] = b["ns_per_op"] * 1e9
    return data["context"], times, memory, errors


def quantile(xs, q):
    xs = sorted(xs)
    pos = (len(xs) - 1) * q
    lo = int(math.floor(pos))
    hi = min(lo + 1, len(xs) - 1)
    return xs[lo] + (xs[hi] - xs[lo]) * (pos - lo)


def summary(xs):
    return {"median": statistics.median(xs), "q1": quantile(xs, 0.25), "q3": quantile(xs, 0.75),
            "min": min(xs), "max": max(xs), "reps": len(xs)}


def ratio(times, ours, theirs):
    """Per-repetition ratios of ours over theirs, summarised; None without a common repetition."""
    a, b = times.get(ours), times.get(theirs)
    if not a or not b:
        return None
    common = sorted(set(a) & set(b))
    if not common:
        return None
    return summary([a[r] / b[r] for r in common])


def fmt_time(x):
    return "%.1f" % x if x < 100 else "%.0f" % x


def fmt_ratio(s):
    if s is None:
        return "-"
    if s["reps"] == 1:
        return "%.2f" % s["median"]
    return "%.2f (%.2f–%.2f)" % (s["median"], s["min"], s["max"])


def peer_form(kind, form):
    return form if kind == "fn" else "inline"


def ratio_table(times, sizes, ours, columns, title):
    """Rows of workload and n; a column per (label, container, form) of the peer."""
    lines = [title, ""]
    header = ["workload", "n"] + [label for label, _, _ in columns]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "---|" * len(header))
    for wl in WORKLOADS:
        for n in sizes:
            if (wl, ours[0], ours[1], n) not in times:
                continue
            cells = [fmt_ratio(ratio(times, (wl, ours[0], ours[1], n), (wl, c, f, n)))
                     for _, c, f in columns]
            if all(c == "-" for c in cells):
                continue
            lines.append("| %s | {:,} | %s |".format(n) % (wl, " | ".join(cells)))
    lines.append("")
    return lines


def new_maximum_rows(times, sizes):
    rows = []
    for wl, peer in NEW_MAXIMUM:
        for n in sizes:
            theirs = (wl, peer, "inline", n)
            if theirs not in times:
                continue
            ours_wl = wl if (wl, CXX, "inline", n) in times else "insert_sequential"
            s = ratio(times, (ours_wl, CXX, "inline", n), theirs)
            if s:
                rows.append("| %s | %s | {:,} | %s | %s |".format(n) % (wl, peer, ours_wl,
                                                                        fmt_ratio(s)))
    return rows


def context_line(context, meta, times):
    reps = max([len(v) for v in times.values()] or [0])
    parts = ["Run of %s" % meta.get("date", context.get("date", "?")[:16].replace("T", " "))]
    if "commit" in meta:
        parts.append("commit %s" % meta["commit"])
    parts.append("on %s" % meta.get("cpu", "%d CPUs at %.0f MHz" % (
        context.get("num_cpus", 0), context.get("mhz_per_cpu", 0))))
    if "opt" in meta:
        parts.append("built at %s" % meta["opt"])
    if "pinned" in meta:
        parts.append("pinned to CPU %s" % meta["pinned"])
    parts.append("load average %s at the start" % meta.get(
        "load", ", ".join("%.2f" % x for x in context.get("load_avg", []))))
    text = ", ".join(parts) + ". %d repetitions" % reps
    if "min_time" in meta:
        text += " of at least %s s per run" % meta["min_time"]
    return text + "."


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--readme", help="README to splice the tables into")
    ap.add_argument("--image-prefix", default="",
                    help="path of DIR as the README sees it, for the plot's link")
    args = ap.parse_args()
    outdir = args.dir
    context, times, memory, errors = load(os.path.join(outdir, "raw.json"))
    meta = {}
    meta_path = os.path.join(outdir, "meta.txt")
    if os.path.exists(meta_path):
        with open(meta_path) as f:
            for line in f:
                if ":" in line:
                    k, v = line.split(":", 1)
                    meta[k.strip()] = v.strip()
    if errors:
        for e in errors:
            print("error: " + e, file=sys.stderr)
        sys.exit("%d benchmarks failed their checks; no report" % len(errors))
    if not times:
        sys.exit("%s holds no timed runs" % os.path.join(outdir, "raw.json"))
    sizes = sorted({k[3] for k in times})
    containers = sorted({(k[1], k[2]) for k in times if k[0] in WORKLOADS},
                        key=lambda c: (c[0] != C_CALLS, c[0] != CXX, c[0] == FLOOR, c))

    with open(os.path.join(outdir, "results.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["workload", "n", "container", "form", "reps", "median_ns", "min_ns",
                    "max_ns"])
        for wl in WORKLOADS:
            for n in sizes:
                for c, form in containers:
                    v = times.get((wl, c, form, n))
                    if v:
                        s = summary(list(v.values()))
                        w.writerow([wl, n, c, form, s["reps"], "%.3f" % s["median"],
                                    "%.3f" % s["min"], "%.3f" % s["max"]])

    # Every ratio worth reading: the C calls in each form over every peer (in the same form for
    # the comparator-pointer peers and the floor), the C++ set over every peer and the C calls.
    pairs = []
    for form in FORMS:
        for c, kind in PEERS + [(FLOOR, "fn")]:
            pairs.append(((C_CALLS, form), (c, peer_form(kind, form))))
    for c, _ in PEERS[:4]:
        pairs.append(((CXX, "inline"), (c, "inline")))
    pairs.append(((CXX, "inline"), (C_CALLS, "branchless")))
    pairs.append(((CXX, "inline"), (FLOOR, "branchless")))
    with open(os.path.join(outdir, "ratios.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["workload", "n", "ours", "ours_form", "peer", "peer_form", "reps", "median",
                    "q1", "q3", "min", "max"])
        for wl in WORKLOADS:
            for n in sizes:
                for (o, of), (p, pf) in pairs:
                    s = ratio(times, (wl, o, of, n), (wl, p, pf, n))
                    if s:
                        w.writerow([wl, n, o, of, p, pf, s["reps"]] +
                                   ["%.4f" % s[k] for k in ("median", "q1", "q3", "min", "max")])

    lines = [context_line(context, meta, times), "",
             "Each cell is the median over the repetitions of ours over the peer, both timed in "
             "the same repetition, then the least and greatest of those ratios. Below 1: ours is "
             "faster. Quartiles are in ratios.csv, times in results.csv.", ""]
    for form, what in (("branchless", "the branch-free comparator `(a > b) - (a < b)`"),
                       ("branchy", "the branchy comparator `a < b ? -1 : a == b ? 0 : 1`")):
        if not any(k[1] == C_CALLS and k[2] == form for k in times):
            continue
        cols = [(c, c, peer_form(kind, form)) for c, kind in PEERS] + [(FLOOR, FLOOR, form)]
        lines += ratio_table(times, sizes, (C_CALLS, form), cols,
                             "**The C calls over each peer**, with %s in every container that "
                             "calls a comparator through a pointer (ours, GTree, tsearch, the "
                             "floor):" % what)
    if any(k[1] == CXX for k in times):
        cols = [(c, c, "inline") for c, _ in PEERS[:4]]
        cols += [("C calls", C_CALLS, "branchless"), ("floor", FLOOR, "branchless")]
        lines += ratio_table(times, sizes, (CXX, "inline"), cols,
                             "**The C++ set (`pomel_avl::set`) over each peer** (the C calls and "
                             "the floor with the branch-free comparator):")
    rows = new_maximum_rows(times, sizes)
    if rows:
        lines += ["**A new maximum each time**: the C++ set over each peer's own call for it, "
                  "records laid out in key order. Where the set lacks the call, its plain "
                  "insertion (`insert_sequential`) stands in:", "",
                  "| peer's call | peer | n | ours | ratio |", "|---|---|---|---|---|"] + rows + [""]
    lines.append("**Time per operation**, ns, median over the repetitions:")
    lines.append("")
    header = ["workload", "n"] + ["%s %s" % (c, f) if f != "inline" else c
                                  for c, f in containers]
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "---|" * len(header))
    for wl in WORKLOADS:
        for n in sizes:
            vals = [times.get((wl, c, f, n)) for c, f in containers]
            if not any(vals):
                continue
            cells = [fmt_time(statistics.median(v.values())) if v else "-" for v in vals]
            lines.append("| %s | {:,} | %s |".format(n) % (wl, " | ".join(cells)))
    lines.append("")
    pause = [(n, times.get(("pause_overhead", "harness", "none", n))) for n in sizes]
    if any(v for _, v in pause):
        lines.append("The timer's pause and resume between the passes of insertion and deletion, "
                     "spread over a pass, in ns per operation (medians): %s. The part of it that "
                     "falls in the timed region adds to every container's figure alike." % ", ".join(
                         "%s at n = {:,}".format(n) % fmt_time(statistics.median(v.values()))
                         for n, v in pause if v))
        lines.append("")
    lines.append("| container | bytes per element beyond the 40-byte record | what is measured |")
    lines.append("|---|---|---|")
    for c in sorted({c for c, _ in containers}, key=lambda c: [x for x, _ in containers].index(c)):
        m = memory.get(c)
        lines.append("| %s | %s | %s |" % (c, "%.1f" % m if m is not None else "-",
                                           HOW.get(c, "")))
    lines.append("")
    with open(os.path.join(outdir, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    write_plots(outdir, times, sizes, containers)

    if args.readme:
        with open(args.readme) as f:
            text = f.read()
        if README_BEGIN not in text or README_END not in text:
            sys.exit("%s has no %s ... %s markers" % (args.readme, README_BEGIN, README_END))
        head, rest = text.split(README_BEGIN, 1)
        _, tail = rest.split(README_END, 1)
        block = "\n".join(lines)
        block += ("\n![ours over each peer against n, per workload](%sratios.png)\n\n"
                  "![ns per operation against n, per workload](%stimes.png)\n" % (
                      args.image_prefix, args.image_prefix))
        with open(args.readme, "w") as f:
            f.write(head + README_BEGIN + "\n" + block + "\n" + README_END + tail)
        print("updated %s" % args.readme)
    print("wrote %s/results.csv, ratios.csv, results.md and plot.gp" % outdir)


def write_plots(outdir, times, sizes, containers):
    """gnuplot: ratios.png (the C calls, branch-free, over each peer, with the spread as error
    bars) and times.png (ns per operation of every container), one panel per workload."""
    plotted = [wl for wl in WORKLOADS if any(k[0] == wl for k in times)]
    peers = [(c, peer_form(kind, "branchless")) for c, kind in PEERS] + [(FLOOR, "branchless")]
    gp = []
    cols = 3
    rows = int(math.ceil(len(plotted) / cols)) or 1
    common = ["set logscale x", "set grid", "set key top left font ',7'", "set xlabel 'n'",
              "set xtics (1000, 10000, 100000, 1000000, 10000000)", "set format x '%.0s%c'"]
    gp += ["set terminal pngcairo size %d,%d font ',9'" % (420 * cols, 330 * rows),
           "set termoption noenhanced",
           "set output '%s'" % os.path.join(outdir, "ratios.png"),
           "set multiplot layout %d,%d title 'The C calls (branch-free comparator) over each "
           "peer: median of per-repetition ratios, bars from least to greatest'" % (rows, cols)]
    gp += common + ["set ylabel 'ours / peer'"]
    for wl in plotted:
        dat = os.path.join(outdir, "plot_ratio_%s.dat" % wl)
        with open(dat, "w") as f:
            f.write("# n " + " ".join("%s(median min max)" % p for p, _ in peers) + "\n")
            for n in sizes:
                row = []
                for p, pf in peers:
                    s = ratio(times, (wl, C_CALLS, "branchless", n), (wl, p, pf, n))
                    row += ["NaN"] * 3 if s is None else [
                        "%.4f" % s["median"], "%.4f" % s["min"], "%.4f" % s["max"]]
                f.write("%d %s\n" % (n, " ".join(row)))
        series = ["1 with lines lc rgb 'black' dt 2 notitle"]
        for i, (p, pf) in enumerate(peers):
            if any(ratio(times, (wl, C_CALLS, "branchless", n), (wl, p, pf, n)) for n in sizes):
                series.append("'%s' using ($1*%.3f):%d:%d:%d with yerrorlines lt %d title '%s'" % (
                    dat, 1.04 ** i, 3 * i + 2, 3 * i + 3, 3 * i + 4, i + 1, p))
        gp.append("set title '%s'" % wl.replace("_", " "))
        gp.append("plot " + ", ".join(series))
    gp.append("unset multiplot")
    gp += ["set output '%s'" % os.path.join(outdir, "times.png"),
           "set multiplot layout %d,%d title 'ns per operation against n (medians)'" % (
               rows, cols)]
    gp += common + ["set logscale y", "set ylabel 'ns/op'"]
    for wl in plotted:
        dat = os.path.join(outdir, "plot_time_%s.dat" % wl)
        with open(dat, "w") as f:
            f.write("# n " + " ".join("%s/%s" % c for c in containers) + "\n")
            for n in sizes:
                vals = [times.get((wl, c, form, n)) for c, form in containers]
                f.write("%d %s\n" % (n, " ".join(
                    "NaN" if not v else "%.3f" % statistics.median(v.values()) for v in vals)))
        series = []
        for i, (c, form) in enumerate(containers):
            if any(k[0] == wl and k[1] == c and k[2] == form for k in times):
                lw = 3 if c in (C_CALLS, CXX) else 1
                series.append("'%s' using 1:%d with linespoints lt %d lw %d title '%s'" % (
                    dat, i + 2, i + 1, lw, c if form == "inline" else "%s %s" % (c, form)))
        gp.append("set title '%s'" % wl.replace("_", " "))
        gp.append("plot " + ", ".join(series))
    gp.append("unset multiplot")
    with open(os.path.join(outdir, "plot.gp"), "w") as f:
        f.write("\n".join(gp) + "\n")


if __name__ == "__main__":
    main()
