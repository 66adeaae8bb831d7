/* The workloads, one template each, registered for every peer at every size. Each benchmark
 * reports the counter ns_per_op: time per element operation (one insert, one search, one step of
 * an iteration, one delete), so that workloads of different batch sizes read alike.
 *
 * Keys: splitmix64 of 0..2n-1, all distinct and in random order. The first n are present, the
 * next n absent (misses, successors of absent keys, and the inserts of the mixed workload).
 * Everything a workload needs (records, key orders, a built tree) is made before the timed loop;
 * per-iteration rebuilds and teardowns run with the timer paused. */
#include "peers.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>

namespace bench
{
namespace
{

/* The same keys and orders for every peer at a size. */
struct KeySet {
    std::vector<uint64_t> keys;        /* 2n: present, then absent */
    std::vector<size_t> ascending;     /* indices of the present keys in key order */
    std::vector<uint64_t> hit_order;   /* present keys, shuffled apart from insertion order */
    std::vector<uint64_t> miss_order;  /* absent keys, shuffled */
    std::vector<uint64_t> erase_order; /* present keys, shuffled again */
    std::vector<uint32_t> offsets;     /* mixed workload: which present key to search */
    std::vector<uint64_t> sorted;      /* present keys, ascending: the expected answers */
    uint64_t sum = 0;                  /* of the present keys, mod 2^64 */
};

/* What a correct container answers, to catch an adapter that measures the wrong thing. */
uint64_t expected_successor(const KeySet &ks, uint64_t key)
{
    auto it = std::upper_bound(ks.sorted.begin(), ks.sorted.end(), key);
    return it == ks.sorted.end() ? 0 : *it;
}

const KeySet &keyset(size_t n)
{
    static std::map<size_t, std::unique_ptr<KeySet>> cache;
    auto &slot = cache[n];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<KeySet>();
    KeySet &ks = *slot;
    ks.keys.resize(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
        ks.keys[i] = splitmix64(i) | 1; /* never 0, which the adapters use for "none" */
    }
    ks.ascending.resize(n);
    std::iota(ks.ascending.begin(), ks.ascending.end(), size_t{0});
    std::sort(ks.ascending.begin(), ks.ascending.end(),
              [&](size_t a, size_t b) { return ks.keys[a] < ks.keys[b]; });
    std::mt19937_64 rng(12345);
    ks.hit_order.assign(ks.keys.begin(), ks.keys.begin() + static_cast<ptrdiff_t>(n));
    std::shuffle(ks.hit_order.begin(), ks.hit_order.end(), rng);
    ks.miss_order.assign(ks.keys.begin() + static_cast<ptrdiff_t>(n), ks.keys.end());
    std::shuffle(ks.miss_order.begin(), ks.miss_order.end(), rng);
    ks.erase_order = ks.hit_order;
    std::shuffle(ks.erase_order.begin(), ks.erase_order.end(), rng);
    for (size_t i : ks.ascending) {
        ks.sorted.push_back(ks.keys[i]);
        ks.sum += ks.keys[i];
    }
    ks.offsets.resize(4096);
    for (uint32_t &o : ks.offsets) {
        o = static_cast<uint32_t>(rng() % n);
    }
    return ks;
}

void set_ns_per_op(benchmark::State &state, double ops_per_iteration)
{
    state.counters["ns_per_op"] =
        benchmark::Counter(ops_per_iteration * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class P> void build(P &peer, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        peer.insert(i);
    }
}

/* Google Benchmark calls a benchmark function several times (to size its iteration count, and
 * once per repetition); rebuilding a million-element container each time would take most of the
 * run. The workloads that start from a full container take it from here: one container is kept
 * at a time, under a key of peer, size and workload kind, and replaced when another is asked for
 * (the benchmarks of one peer and size run one after another). */
struct Cached {
    std::string key;
    std::shared_ptr<void> object;
};
Cached g_cached;

template <class T, class Make> T &cached(const std::string &key, Make make)
{
    if (g_cached.key != key) {
        g_cached.object.reset();
        g_cached.object = std::shared_ptr<T>(make());
        g_cached.key = key;
    }
    return *static_cast<T *>(g_cached.object.get());
}

/* A full container of the first n records, for the read-only workloads. */
template <class P> P &built(size_t n)
{
    return cached<P>(std::string(P::name) + "/" + std::to_string(n) + "/built", [n] {
        P *peer = new P(keyset(n).keys);
        build(*peer, n);
        return peer;
    });
}

size_t heap_in_use()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

/* What each element costs beyond its 40-byte record: the hook inside the record, plus the heap
 * the container takes per element, less the record itself where the container keeps a copy of it
 * in its node (std::set). Measured at start-up, before any benchmark has run, since allocators
 * that cache freed nodes (GLib's slices) would hide the cost of a second build. */
std::map<std::string, double> &bytes_per_element()
{
    static std::map<std::string, double> table;
    return table;
}

template <class P> void measure_memory(size_t n)
{
    P peer(keyset(n).keys);
    const size_t before = heap_in_use();
    build(peer, n);
    const double heap = static_cast<double>(heap_in_use() - before) / static_cast<double>(n);
    const double hook =
        static_cast<double>(sizeof(typename P::Elem)) - static_cast<double>(sizeof(PlainRecord));
    const double copy = P::stores_copy ? static_cast<double>(sizeof(PlainRecord)) : 0.0;
    bytes_per_element()[P::name] = hook + heap - copy;
}

/* Reports the start-up figure as the counter bytes_per_elem; the time is meaningless. */
template <class P> void memory(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
    state.counters["bytes_per_elem"] = bytes_per_element()[P::name];
}

/* Insert n records into an empty container, in random key order. */
template <class P> void insert_random(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    P peer(ks.keys);
    for (auto _ : state) {
        build(peer, n);
        state.PauseTiming();
        peer.clear();
        state.ResumeTiming();
    }
    set_ns_per_op(state, static_cast<double>(n));
}

/* Insert n records into an empty container, in ascending key order. */
template <class P> void insert_ascending(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    P peer(ks.keys);
    for (auto _ : state) {
        for (size_t i : ks.ascending) {
            peer.insert(i);
        }
        state.PauseTiming();
        peer.clear();
        state.ResumeTiming();
    }
    set_ns_per_op(state, static_cast<double>(n));
}

/* One lookup per iteration, cycling through a key order. */
template <class P, class Op, class Expect>
void lookups(benchmark::State &state, const std::vector<uint64_t> &order, Op op, Expect expect)
{
    const size_t n = static_cast<size_t>(state.range(0));
    P &peer = built<P>(n);
    for (size_t j = 0; j < std::min<size_t>(n, 256); ++j) {
        if (op(peer, order[j]) != expect(order[j])) {
            state.SkipWithError("wrong answer");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(peer, order[i]));
        if (++i == order.size()) {
            i = 0;
        }
    }
    set_ns_per_op(state, 1.0);
}

template <class P> void search_hit(benchmark::State &state)
{
    const auto &order = keyset(static_cast<size_t>(state.range(0))).hit_order;
    lookups<P>(
        state, order, [](P &p, uint64_t k) { return p.find(k); }, [](uint64_t) { return true; });
}

template <class P> void search_miss(benchmark::State &state)
{
    const auto &order = keyset(static_cast<size_t>(state.range(0))).miss_order;
    lookups<P>(
        state, order, [](P &p, uint64_t k) { return p.find(k); }, [](uint64_t) { return false; });
}

template <class P> void successor_absent(benchmark::State &state)
{
    const KeySet &ks = keyset(static_cast<size_t>(state.range(0)));
    lookups<P>(
        state, ks.miss_order, [](P &p, uint64_t k) { return p.successor(k); },
        [&](uint64_t k) { return expected_successor(ks, k); });
}

/* A whole in-order pass per iteration, summing the keys read from the records. */
template <class P, class Op> void full_pass(benchmark::State &state, Op op)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    P &peer = built<P>(n);
    if (op(peer) != ks.sum) {
        state.SkipWithError("wrong sum");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(peer));
    }
    set_ns_per_op(state, static_cast<double>(n));
}

template <class P> void iterate(benchmark::State &state)
{
    full_pass<P>(state, [](P &p) { return p.iterate(); });
}

template <class P> void iterate_callback(benchmark::State &state)
{
    full_pass<P>(state, [](P &p) { return p.walk(); });
}

/* Delete every record by key, in random order, from a full container. */
template <class P> void delete_random(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    P peer(ks.keys);
    for (auto _ : state) {
        state.PauseTiming();
        build(peer, n);
        state.ResumeTiming();
        size_t erased = 0;
        for (uint64_t k : ks.erase_order) {
            erased += peer.erase(k) ? 1 : 0;
        }
        if (erased != n) {
            state.SkipWithError("missed a key");
            return;
        }
    }
    set_ns_per_op(state, static_cast<double>(n));
}

/* Steady state at size n: each iteration inserts a new record, searches a present key and
 * deletes the oldest record; three operations. The records form a ring of 2n: after step s the
 * container holds records s+1 .. s+n (mod 2n). */
template <class P> struct Steady {
    P peer;
    size_t s = 0; /* the next step; the container holds records s .. s+n-1 (mod 2n) */
    explicit Steady(const std::vector<uint64_t> &keys) : peer(keys) {}
};

template <class P> void mixed(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    Steady<P> &steady =
        cached<Steady<P>>(std::string(P::name) + "/" + std::to_string(n) + "/mixed", [&] {
            auto *st = new Steady<P>(ks.keys);
            build(st->peer, n);
            return st;
        });
    P &peer = steady.peer;
    const size_t ring = 2 * n;
    size_t s = steady.s;
    for (auto _ : state) {
        size_t in = s + n;
        if (in >= ring) {
            in -= ring;
        }
        peer.insert(in);
        size_t probe = s + 1 + ks.offsets[s & 4095];
        while (probe >= ring) {
            probe -= ring;
        }
        benchmark::DoNotOptimize(peer.find(ks.keys[probe]));
        benchmark::DoNotOptimize(peer.erase(ks.keys[s]));
        if (++s == ring) {
            s = 0;
        }
    }
    steady.s = s;
    set_ns_per_op(state, 3.0);
}

template <class P> struct HasWalk {
    template <class T> static auto test(int) -> decltype(std::declval<T &>().walk(), bool());
    template <class T> static int test(...);
    static constexpr bool value = std::is_same<decltype(test<P>(0)), bool>::value;
};
template <class P> struct HasIterate {
    template <class T> static auto test(int) -> decltype(std::declval<T &>().iterate(), bool());
    template <class T> static int test(...);
    static constexpr bool value = std::is_same<decltype(test<P>(0)), bool>::value;
};
template <class P> struct HasSuccessor {
    template <class T>
    static auto test(int) -> decltype(std::declval<T &>().successor(uint64_t{}), bool());
    template <class T> static int test(...);
    static constexpr bool value = std::is_same<decltype(test<P>(0)), bool>::value;
};

const std::vector<int64_t> kSizes = {1000, 100000, 1000000};
constexpr size_t kMemorySize = 100000;

template <class P> void add(const char *workload, void (*fn)(benchmark::State &))
{
    const std::string name = std::string(workload) + "/" + P::name;
    auto *b = benchmark::RegisterBenchmark(name.c_str(), fn);
    for (int64_t n : kSizes) {
        b->Arg(n);
    }
}

template <class P> void register_peer()
{
    measure_memory<P>(kMemorySize);
    benchmark::RegisterBenchmark((std::string("memory/") + P::name).c_str(), memory<P>)
        ->Arg(static_cast<int64_t>(kMemorySize))
        ->Iterations(1);
    add<P>("insert_random", insert_random<P>);
    add<P>("insert_ascending", insert_ascending<P>);
    add<P>("search_hit", search_hit<P>);
    add<P>("search_miss", search_miss<P>);
    if constexpr (HasSuccessor<P>::value) {
        add<P>("successor_absent", successor_absent<P>);
    }
    if constexpr (HasIterate<P>::value) {
        add<P>("iterate", iterate<P>);
    }
    if constexpr (HasWalk<P>::value) {
        add<P>("iterate_callback", iterate_callback<P>);
    }
    add<P>("delete_random", delete_random<P>);
    add<P>("mixed", mixed<P>);
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    register_peer<PomelAvl>();
    register_peer<PomelAvlCxx>();
    register_peer<StdSet>();
    register_peer<BoostAvlDefault>();
    register_peer<BoostAvlSmall>();
    register_peer<BsdRb>();
    register_peer<GTreePeer>();
    register_peer<TSearch>();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
