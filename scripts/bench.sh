#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmark suite (bench preset, Release) and runs libpomel_avl beside its peers under
# the protocol of bench/README.md: one pinned CPU, the containers of each workload interleaved in
# a fresh order per repetition, ratios taken inside each repetition, and their median and spread
# reported. Results go to build/bench/results/ (raw.json, meta.txt, console.txt, results.md,
# results.csv, ratios.csv, ratios.png, times.png); the tracked bench/results/ and the tables of
# bench/README.md change only with --update-results.
#
#   scripts/bench.sh                   install missing packages, build, run the full measurement
#   scripts/bench.sh --update-results  the same, then copy the results to bench/results/ and
#                                      regenerate bench/README.md's tables from them
#   scripts/bench.sh --large           the opt-in run at n = 10,000,000 (branch-free comparator
#                                      only; about 8 GB of memory): build/bench/results-1e7/,
#                                      or bench/results-1e7/ with --update-results
#   scripts/bench.sh --report-only [DIR]   tables and plots again from DIR/raw.json
#                                      (default build/bench/results)
#   scripts/bench.sh --smoke           CI: every benchmark once at n = 64 and every profile
#                                      workload at n = 1,000, answers checked, no timing judged;
#                                      the set algebra's benchmarks at n = 64 too
#   scripts/bench.sh --algebra         only the set algebra's benchmarks (bench/algebra.cpp), at
#                                      10^5 and 10^6 (with --large: split, build and the parallel
#                                      union at 10^7): DIR/algebra-parallel-{none,only}.json and
#                                      .txt, the sequential ones on the pinned CPU, the parallel
#                                      ones on BENCH_PARALLEL_CPUS; their tables in algebra.md
#                                      (scripts/bench_algebra_report.py); a full run without it
#                                      runs them after the others
#   scripts/bench.sh --opt=O2 ...      any of the above with everything (the library, the peers,
#                                      the harness) compiled at -O2 instead of -O3, in
#                                      build/bench-O2/; its figures go to results-O2/ beside the
#                                      -O3 ones, and --update-results leaves the README alone
#
# Settings (environment): BENCH_OPT (O3 or O2, as --opt), BENCH_CPU (the CPU to pin to; default the last one this shell may use),
# BENCH_REPS (9), BENCH_MIN_TIME (seconds per run, 0.2), BENCH_SIZES (1000,100000,1000000),
# BENCH_FORMS (branchless,branchy), BENCH_FILTER (a Google Benchmark regex over
# workload/container/form/n), BENCH_SEED (the order of the runs, 1), BENCH_ALGEBRA_FILTER (the
# same over the algebra's workload/layout/container/n/m).
#
# Measure only on a quiet machine: nothing else building or running. The script says what it
# sees (load average, busiest processes) before it starts, and records it in meta.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

# The packages the suite needs (Google Benchmark, the peer containers, gnuplot) are the install
# helper's bench group.
install_missing() { bash scripts/install-deps.sh bench; }

# The optimisation level changes the ratios (Boost's insertion gains more from -O2 than ours
# does), so both are measured; -O3 is CMake's Release default and the bench preset's.
opt=${BENCH_OPT:-O3}
for arg in "$@"; do
    case $arg in --opt=*) opt=${arg#--opt=} ;; esac
done
case $opt in
    O3) build_dir=build/bench suffix="" ;;
    O2) build_dir=build/bench-O2 suffix=-O2 ;;
    *) echo "unknown optimisation level $opt: O2 or O3" >&2; exit 2 ;;
esac

build() {
    install_missing
    cmake --preset bench -B "$build_dir" "-DCMAKE_C_FLAGS_RELEASE=-$opt -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELEASE=-$opt -DNDEBUG" >/dev/null
    cmake --build "$build_dir" -j "${BENCH_JOBS:-6}"
}

bench=$build_dir/bench/pomel_avl_bench
algebra=$build_dir/bench/pomel_avl_algebra_bench
profile=$build_dir/bench/pomel_avl_profile

report() { # report DIR [README]
    local dir=$1 readme=${2:-}
    if [ -n "$readme" ]; then
        python3 scripts/bench_report.py "$dir" --readme "$readme" \
            --image-prefix "$(realpath --relative-to="$(dirname "$readme")" "$dir")/"
    else
        python3 scripts/bench_report.py "$dir"
    fi
    if command -v gnuplot >/dev/null; then
        gnuplot "$dir/plot.gp"
        echo "wrote $dir/ratios.png and times.png"
    fi
}

mode=full
update=0
large=0
algebra_only=0
report_dir=""
while (($#)); do
    case $1 in
        --smoke) mode=smoke ;;
        --report-only)
            mode=report
            if [ $# -gt 1 ] && [[ $2 != --* ]]; then
                report_dir=$2
                shift
            fi
            ;;
        --update-results) update=1 ;;
        --large) large=1 ;;
        --algebra) algebra_only=1 ;;
        --opt=*) ;;
        *) echo "unknown option $1 (see the top of $0)" >&2; exit 2 ;;
    esac
    shift
done

if [ "$mode" = smoke ]; then
    build
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    # Each benchmark checks its container's answers and fails the run on a wrong one.
    "$bench" --sizes=64 --benchmark_min_time=0.001 --benchmark_out="$out/raw.json" \
        --benchmark_out_format=json >"$out/console.txt"
    if grep -q 'ERROR OCCURRED' "$out/console.txt"; then
        grep 'ERROR OCCURRED' "$out/console.txt" >&2
        echo "a benchmark reported an error" >&2
        exit 1
    fi
    echo "$(grep -c '^[a-z_]*/' "$out/console.txt") benchmarks ran and answered correctly"
    python3 scripts/bench_report.py "$out" >/dev/null
    "$algebra" --mode=smoke --benchmark_min_time=0.001 >"$out/algebra_console.txt"
    if grep -q 'ERROR OCCURRED' "$out/algebra_console.txt"; then
        grep 'ERROR OCCURRED' "$out/algebra_console.txt" >&2
        echo "an algebra benchmark reported an error" >&2
        exit 1
    fi
    echo "$(grep -c '^[a-z_]*/' "$out/algebra_console.txt") algebra benchmarks ran and answered correctly"
    # The profile driver checks its answers too.
    for w in insert_random insert_ascending insert_sequential search_hit search_miss \
             successor_absent iterate iterate_callback delete_random order_book; do
        for p in "" cxx_; do
            "$profile" "$p$w" 1000
        done
        [ "$w" = iterate_callback ] || "$profile" "boost_$w" 1000
        "$profile" --levels "$w" 1000 >/dev/null
    done
    for w in push_back insert_end_hint multiset_insert_equal; do
        "$profile" "boost_$w" 1000
    done
    for w in search_hit search_miss successor_absent; do
        "$profile" "floor_$w" 1000
        "$profile" --form=branchy "floor_$w" 1000
    done
    echo "profile driver: every workload answered correctly"
    exit 0
fi

if ((large)); then
    dir=build/bench/results-1e7$suffix
    tracked=bench/results-1e7$suffix
    sizes=${BENCH_SIZES:-10000000}
    forms=${BENCH_FORMS:-branchless}
    reps=${BENCH_REPS:-5}
else
    dir=build/bench/results$suffix
    tracked=bench/results$suffix
    sizes=${BENCH_SIZES:-1000,100000,1000000}
    forms=${BENCH_FORMS:-branchless,branchy}
    reps=${BENCH_REPS:-9}
fi

if [ "$mode" = report ]; then
    report "${report_dir:-$dir}"
    exit 0
fi

build
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')}
# The parallel algebra's runs: the last eight CPUs this shell may use, or BENCH_PARALLEL_CPUS.
parallel_cpus=${BENCH_PARALLEL_CPUS:-$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[-8:])))')}
min_time=${BENCH_MIN_TIME:-0.2}
mkdir -p "$dir"
rm -f "$dir"/*.dat "$dir"/*.png
load=$(cut -d' ' -f1-3 /proc/loadavg)
{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "commit: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . 2>/dev/null || echo ' (with local changes)')"
    echo "cpu: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs"
    echo "pinned: $cpu"
    echo "parallel_cpus: $parallel_cpus"
    echo "load: $load"
    echo "governor: $(cat "/sys/devices/system/cpu/cpu$cpu/cpufreq/scaling_governor" 2>/dev/null || echo unknown)"
    echo "compiler: $(c++ --version | head -1)"
    echo "opt: -$opt"
    echo "min_time: $min_time"
    echo "sizes: $sizes"
    echo "forms: $forms"
    echo "reps: $reps"
    echo "filter: ${BENCH_FILTER:-.}"
    echo "algebra_filter: ${BENCH_ALGEBRA_FILTER:-.}"
    echo "seed: ${BENCH_SEED:-1}"
} >"$dir/meta.txt"
cat "$dir/meta.txt"
if awk -v l="${load%% *}" 'BEGIN { exit !(l > 0.5) }'; then
    echo "warning: load average $load: something else is running; the figures will spread" >&2
    ps -eo pcpu,pid,comm --sort=-pcpu | head -6 >&2
fi
# The set algebra's benchmarks, under the same pinning, after the others or alone (--algebra).
run_algebra() {
    local algebra_mode=full
    ((large)) && algebra_mode=large
    local part cpus
    for part in none only; do
        if [ "$part" = none ]; then
            cpus=$cpu
        else
            cpus=$parallel_cpus
        fi
        echo "running the set algebra's benchmarks ($algebra_mode, parallel: $part) on CPUs $cpus"
        taskset -c "$cpus" "$algebra" --mode="$algebra_mode" --parallel="$part" --reps="$reps" \
            --order_seed="${BENCH_SEED:-1}" --benchmark_filter="${BENCH_ALGEBRA_FILTER:-.}" \
            --benchmark_min_time="$min_time" \
            --benchmark_out="$dir/algebra-parallel-$part.json" --benchmark_out_format=json |
            tee "$dir/algebra-parallel-$part.txt"
        if grep -q 'ERROR OCCURRED' "$dir/algebra-parallel-$part.txt"; then
            grep 'ERROR OCCURRED' "$dir/algebra-parallel-$part.txt" >&2
            echo "an algebra benchmark failed its checks: no figures from this run" >&2
            exit 1
        fi
    done
    python3 scripts/bench_algebra_report.py "$dir"/algebra-parallel-*.json >"$dir/algebra.md"
    echo "wrote $dir/algebra.md"
}
if ((algebra_only)); then
    run_algebra
    echo "load_end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$dir/meta.txt"
    if ((update)); then
        mkdir -p "$tracked"
        cp "$dir"/algebra-parallel-*.json "$dir/algebra.md" "$tracked/"
        cp "$dir/meta.txt" "$tracked/algebra-meta.txt"
    fi
    exit 0
fi
count=$("$bench" --sizes="$sizes" --forms="$forms" --reps="$reps" \
    --benchmark_filter="${BENCH_FILTER:-.}" --benchmark_list_tests | grep -vc '^memory/')
echo "running $count benchmark runs on CPU $cpu"
taskset -c "$cpu" "$bench" --sizes="$sizes" --forms="$forms" --reps="$reps" \
    --order_seed="${BENCH_SEED:-1}" --benchmark_filter="${BENCH_FILTER:-.}" \
    --benchmark_min_time="$min_time" \
    --benchmark_out="$dir/raw.json" --benchmark_out_format=json | tee "$dir/console.txt"
if grep -q 'ERROR OCCURRED' "$dir/console.txt"; then
    grep 'ERROR OCCURRED' "$dir/console.txt" >&2
    echo "a benchmark failed its checks: no figures from this run" >&2
    exit 1
fi
run_algebra
echo "load_end: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$dir/meta.txt"

if ((update)); then
    rm -rf "$tracked"
    mkdir -p "$tracked"
    cp "$dir"/raw.json "$dir"/meta.txt "$dir"/algebra-parallel-*.json "$dir/algebra.md" "$tracked/"
    if ((large)) || [ "$opt" != O3 ]; then
        report "$tracked"
    else
        report "$tracked" bench/README.md
    fi
else
    report "$dir"
fi
