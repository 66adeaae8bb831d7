// SPDX-License-Identifier: MIT
/* The workloads, one template each, registered for every container at every size. Each benchmark
 * is named workload/container/form/n and reports the counter ns_per_op, the time per element
 * operation (one insert, one search, one step of an iteration, one delete), so that workloads of
 * different batch sizes read alike, and the counter rep, the repetition it belongs to.
 *
 * Keys: splitmix64 of 0..2n-1, all distinct and in random order. The first n are present, the
 * next n absent (misses, successors of absent keys, and the inserts of the mixed workload).
 * Everything a workload needs (records, key orders, a built tree) is made before the timed loop;
 * per-pass rebuilds and teardowns run with the timer paused. Every workload checks its
 * container's answers before it is timed, and counts the answers it times, so that a broken
 * container or adapter fails the run instead of giving a figure.
 *
 * A fresh order in every pass. A pass is one sweep over the n keys a workload uses: n lookups,
 * or one build, or one teardown. The keys come from permutations drawn once per size
 * (Permutations): enough of them that the sequence of keys repeats only after 2^17 keys or two
 * passes, whichever is longer, so that at n = 1,000 the branch predictor meets 132 orders in turn
 * and cannot learn one. The lookups run one permutation after another with nothing between
 * them; the inserts and deletes switch permutation where they pause the timer anyway, for the
 * rebuild or teardown that a pass needs, so drawing costs nothing timed. A run continues where
 * the last one in its process left off, so that no run starts on paths a previous one warmed.
 *
 * The order of the runs (main): for each size, for each workload, for each repetition, every
 * container once, in an order shuffled afresh for each repetition; so the runs that one
 * repetition's ratios are made of follow each other within seconds. */
#include "harness.h"
#include "peers.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>

namespace bench
{
namespace
{

/* Permutations of a list of keys, drawn once and laid end to end; pass p reads the p-th. */
struct Permutations {
    std::vector<uint64_t> keys; /* count * n */
    size_t n = 0;
    size_t count = 0;
    size_t cursor = 0; /* the next key a run takes: runs continue where the last one stopped */

    Permutations(const std::vector<uint64_t> &base, uint64_t seed)
        : n(base.size()), count(std::max<size_t>(2, ((size_t{1} << 17) + n - 1) / n))
    {
        std::mt19937_64 rng(seed);
        keys.reserve(count * n);
        std::vector<uint64_t> order = base;
        for (size_t p = 0; p < count; ++p) {
            std::shuffle(order.begin(), order.end(), rng);
            keys.insert(keys.end(), order.begin(), order.end());
        }
    }
    /* The permutation of the next pass, for the workloads that take one whole. */
    const uint64_t *next_pass()
    {
        const uint64_t *p = &keys[cursor];
        cursor += n;
        if (cursor == keys.size()) {
            cursor = 0;
        }
        return p;
    }
};

/* The same keys and orders for every container at a size. */
struct KeySet {
    std::vector<uint64_t> keys;    /* 2n: present, then absent */
    std::vector<size_t> ascending; /* indices of the present keys in key order */
    std::vector<size_t> identity;  /* 0 .. n-1 */
    std::vector<uint32_t> offsets; /* mixed workload: which present key to search */
    std::vector<uint64_t> sorted;  /* present keys, ascending: the expected answers */
    uint64_t sum = 0;              /* of the present keys, mod 2^64 */
    std::unique_ptr<Permutations> hits, misses, inserts, erases;
};

/* What a correct container answers, to catch an adapter that measures the wrong thing. */
uint64_t expected_successor(const KeySet &ks, uint64_t key)
{
    auto it = std::upper_bound(ks.sorted.begin(), ks.sorted.end(), key);
    return it == ks.sorted.end() ? 0 : *it;
}

KeySet &keyset(size_t n)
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
    ks.identity.resize(n);
    std::iota(ks.identity.begin(), ks.identity.end(), size_t{0});
    ks.ascending = ks.identity;
    std::sort(ks.ascending.begin(), ks.ascending.end(),
              [&](size_t a, size_t b) { return ks.keys[a] < ks.keys[b]; });
    for (size_t i : ks.ascending) {
        ks.sorted.push_back(ks.keys[i]);
        ks.sum += ks.keys[i];
    }
    const std::vector<uint64_t> present(ks.keys.begin(),
                                        ks.keys.begin() + static_cast<ptrdiff_t>(n));
    const std::vector<uint64_t> absent(ks.keys.begin() + static_cast<ptrdiff_t>(n), ks.keys.end());
    ks.hits = std::make_unique<Permutations>(present, 1);
    ks.misses = std::make_unique<Permutations>(absent, 2);
    ks.inserts = std::make_unique<Permutations>(present, 3);
    ks.erases = std::make_unique<Permutations>(present, 4);
    std::mt19937_64 rng(12345);
    ks.offsets.resize(4096);
    for (uint32_t &o : ks.offsets) {
        o = static_cast<uint32_t>(rng() % n);
    }
    return ks;
}

/* The sum of the keys in order, by threads where the container has them, else by its walk. */
template <class P> uint64_t key_sum(P &peer)
{
    if constexpr (HasIterate<P>::value) {
        return peer.iterate();
    } else {
        return peer.walk();
    }
}

/* Google Benchmark calls a benchmark function several times (to size its iteration count, and
 * once per repetition); rebuilding a million-element container each time would take most of the
 * run. The workloads that start from a full container take it from here. What is kept belongs to
 * one scope, a size and a kind ("built", "mixed"): every container's, since the runs of one
 * workload alternate between containers; asking for another scope drops them all. */
struct Cache {
    std::string scope;
    std::map<std::string, std::shared_ptr<void>> objects;
};
Cache g_cache;

template <class T, class Make>
T &cached(const std::string &scope, const std::string &key, Make make)
{
    if (g_cache.scope != scope) {
        g_cache.objects.clear();
        g_cache.scope = scope;
    }
    auto &slot = g_cache.objects[key];
    if (!slot) {
        slot = std::shared_ptr<T>(make());
    }
    return *static_cast<T *>(slot.get());
}

template <class P> std::string id(size_t n)
{
    return std::string(P::name) + "/" + P::form + "/" + std::to_string(n);
}

/* A full container of the first n records, for the read-only workloads. */
template <class P> P &built(size_t n)
{
    return cached<P>("built/" + std::to_string(n), id<P>(n), [n] {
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

/* A container built by insertion must hold exactly the present keys. */
template <class P> bool holds_all(P &peer, const KeySet &ks)
{
    return key_sum(peer) == ks.sum && peer.find(ks.sorted.front()) && peer.find(ks.sorted.back());
}

/* Insert n records into an empty container, in a fresh random key order each pass: the records
 * keep their places (inserted first to last, as an allocator would hand them out) and take the
 * keys of the pass's permutation. The first pass of each run is checked, untimed. */
template <class P> void insert_random(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    KeySet &ks = keyset(n);
    P peer(ks.keys);
    peer.pool.rekey(ks.inserts->next_pass(), n);
    bool checked = false;
    for (auto _ : state) {
        build(peer, n);
        state.PauseTiming();
        if (!checked && !holds_all(peer, ks)) {
            state.SkipWithError("wrong contents after insertion");
            break;
        }
        checked = true;
        peer.clear();
        peer.pool.rekey(ks.inserts->next_pass(), n);
        state.ResumeTiming();
    }
    set_counters(state, static_cast<double>(n));
}

/* Insert n records into an empty container, in ascending key order. Records records[0..n-1] are
 * linked in turn by link(peer, i), the call measured (insert, push_back, or insertion with end()
 * as the hint). Two layouts: scattered, the records in the order of the random keys, so that
 * consecutive insertions touch unrelated cache lines; and in key order (record i has the i-th
 * key), as identifiers, sequence numbers and timestamps are allocated one after another. */
template <class P, class Link>
void insert_in_key_order(benchmark::State &state, bool laid_out_in_key_order, Link link)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    P peer(ks.keys);
    if (laid_out_in_key_order) {
        peer.pool.rekey(ks.sorted.data(), n);
    }
    const size_t *records = laid_out_in_key_order ? ks.identity.data() : ks.ascending.data();
    bool checked = false;
    for (auto _ : state) {
        for (size_t j = 0; j < n; ++j) {
            link(peer, records[j]);
        }
        state.PauseTiming();
        if (!checked && !holds_all(peer, ks)) {
            state.SkipWithError("wrong contents after insertion");
            break;
        }
        checked = true;
        peer.clear();
        state.ResumeTiming();
    }
    set_counters(state, static_cast<double>(n));
}

template <class P> void insert_ascending(benchmark::State &state)
{
    insert_in_key_order<P>(state, false, [](P &p, size_t i) { p.insert(i); });
}

template <class P> void insert_sequential(benchmark::State &state)
{
    insert_in_key_order<P>(state, true, [](P &p, size_t i) { p.insert(i); });
}

template <class P> void push_back(benchmark::State &state)
{
    insert_in_key_order<P>(state, true, [](P &p, size_t i) { p.push_back(i); });
}

template <class P> void insert_end_hint(benchmark::State &state)
{
    insert_in_key_order<P>(state, true, [](P &p, size_t i) { p.insert_end(i); });
}

/* Insert n records into an empty multiset, records in address order, each taking one of about
 * n/16 keys (1 + key mod n/16, for the keys of a fresh permutation each pass): every insertion
 * but the first of each key meets equal ones on its way down. The contents are checked after
 * the first pass: the sum and the count of the keys. */
template <class P> void multiset_insert_equal(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    KeySet &ks = keyset(n);
    const uint64_t distinct = std::max<uint64_t>(1, n / 16);
    std::vector<uint64_t> keys(n);
    const auto next_keys = [&] {
        const uint64_t *pass = ks.inserts->next_pass();
        for (size_t i = 0; i < n; ++i) {
            keys[i] = 1 + pass[i] % distinct;
        }
        return keys.data();
    };
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += 1 + ks.keys[i] % distinct; /* the same in every pass: a permutation's keys */
    }
    P peer(ks.keys);
    peer.pool.rekey(next_keys(), n);
    bool checked = false;
    for (auto _ : state) {
        build(peer, n);
        state.PauseTiming();
        if (!checked && (peer.iterate() != sum || peer.size() != n)) {
            state.SkipWithError("wrong contents after insertion");
            break;
        }
        checked = true;
        peer.clear();
        peer.pool.rekey(next_keys(), n);
        state.ResumeTiming();
    }
    set_counters(state, static_cast<double>(n));
}

/* Delete every record by key from a full container, in a fresh random order each pass. The
 * container is checked before the first pass; each pass must delete every key. */
template <class P> void delete_random(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    KeySet &ks = keyset(n);
    P peer(ks.keys);
    build(peer, n);
    if (!holds_all(peer, ks)) {
        state.SkipWithError("wrong contents after insertion");
        return;
    }
    bool full = true;
    size_t erased = 0;
    size_t passes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!full) {
            build(peer, n);
        }
        full = false;
        const uint64_t *order = ks.erases->next_pass();
        state.ResumeTiming();
        for (size_t i = 0; i < n; ++i) {
            erased += peer.erase(order[i]) ? 1 : 0;
        }
        ++passes;
    }
    if (erased != passes * n || key_sum(peer) != 0) {
        state.SkipWithError("a key was not deleted");
        return;
    }
    set_counters(state, static_cast<double>(n));
}

/* One lookup per iteration, over the permutations of keys one after another. Before timing, the
 * answers for 1,024 keys are checked, taken half the permutations away, where the timed loop will
 * not come soon; the timed loop tallies its answers for a check afterwards. */
template <class P, class Op, class Check, class Tally>
void lookups(benchmark::State &state, Permutations &order, Op op, Check check, Tally tally_ok)
{
    const size_t n = static_cast<size_t>(state.range(0));
    P &peer = built<P>(n);
    const size_t total = order.keys.size();
    for (size_t j = 0, k = (order.cursor + total / 2) % total; j < std::min<size_t>(n, 1024);
         ++j, k = (k + 1) % total) {
        if (!check(op(peer, order.keys[k]), order.keys[k])) {
            state.SkipWithError("wrong answer");
            return;
        }
    }
    const uint64_t *keys = order.keys.data();
    size_t i = order.cursor;
    uint64_t tally = 0;
    for (auto _ : state) {
        tally += op(peer, keys[i]);
        if (++i == total) {
            i = 0;
        }
    }
    order.cursor = i;
    benchmark::DoNotOptimize(tally); /* every answer goes into it: none can be left out */
    if (!tally_ok(tally, static_cast<uint64_t>(state.iterations()))) {
        state.SkipWithError("wrong answer in the timed loop");
        return;
    }
    set_counters(state, 1.0);
}

template <class P> void search_hit(benchmark::State &state)
{
    lookups<P>(
        state, *keyset(static_cast<size_t>(state.range(0))).hits,
        [](P &p, uint64_t k) -> uint64_t { return p.find(k) ? 1 : 0; },
        [](uint64_t found, uint64_t) { return found == 1; },
        [](uint64_t found, uint64_t iterations) { return found == iterations; });
}

template <class P> void search_miss(benchmark::State &state)
{
    lookups<P>(
        state, *keyset(static_cast<size_t>(state.range(0))).misses,
        [](P &p, uint64_t k) -> uint64_t { return p.find(k) ? 1 : 0; },
        [](uint64_t found, uint64_t) { return found == 0; },
        [](uint64_t found, uint64_t) { return found == 0; });
}

/* The successor of an absent key. The answers before timing are checked one by one; the timed
 * ones are only summed. */
template <class P> void successor_absent(benchmark::State &state)
{
    const KeySet &ks = keyset(static_cast<size_t>(state.range(0)));
    lookups<P>(
        state, *ks.misses, [](P &p, uint64_t k) { return p.successor(k); },
        [&](uint64_t next, uint64_t k) { return next == expected_successor(ks, k); },
        [](uint64_t, uint64_t) { return true; });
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
    uint64_t wrong = 0;
    for (auto _ : state) {
        const uint64_t sum = op(peer);
        benchmark::DoNotOptimize(sum); /* and the pass cannot be hoisted out of the loop */
        wrong += sum != ks.sum ? 1 : 0;
    }
    if (wrong != 0) {
        state.SkipWithError("wrong sum in the timed loop");
        return;
    }
    set_counters(state, static_cast<double>(n));
}

template <class P> void iterate(benchmark::State &state)
{
    full_pass<P>(state, [](P &p) { return p.iterate(); });
}

template <class P> void iterate_callback(benchmark::State &state)
{
    full_pass<P>(state, [](P &p) { return p.walk(); });
}

/* Steady state at size n: each iteration inserts a new record, searches a present key and
 * deletes the oldest record; three operations. The records form a ring of 2n: before step s the
 * container holds records s .. s+n-1 (mod 2n). */
template <class P> struct Steady {
    P peer;
    size_t s = 0;
    bool checked = false; /* the order book's check has run on it */
    explicit Steady(const std::vector<uint64_t> &keys) : peer(keys) {}
};

template <class P> void mixed(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    Steady<P> &steady = cached<Steady<P>>("mixed/" + std::to_string(n), id<P>(n), [&] {
        auto *st = new Steady<P>(ks.keys);
        build(st->peer, n);
        return st;
    });
    P &peer = steady.peer;
    const size_t ring = 2 * n;
    size_t s = steady.s;
    size_t missed = 0;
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
        missed += peer.find(ks.keys[probe]) ? 0 : 1;
        missed += peer.erase(ks.keys[s]) ? 0 : 1;
        if (++s == ring) {
            s = 0;
        }
    }
    steady.s = s;
    if (missed != 0) {
        state.SkipWithError("a present key was not found");
        return;
    }
    set_counters(state, 3.0);
}

/* The client of an order book: price levels, each a record linked into the tree, created and
 * cancelled in no relation to their prices, and a look at the levels on either side of each new
 * one. Steady state at size n: each iteration inserts a new record, asks for its neighbours and
 * erases the oldest record by the record itself, not by its key; three operations. Each
 * container does these as its interface lets a client do them best (the adapters' neighbours and
 * erase_record). The records form a ring of 2n, as in the mixed workload.
 *
 * Checked before the first timed run of a state: 2,048 steps against a std::set of the keys.
 * The timed loop counts erasures that fail and neighbours that do not bracket the new key. */
template <class P> bool order_book_checked(Steady<P> &book, const KeySet &ks, size_t n)
{
    const size_t ring = 2 * n;
    std::set<uint64_t> model;
    for (size_t j = 0; j < n; ++j) {
        model.insert(ks.keys[(book.s + j) % ring]);
    }
    for (size_t step = 0; step < 2048; ++step) {
        const size_t in = (book.s + n) % ring;
        const uint64_t key = ks.keys[in];
        book.peer.insert(in);
        const auto it = model.insert(key).first;
        const uint64_t before = it == model.begin() ? 0 : *std::prev(it);
        const uint64_t after = std::next(it) == model.end() ? 0 : *std::next(it);
        const Neighbours got = book.peer.neighbours(in);
        if (got.before != before || got.after != after || !book.peer.erase_record(book.s)) {
            return false;
        }
        model.erase(ks.keys[book.s]);
        book.s = book.s + 1 == ring ? 0 : book.s + 1;
    }
    return key_sum(book.peer) ==
           std::accumulate(model.begin(), model.end(), uint64_t{0}, std::plus<uint64_t>());
}

template <class P> void order_book(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const KeySet &ks = keyset(n);
    Steady<P> &book = cached<Steady<P>>("order_book/" + std::to_string(n), id<P>(n), [&] {
        auto *b = new Steady<P>(ks.keys);
        build(b->peer, n);
        return b;
    });
    if (!book.checked) {
        if (!order_book_checked(book, ks, n)) {
            state.SkipWithError("wrong neighbours or erasure");
            return;
        }
        book.checked = true;
    }
    P &peer = book.peer;
    const size_t ring = 2 * n;
    size_t s = book.s;
    size_t wrong = 0;
    for (auto _ : state) {
        size_t in = s + n;
        if (in >= ring) {
            in -= ring;
        }
        peer.insert(in);
        const Neighbours got = peer.neighbours(in);
        const uint64_t key = ks.keys[in];
        wrong += got.before < key && (got.after == 0 || got.after > key) ? 0 : 1;
        wrong += peer.erase_record(s) ? 0 : 1;
        if (++s == ring) {
            s = 0;
        }
    }
    book.s = s;
    if (wrong != 0) {
        state.SkipWithError("wrong neighbours or erasure in the timed loop");
        return;
    }
    set_counters(state, 3.0);
}

/* What the timer's pause and resume between passes cost, spread over a pass of n operations:
 * the part of it that falls inside the timed region adds to every insertion and deletion figure
 * alike, and pulls their ratios towards 1. */
void pause_overhead(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        state.ResumeTiming();
    }
    set_counters(state, static_cast<double>(state.range(0)));
}

/* ---- The schedule --------------------------------------------------------------------------- */

struct Options {
    std::vector<int64_t> sizes = {1000, 100000, 1000000};
    int reps = 1;
    bool branchy = true;
    bool branchless = true;
    uint64_t seed = 1;
};

/* One benchmark of one container at every size, before its runs are put in order. */
struct Entry {
    std::string workload;
    std::string container; /* container/form */
    std::function<void(benchmark::State &)> fn;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

template <class P> void add(const char *workload, void (*fn)(benchmark::State &))
{
    entries().push_back({workload, std::string(P::name) + "/" + P::form, fn});
}

template <class P> void add_set()
{
    constexpr bool reads_only = ReadsOnly<P>::value;
    if constexpr (!reads_only) {
        add<P>("insert_random", insert_random<P>);
        add<P>("insert_ascending", insert_ascending<P>);
        add<P>("insert_sequential", insert_sequential<P>);
        add<P>("delete_random", delete_random<P>);
    }
    if constexpr (HasPushBack<P>::value) {
        add<P>("push_back", push_back<P>);
    }
    if constexpr (HasInsertEnd<P>::value) {
        add<P>("insert_end_hint", insert_end_hint<P>);
    }
    add<P>("search_hit", search_hit<P>);
    add<P>("search_miss", search_miss<P>);
    if constexpr (HasSuccessor<P>::value) {
        add<P>("successor_absent", successor_absent<P>);
    }
    if constexpr (!reads_only) {
        if constexpr (HasIterate<P>::value) {
            add<P>("iterate", iterate<P>);
        }
        if constexpr (HasWalk<P>::value) {
            add<P>("iterate_callback", iterate_callback<P>);
        }
        add<P>("mixed", mixed<P>);
    }
    if constexpr (HasRecordOps<P>::value) {
        add<P>("order_book", order_book<P>);
    }
}

template <class P> void add_container()
{
    if constexpr (IsMulti<P>::value) {
        add<P>("multiset_insert_equal", multiset_insert_equal<P>);
    } else {
        add_set<P>();
    }
}

constexpr size_t kMemorySize = 100000;

/* memory/<container>/<form>/n: one per container, not per comparator form (a second GTree would
 * be built from the nodes the first one left in GLib's cache). */
std::set<std::string> &measured()
{
    static std::set<std::string> names;
    return names;
}

template <class P> void add_memory()
{
    if (!measured().insert(P::name).second) {
        return;
    }
    measure_memory<P>(kMemorySize);
    benchmark::RegisterBenchmark(
        (std::string("memory/") + P::name + "/" + P::form + "/" + std::to_string(kMemorySize))
            .c_str(),
        memory<P>)
        ->Iterations(1);
}

template <class P> void add_all()
{
    if constexpr (!ReadsOnly<P>::value) {
        add_memory<P>();
    }
    add_container<P>();
}

template <Form F> void add_form()
{
    add_all<PomelAvl<F>>();
    add_all<Floor<F>>();
    add_all<GTreePeer<F>>();
    add_all<TSearch<F>>();
}

/* For each size, for each workload (the read-only ones together, so that their containers are
 * built once), for each repetition, every container once in a freshly shuffled order. */
void schedule(const Options &o)
{
    add_all<PomelAvlCxx>();
    add_all<StdSet>();
    add_all<BoostAvlDefault>();
    add_all<BoostAvlSmall>();
    add_all<BsdRb>();
    /* Their memory is boost_avl_small's and pomel_avl_cxx's, measured once. */
    add_all<BoostAvlMultiSmall>();
    add_all<PomelAvlCxxMulti>();
    if (o.branchless) {
        add_form<Form::branchless>();
    }
    if (o.branchy) {
        add_form<Form::branchy>();
    }
    entries().push_back({"pause_overhead", "harness/none", pause_overhead});
    const char *workloads[] = {
        "pause_overhead",   "insert_random",   "insert_ascending", "insert_sequential",
        "push_back",        "insert_end_hint", "delete_random",    "multiset_insert_equal",
        "search_hit",       "search_miss",     "successor_absent", "iterate",
        "iterate_callback", "mixed",           "order_book"};
    std::mt19937_64 rng(o.seed);
    for (int64_t n : o.sizes) {
        for (const char *w : workloads) {
            std::vector<const Entry *> group;
            for (const Entry &e : entries()) {
                if (e.workload == w) {
                    group.push_back(&e);
                }
            }
            for (int r = 0; r < o.reps; ++r) {
                std::shuffle(group.begin(), group.end(), rng);
                for (const Entry *e : group) {
                    auto fn = e->fn;
                    benchmark::RegisterBenchmark((e->workload + "/" + e->container).c_str(),
                                                 [fn, r](benchmark::State &state) {
                                                     fn(state);
                                                     state.counters["rep"] = r;
                                                 })
                        ->Arg(n);
                }
            }
        }
    }
}

/* One of the schedule's own flags, read into o. */
Flag take_flag(const char *arg, Options &o)
{
    const char *v;
    if (starts_with(arg, "--sizes=", &v)) {
        o.sizes.clear();
        for (char *end; *v != '\0'; v = *end == ',' ? end + 1 : end) {
            o.sizes.push_back(std::strtoll(v, &end, 10));
            if (end == v || o.sizes.back() < 2) {
                return Flag::bad;
            }
        }
    } else if (starts_with(arg, "--forms=", &v)) {
        const std::string forms = v;
        o.branchy = forms.find("branchy") != std::string::npos;
        o.branchless = forms.find("branchless") != std::string::npos;
        if (!o.branchy && !o.branchless) {
            return Flag::bad;
        }
    } else {
        return take_schedule_flag(arg, &o.reps, &o.seed);
    }
    return Flag::own;
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    bench::Options options;
    return bench::bench_main(
        argc, argv, "[--sizes=N,N,...] [--reps=R] [--forms=branchy,branchless] [--order_seed=S]",
        [&](const char *arg) { return bench::take_flag(arg, options); },
        [&] { bench::schedule(options); });
}
