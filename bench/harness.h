/* SPDX-License-Identifier: MIT */
/* What the benchmark binaries share around Google Benchmark: the per-operation counter and the
 * run of what they registered. */
#ifndef POMEL_AVL_BENCH_HARNESS_H
#define POMEL_AVL_BENCH_HARNESS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench
{

/* ns_per_op: the time of a run over the element operations it did. */
inline void set_counters(benchmark::State &state, double ops_per_iteration)
{
    state.counters["ns_per_op"] =
        benchmark::Counter(ops_per_iteration * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/* Whether arg starts with prefix; *value is then what follows it. */
inline bool starts_with(const char *arg, const char *prefix, const char **value)
{
    const size_t len = std::strlen(prefix);
    if (std::strncmp(arg, prefix, len) != 0) {
        return false;
    }
    *value = arg + len;
    return true;
}

/* What a binary's take_flag(arg) says of an argument. */
enum class Flag { own, other, bad };

/* The flags every schedule takes: --reps=R (at least 1) and --order_seed=S. */
inline Flag take_schedule_flag(const char *arg, int *reps, uint64_t *seed)
{
    const char *v;
    if (starts_with(arg, "--reps=", &v)) {
        *reps = std::atoi(v);
        return *reps < 1 ? Flag::bad : Flag::own;
    }
    if (starts_with(arg, "--order_seed=", &v)) {
        *seed = std::strtoull(v, nullptr, 10);
        return Flag::own;
    }
    return Flag::other;
}

/* A benchmark binary's main: its own flags (those take_flag answers Flag::own for) out of argv,
 * then schedule() registers the runs, then Google Benchmark takes the rest of argv and runs them.
 * A bad flag prints the usage line (after the program's name) and exits 2. */
template <class TakeFlag, class Schedule>
int bench_main(int argc, char **argv, const char *usage, TakeFlag take_flag, Schedule schedule)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const Flag f = take_flag(argv[i]);
        if (f == Flag::bad) {
            std::fprintf(stderr, "usage: %s %s [Google Benchmark flags]\n", argv[0], usage);
            return 2;
        }
        if (f == Flag::other) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    schedule();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench

#endif
