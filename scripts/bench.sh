#!/usr/bin/env bash
# Builds the benchmark suite (bench preset, Release), runs libpomel_avl and its peers side by side
# with repetitions, and writes the medians under bench/results/: raw.json (Google Benchmark's
# output), results.csv, results.md (ns/op and our time over each peer's) and results.png (ns/op
# against n, one panel per workload).
#
#   scripts/bench.sh                 install missing packages, build, run everything
#   BENCH_FILTER=regex BENCH_REPS=3 BENCH_MIN_TIME=0.1 scripts/bench.sh
#   scripts/bench.sh --report-only   rebuild the CSV, table and plot from raw.json
#   scripts/bench.sh --smoke         CI: build and run every benchmark once at n = 1,000, for
#                                    errors only; no timing is judged and nothing is written
#
# Run it while nothing else of yours is building: the figures are medians, but a busy machine
# still widens them.
set -euo pipefail
cd "$(dirname "$0")/.."

results=bench/results
packages=(cmake g++ pkg-config libbenchmark-dev libboost-dev libbsd-dev libglib2.0-dev gnuplot-nox
          python3)

install_missing() {
    local missing=() sudo=""
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "installing: ${missing[*]}"
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null
    fi
}

if [[ "${1:-}" == "--smoke" ]]; then
    install_missing
    cmake --preset bench >/dev/null
    cmake --build --preset bench
    # Each benchmark checks its container's answers before timing and fails the run on a wrong
    # one; the profile driver must run too.
    out=$(mktemp)
    ./build/bench/bench/pomel_avl_bench --benchmark_filter='/1000$|^memory/' \
        --benchmark_min_time=0.001 | tee "$out"
    if grep -q 'ERROR OCCURRED' "$out"; then
        echo "a benchmark reported an error" >&2
        exit 1
    fi
    rm -f "$out"
    ./build/bench/bench/pomel_avl_profile delete_random 1000
    exit 0
fi

if [[ "${1:-}" != "--report-only" ]]; then
    install_missing
    cmake --preset bench >/dev/null
    cmake --build --preset bench --target pomel_avl_bench
    mkdir -p "$results"
    rm -f "$results/raw_cxx.json" # the typed-interface table then comes from this run
    ./build/bench/bench/pomel_avl_bench \
        --benchmark_filter="${BENCH_FILTER:-.}" \
        --benchmark_repetitions="${BENCH_REPS:-5}" \
        --benchmark_min_time="${BENCH_MIN_TIME:-0.2}" \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$results/raw.json" --benchmark_out_format=json
fi

python3 scripts/bench_report.py "$results"
if command -v gnuplot >/dev/null; then
    gnuplot "$results/plot.gp" 2>/dev/null
    echo "wrote $results/results.png"
fi
