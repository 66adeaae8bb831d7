// SPDX-License-Identifier: MIT
/* The set algebra beside its peers: union, intersection and difference of two sets, a split at a
 * random key with the join back, the build of a set from sorted records, and, where oneTBB was
 * found, the parallel union, intersection, difference and build on 1, 2, 4 and 8 threads.
 *
 * Each benchmark is named workload/container/layout/n/m (m 0 where there is one input) and reports
 * ns_per_op, the time per record of the output (union: per record of the union; intersection and
 * difference: per record of the larger input; split and join: per split and join; build: per
 * record), and rep, the repetition it belongs to.
 *
 * Inputs: records of a 64-bit key and a 32-byte payload in one array per container, the larger
 * set's n records first, then the smaller set's m. Keys from splitmix64: half of the smaller
 * set's keys are also in the larger one. Two layouts: sorted, the records of each set in key
 * order, and scattered, in the random order of their keys. The sets are built (untimed) in key
 * order: ours by assign_sorted, Boost's by push_back, std::set by insertion before end(), so that
 * all start balanced. std::set holds copies in nodes of its own, so its nodes are placed as the
 * records lie (SlotAllocator below): in both layouts its nodes are in its records' order.
 *
 * The algebra consumes its inputs, so every iteration builds them again with the clock stopped
 * and times only the operation (manual timing). Before the first timed iteration of a run, each
 * container's result is checked against the std algorithms' answer: its size and the sum of its
 * keys; the timed iterations are checked the same way. */
#include "harness.h"
#include "peers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/iterator/indirect_iterator.hpp>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/pb_ds/assoc_container.hpp>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>

#if POMEL_AVL_BENCH_PARALLEL
#include "pomel_avl/parallel.hpp"

#include <tbb/task_arena.h>
#endif

namespace bench
{
namespace
{

enum class Layout { sorted, scattered };

const char *layout_name(Layout l) { return l == Layout::sorted ? "sorted" : "scattered"; }

/* Sums of a result: its size and the sum of its keys mod 2^64. */
struct Answer {
    size_t size = 0;
    uint64_t sum = 0;
    bool operator==(const Answer &o) const { return size == o.size && sum == o.sum; }
};

template <class It> Answer answer_of(It first, It last)
{
    Answer a;
    for (; first != last; ++first) {
        ++a.size;
        a.sum += *first;
    }
    return a;
}

template <class Range> Answer answer_of_records(const Range &r)
{
    Answer a;
    for (const auto &rec : r) {
        ++a.size;
        a.sum += rec.key;
    }
    return a;
}

/* The two inputs of a size and layout: keys[0..n) the larger set's, keys[n..n+m) the smaller's,
 * in the order their records lie; by_key_a and by_key_b the record numbers of each set in key
 * order; the std algorithms' answers. */
struct Inputs {
    size_t n = 0, m = 0;
    std::vector<uint64_t> keys;
    std::vector<size_t> by_key_a, by_key_b;
    Answer uni, inter, diff;
};

Inputs &inputs(size_t n, size_t m, Layout layout)
{
    static std::map<std::string, std::unique_ptr<Inputs>> cache;
    auto &slot = cache[std::to_string(n) + "/" + std::to_string(m) + "/" + layout_name(layout)];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Inputs>();
    Inputs &in = *slot;
    in.n = n;
    in.m = m;
    in.keys.resize(n + m);
    for (size_t i = 0; i < n; ++i) {
        in.keys[i] = splitmix64(i) | 1;
    }
    /* Half of the smaller set from the larger one (random keys: its first m/2 are a random
     * choice), the other half new. */
    for (size_t j = 0; j < m; ++j) {
        in.keys[n + j] = j < m / 2 ? in.keys[j] : splitmix64(n + j) | 1;
    }
    std::mt19937_64 rng(n * 31 + m);
    std::shuffle(in.keys.begin() + static_cast<ptrdiff_t>(n), in.keys.end(), rng);
    if (layout == Layout::sorted) {
        std::sort(in.keys.begin(), in.keys.begin() + static_cast<ptrdiff_t>(n));
        std::sort(in.keys.begin() + static_cast<ptrdiff_t>(n), in.keys.end());
    }
    const auto by_key = [&](size_t from, size_t count) {
        std::vector<size_t> order(count);
        std::iota(order.begin(), order.end(), from);
        std::sort(order.begin(), order.end(),
                  [&](size_t x, size_t y) { return in.keys[x] < in.keys[y]; });
        return order;
    };
    in.by_key_a = by_key(0, n);
    in.by_key_b = by_key(n, m);
    std::vector<uint64_t> a, b, out;
    for (size_t i : in.by_key_a) {
        a.push_back(in.keys[i]);
    }
    for (size_t i : in.by_key_b) {
        b.push_back(in.keys[i]);
    }
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    in.uni = answer_of(out.begin(), out.end());
    out.clear();
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    in.inter = answer_of(out.begin(), out.end());
    out.clear();
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    in.diff = answer_of(out.begin(), out.end());
    return in;
}

enum class Op { uni, inter, diff };

Answer expected(const Inputs &in, Op op)
{
    return op == Op::uni ? in.uni : op == Op::inter ? in.inter : in.diff;
}

/* ---- The containers: prepare() builds the two inputs (untimed), run(op) does the operation
 * (timed), result() answers for the set that holds it. ------------------------------------- */

struct OursAlgebra {
    static constexpr const char *name = "pomel_avl_cxx";
    using Set = pomel_avl::set<AvlRecord, &AvlRecord::node, pomel_avl::key_member<&AvlRecord::key>>;
    const Inputs &in;
    Pool<AvlRecord> pool;
    std::vector<AvlRecord *> a_sorted, b_sorted;
    Set a, b;

    explicit OursAlgebra(const Inputs &in_) : in(in_), pool(in_.keys)
    {
        for (size_t i : in.by_key_a) {
            a_sorted.push_back(&pool[i]);
        }
        for (size_t i : in.by_key_b) {
            b_sorted.push_back(&pool[i]);
        }
    }
    void prepare()
    {
        a.clear();
        b.clear();
        a.assign_sorted(boost::make_indirect_iterator(a_sorted.begin()),
                        boost::make_indirect_iterator(a_sorted.end()));
        b.assign_sorted(boost::make_indirect_iterator(b_sorted.begin()),
                        boost::make_indirect_iterator(b_sorted.end()));
    }
    void run(Op op)
    {
        const auto drop = [](AvlRecord &) {};
        if (op == Op::uni) {
            a.merge(b);
        } else if (op == Op::inter) {
            a.intersect_with(b, drop);
        } else {
            a.subtract(b, drop);
        }
    }
    Answer result() const { return answer_of_records(a); }
};

/* The nodes of a std::set placed where its records lie: before each insertion the caller names
 * the slot of the next node, the number of its record in the inputs, so that node i sits in slot
 * i of one array, as record i of ours and Boost's does in theirs. A node freed costs nothing (the
 * next build reuses the slots), which if anything speeds std::set's erasures. */
struct NodeSlots {
    static constexpr size_t kStride = 80; /* a std::set node of a record, as malloc spaces it */
    std::unique_ptr<std::byte[]> storage;
    size_t count = 0;
    size_t next = 0;

    explicit NodeSlots(size_t count_) : storage(new std::byte[count_ * kStride]), count(count_) {}
    void *take(size_t size)
    {
        if (size > kStride || next >= count) {
            std::fprintf(stderr, "node slots: %zu bytes in slot %zu of %zu\n", size, next, count);
            std::abort();
        }
        return storage.get() + next * kStride;
    }
};

template <class T> struct SlotAllocator {
    using value_type = T;
    NodeSlots *slots;

    explicit SlotAllocator(NodeSlots *s) : slots(s) {}
    template <class U> SlotAllocator(const SlotAllocator<U> &o) : slots(o.slots) {}
    T *allocate(size_t n) { return static_cast<T *>(slots->take(n * sizeof(T))); }
    void deallocate(T *, size_t) {}
    template <class U> bool operator==(const SlotAllocator<U> &o) const { return slots == o.slots; }
};

/* std::set: the union by merge, or by std::set_union into a fresh set (its nodes from the heap,
 * as a new set's are); intersection and difference by find-and-erase loops. */
template <bool Fresh> struct StdAlgebra {
    static constexpr const char *name = Fresh ? "std_set_union" : "std_set";
    using Set = std::set<PlainRecord, PlainLess, SlotAllocator<PlainRecord>>;
    const Inputs &in;
    Pool<PlainRecord> pool;
    NodeSlots slots;
    Set a, b;
    std::set<PlainRecord, PlainLess> out;
    bool fresh_result = false;

    explicit StdAlgebra(const Inputs &in_)
        : in(in_), pool(in_.keys), slots(in_.n + in_.m),
          a(PlainLess(), SlotAllocator<PlainRecord>(&slots)),
          b(PlainLess(), SlotAllocator<PlainRecord>(&slots))
    {
    }
    void prepare()
    {
        a.clear();
        b.clear();
        out.clear();
        for (size_t i : in.by_key_a) {
            slots.next = i;
            a.insert(a.end(), pool[i]);
        }
        for (size_t i : in.by_key_b) {
            slots.next = i;
            b.insert(b.end(), pool[i]);
        }
    }
    void run(Op op)
    {
        fresh_result = Fresh && op == Op::uni;
        if (op == Op::uni) {
            if constexpr (Fresh) {
                std::set_union(a.begin(), a.end(), b.begin(), b.end(),
                               std::inserter(out, out.end()), PlainLess());
            } else {
                a.merge(b);
            }
        } else if (op == Op::inter) {
            for (auto it = a.begin(); it != a.end();) {
                it = b.find(it->key) == b.end() ? a.erase(it) : std::next(it);
            }
        } else {
            for (const PlainRecord &r : b) {
                const auto it = a.find(r.key);
                if (it != a.end()) {
                    a.erase(it);
                }
            }
        }
    }
    Answer result() const { return fresh_result ? answer_of_records(out) : answer_of_records(a); }
};

/* Boost.Intrusive avl_set, the small hook: the union by merge_unique, intersection and
 * difference by find-and-erase loops. */
struct BoostAlgebra {
    static constexpr const char *name = kBoostSmall;
    using Elem = BoostAvlSmall::Elem;
    using Set = BoostAvlSmall::Set;
    const Inputs &in;
    Pool<Elem> pool;
    Set a, b;

    explicit BoostAlgebra(const Inputs &in_) : in(in_), pool(in_.keys) {}
    void prepare()
    {
        a.clear();
        b.clear();
        for (size_t i : in.by_key_a) {
            a.push_back(pool[i]);
        }
        for (size_t i : in.by_key_b) {
            b.push_back(pool[i]);
        }
    }
    void run(Op op)
    {
        if (op == Op::uni) {
            a.merge_unique(b);
        } else if (op == Op::inter) {
            for (auto it = a.begin(); it != a.end();) {
                it = b.find(it->key, KeyLess()) == b.end() ? a.erase(it) : std::next(it);
            }
        } else {
            for (const Elem &r : b) {
                a.erase(r.key, KeyLess());
            }
        }
    }
    Answer result() const { return answer_of_records(a); }
};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* A run of one set operation: inputs built with the clock stopped, the operation timed, every
 * result checked. */
template <class P> void set_operation(benchmark::State &state, Op op, Layout layout)
{
    const Inputs &in =
        inputs(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)), layout);
    auto peer = std::make_unique<P>(in);
    const Answer want = expected(in, op);
    for (auto _ : state) {
        peer->prepare();
        const auto start = Clock::now();
        peer->run(op);
        state.SetIterationTime(seconds_since(start));
        if (!(peer->result() == want)) {
            state.SkipWithError("wrong result");
            return;
        }
    }
    set_counters(state, static_cast<double>(op == Op::uni ? in.uni.size : in.n));
}

/* ---- Split at a random key and join back ---------------------------------------------------- */

struct OursSplit {
    static constexpr const char *name = "pomel_avl_cxx";
    OursAlgebra sets;
    explicit OursSplit(const Inputs &in) : sets(in) { sets.prepare(); }
    /* counted: the size of the part cut off (a walk: this set keeps no count), else its first
     * key. */
    size_t split_join(uint64_t key, bool counted)
    {
        OursAlgebra::Set right = sets.a.split_lower(key);
        const size_t cut = counted ? right.size() : right.empty() ? 0 : right.begin()->key;
        sets.a.splice(right);
        return cut;
    }
    Answer result() const { return sets.result(); }
};

/* libstdc++'s policy tree (red-black, no node update): split moves the keys after the key into
 * another tree, join moves them back. */
struct PbdsSplit {
    static constexpr const char *name = "pb_ds_tree";
    using Tree =
        __gnu_pbds::tree<PlainRecord, __gnu_pbds::null_type, PlainLess, __gnu_pbds::rb_tree_tag>;
    Pool<PlainRecord> pool;
    Tree t;
    explicit PbdsSplit(const Inputs &in) : pool(in.keys)
    {
        for (size_t i : in.by_key_a) {
            t.insert(pool[i]);
        }
    }
    size_t split_join(uint64_t key, bool counted)
    {
        Tree right;
        PlainRecord probe{};
        probe.key = key - 1; /* split keeps the key itself on the left: cut at lower_bound */
        t.split(probe, right);
        const size_t cut = counted ? right.size() : right.empty() ? 0 : right.begin()->key;
        t.join(right);
        return cut;
    }
    Answer result() const { return answer_of_records(t); }
};

/* Nothing to rebuild between iterations, so the clock runs throughout (no manual timing). */
template <class P> void split_join(benchmark::State &state, Layout layout)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const Inputs &in = inputs(n, 0, layout);
    P peer(in);
    std::vector<uint64_t> sorted(in.keys.begin(), in.keys.end());
    std::sort(sorted.begin(), sorted.end());
    std::mt19937_64 rng(7);
    std::vector<uint64_t> probes(4096);
    for (uint64_t &k : probes) {
        k = sorted[rng() % n];
    }
    const auto cut_at = [&](uint64_t k) {
        return static_cast<size_t>(sorted.end() -
                                   std::lower_bound(sorted.begin(), sorted.end(), k));
    };
    for (size_t j = 0; j < 64; ++j) {
        if (peer.split_join(probes[j], true) != cut_at(probes[j])) {
            state.SkipWithError("wrong split");
            return;
        }
    }
    size_t i = 0;
    size_t tally = 0;
    for (auto _ : state) {
        tally += peer.split_join(probes[i], false);
        i = (i + 1) % probes.size();
    }
    benchmark::DoNotOptimize(tally);
    if (!(peer.result() == in.uni)) {
        state.SkipWithError("records lost in the timed loop");
        return;
    }
    set_counters(state, 1.0);
}

/* ---- Building from sorted records ----------------------------------------------------------- */

struct OursBuild {
    static constexpr const char *name = "pomel_avl_cxx";
    OursAlgebra sets;
    explicit OursBuild(const Inputs &in) : sets(in) {}
    void clear() { sets.a.clear(); }
    void build()
    {
        sets.a.assign_sorted(boost::make_indirect_iterator(sets.a_sorted.begin()),
                             boost::make_indirect_iterator(sets.a_sorted.end()));
    }
    Answer result() const { return sets.result(); }
};

struct BoostBuild {
    static constexpr const char *name = kBoostSmall;
    BoostAlgebra sets;
    explicit BoostBuild(const Inputs &in) : sets(in) {}
    void clear() { sets.a.clear(); }
    void build()
    {
        for (size_t i : sets.in.by_key_a) {
            sets.a.push_back(sets.pool[i]);
        }
    }
    Answer result() const { return sets.result(); }
};

/* std::set's nodes from the heap, as a set built anew takes them. */
struct StdBuild {
    static constexpr const char *name = "std_set";
    const Inputs &in;
    Pool<PlainRecord> pool;
    std::set<PlainRecord, PlainLess> a;
    explicit StdBuild(const Inputs &in_) : in(in_), pool(in_.keys) {}
    void clear() { a.clear(); }
    void build()
    {
        for (size_t i : in.by_key_a) {
            a.insert(a.end(), pool[i]);
        }
    }
    Answer result() const { return answer_of_records(a); }
};

template <class P> void bulk_build(benchmark::State &state, Layout layout)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const Inputs &in = inputs(n, 0, layout);
    P peer(in);
    for (auto _ : state) {
        peer.clear();
        const auto start = Clock::now();
        peer.build();
        state.SetIterationTime(seconds_since(start));
        if (!(peer.result() == in.uni)) {
            state.SkipWithError("wrong contents");
            return;
        }
    }
    set_counters(state, static_cast<double>(n));
}

/* ---- The parallel algebra, on the engine's trees -------------------------------------------- */

#if POMEL_AVL_BENCH_PARALLEL
namespace engine = pomel_avl::internal;

struct NodeOrder {
    int operator()(const e_avl_node *x, const e_avl_node *y) const
    {
        const uint64_t a = avl_key(x), b = avl_key(y);
        return a < b ? E_AVL_LESS : a == b ? E_AVL_EQUAL : E_AVL_GREATER;
    }
};

struct NodeOf {
    e_avl_node *operator()(AvlRecord *r) const { return &r->node; }
};

Answer answer_of_tree(const engine::e_avl_tree &t)
{
    Answer a;
    for (e_avl_node *x = t.first; x != nullptr; x = e_avl_get_next_threaded(x)) {
        ++a.size;
        a.sum += avl_key(x);
    }
    return a;
}

/* An arena starts its threads on its first use: one untimed pass of the same work before the
 * first timed one, whose result is checked too. pass() answers the seconds of the work it timed
 * and whether its result was right. */
template <class Pass> void passes(benchmark::State &state, Pass pass)
{
    if (!pass().second) {
        state.SkipWithError("wrong result");
        return;
    }
    for (auto _ : state) {
        const std::pair<double, bool> timed = pass();
        state.SetIterationTime(timed.first);
        if (!timed.second) {
            state.SkipWithError("wrong result");
            return;
        }
    }
}

/* threads 0: the sequential engine call; else the parallel one in an arena of that many. */
void parallel_operation(benchmark::State &state, Op op, Layout layout, int threads)
{
    const Inputs &in =
        inputs(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)), layout);
    OursAlgebra records(in);
    tbb::task_arena arena(threads == 0 ? 1 : threads);
    const auto drop = [](e_avl_node *) {};
    const Answer want = expected(in, op);
    passes(state, [&] {
        engine::e_avl_tree a = engine::e_avl_parallel_tree_from_range(
            records.a_sorted.begin(), records.a_sorted.end(), NodeOf{});
        engine::e_avl_tree b = engine::e_avl_parallel_tree_from_range(
            records.b_sorted.begin(), records.b_sorted.end(), NodeOf{});
        const auto start = Clock::now();
        if (threads == 0) {
            if (op == Op::uni) {
                engine::e_avl_union(&a, &b, NodeOrder{});
            } else if (op == Op::inter) {
                engine::e_avl_intersect(&a, &b, NodeOrder{}, drop);
            } else {
                engine::e_avl_subtract(&a, &b, NodeOrder{}, drop);
            }
        } else {
            arena.execute([&] {
                if (op == Op::uni) {
                    engine::e_avl_parallel_union(&a, &b, NodeOrder{});
                } else if (op == Op::inter) {
                    engine::e_avl_parallel_intersect(&a, &b, NodeOrder{}, drop);
                } else {
                    engine::e_avl_parallel_subtract(&a, &b, NodeOrder{}, drop);
                }
            });
        }
        const double seconds = seconds_since(start);
        return std::pair{seconds, answer_of_tree(a) == want};
    });
    set_counters(state, static_cast<double>(op == Op::uni ? in.uni.size : in.n));
}

/* threads 0: assign_sorted; else the parallel build in an arena of that many. */
void parallel_build(benchmark::State &state, Layout layout, int threads)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const Inputs &in = inputs(n, 0, layout);
    OursBuild ours(in);
    tbb::task_arena arena(threads == 0 ? 1 : threads);
    passes(state, [&] {
        ours.clear();
        if (threads == 0) {
            const auto start = Clock::now();
            ours.build();
            const double seconds = seconds_since(start);
            return std::pair{seconds, ours.result() == in.uni};
        }
        engine::e_avl_tree t{};
        const auto start = Clock::now();
        arena.execute([&] {
            t = engine::e_avl_parallel_tree_from_range(ours.sets.a_sorted.begin(),
                                                       ours.sets.a_sorted.end(), NodeOf{});
        });
        const double seconds = seconds_since(start);
        return std::pair{seconds, answer_of_tree(t) == in.uni};
    });
    set_counters(state, static_cast<double>(n));
}
#endif

/* ---- The schedule --------------------------------------------------------------------------- */

struct Options {
    std::string mode = "full";    /* smoke, full or large */
    std::string parallel = "all"; /* the parallel workloads: all, none or only */
    int reps = 1;
    uint64_t seed = 1;
};

struct Entry {
    std::string workload;
    std::string container;
    std::vector<std::pair<int64_t, int64_t>> sizes;
    std::function<void(benchmark::State &)> fn;
    bool manual_time = true;
};

void schedule(const Options &o)
{
    const bool smoke = o.mode == "smoke";
    const bool large = o.mode == "large";
    using Sizes = std::vector<std::pair<int64_t, int64_t>>;
    const Sizes pairs =
        smoke ? Sizes{{64, 64}, {64, 8}} : Sizes{{1000000, 1000000}, {1000000, 1000}};
    Sizes singles = smoke ? Sizes{{64, 0}} : Sizes{{100000, 0}, {1000000, 0}};
    const Sizes builds = smoke   ? Sizes{{64, 0}}
                         : large ? Sizes{{10000000, 0}}
                                 : Sizes{{1000000, 0}};
    Sizes parallel_pairs = pairs;
    if (large) {
        singles.push_back({10000000, 0});
        parallel_pairs = {{10000000, 10000000}};
    }
    std::vector<Entry> entries;
    for (Layout l : {Layout::sorted, Layout::scattered}) {
        const std::string ln = layout_name(l);
        const struct {
            const char *name;
            Op op;
        } ops[] = {{"union", Op::uni}, {"intersection", Op::inter}, {"difference", Op::diff}};
        for (const auto &op : ops) {
            const Op o2 = op.op;
            const auto add = [&](const char *container,
                                 void (*fn)(benchmark::State &, Op, Layout)) {
                entries.push_back({std::string(op.name) + "/" + ln, container, pairs,
                                   [fn, o2, l](benchmark::State &s) { fn(s, o2, l); }});
            };
            add(OursAlgebra::name, set_operation<OursAlgebra>);
            add(StdAlgebra<false>::name, set_operation<StdAlgebra<false>>);
            if (o2 == Op::uni) {
                add(StdAlgebra<true>::name, set_operation<StdAlgebra<true>>);
            }
            add(BoostAlgebra::name, set_operation<BoostAlgebra>);
#if POMEL_AVL_BENCH_PARALLEL
            for (int t : {0, 1, 2, 4, 8}) {
                entries.push_back(
                    {std::string("parallel_") + op.name + "/" + ln,
                     t == 0 ? "sequential" : "threads_" + std::to_string(t), parallel_pairs,
                     [o2, l, t](benchmark::State &s) { parallel_operation(s, o2, l, t); }});
            }
#endif
        }
        const auto add_split = [&](const char *container, void (*fn)(benchmark::State &, Layout)) {
            entries.push_back({"split_join/" + ln, container, singles,
                               [fn, l](benchmark::State &s) { fn(s, l); }, false});
        };
        add_split(OursSplit::name, split_join<OursSplit>);
        add_split(PbdsSplit::name, split_join<PbdsSplit>);
        const auto add_build = [&](const char *container, void (*fn)(benchmark::State &, Layout)) {
            entries.push_back({"bulk_build/" + ln, container, builds,
                               [fn, l](benchmark::State &s) { fn(s, l); }});
        };
        add_build(OursBuild::name, bulk_build<OursBuild>);
        add_build(BoostBuild::name, bulk_build<BoostBuild>);
        add_build(StdBuild::name, bulk_build<StdBuild>);
#if POMEL_AVL_BENCH_PARALLEL
        for (int t : {0, 1, 2, 4, 8}) {
            entries.push_back({"parallel_build/" + ln,
                               t == 0 ? "sequential" : "threads_" + std::to_string(t), builds,
                               [l, t](benchmark::State &s) { parallel_build(s, l, t); }});
        }
#endif
    }
    /* For each workload and size, for each repetition, every container once in a fresh order. */
    const auto wanted = [&](const Entry &e) {
        const bool parallel = e.workload.compare(0, 9, "parallel_") == 0;
        return o.parallel == "all" || (o.parallel == "only") == parallel;
    };
    std::vector<std::string> workloads;
    for (const Entry &e : entries) {
        if (wanted(e) &&
            std::find(workloads.begin(), workloads.end(), e.workload) == workloads.end()) {
            workloads.push_back(e.workload);
        }
    }
    std::mt19937_64 rng(o.seed);
    for (const std::string &w : workloads) {
        std::vector<const Entry *> group;
        for (const Entry &e : entries) {
            if (e.workload == w) {
                group.push_back(&e);
            }
        }
        for (const auto &[n, m] : group.front()->sizes) {
            for (int r = 0; r < o.reps; ++r) {
                std::shuffle(group.begin(), group.end(), rng);
                for (const Entry *e : group) {
                    auto fn = e->fn;
                    auto *b = benchmark::RegisterBenchmark((w + "/" + e->container).c_str(),
                                                           [fn, r](benchmark::State &state) {
                                                               fn(state);
                                                               state.counters["rep"] = r;
                                                           });
                    b->Args({n, m});
                    if (e->manual_time) {
                        b->UseManualTime();
                    }
                }
            }
        }
    }
}

/* One of the schedule's own flags, read into o. */
Flag take_flag(const char *arg, Options &o)
{
    const char *v;
    if (starts_with(arg, "--mode=", &v)) {
        o.mode = v;
        if (o.mode != "smoke" && o.mode != "full" && o.mode != "large") {
            return Flag::bad;
        }
    } else if (starts_with(arg, "--parallel=", &v)) {
        o.parallel = v;
        if (o.parallel != "all" && o.parallel != "none" && o.parallel != "only") {
            return Flag::bad;
        }
    } else {
        return take_schedule_flag(arg, &o.reps, &o.seed);
    }
    return Flag::own;
}

/* ---- One operation for callgrind ------------------------------------------------------------
 *
 * --profile OP CONTAINER LAYOUT N M runs one set operation once, the inputs built as the
 * benchmark builds them, inside counted(), so that callgrind counts the operation alone:
 *   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiled_run*' \
 *       pomel_avl_algebra_bench --profile union pomel_avl_cxx sorted 1000000 1000000
 * OP: union, intersection or difference; CONTAINER: pomel_avl_cxx, std_set, std_set_union (union
 * only) or boost_avl_small; LAYOUT: sorted or scattered. The result is checked; exit 1 when
 * wrong. */
template <class P> __attribute__((noinline)) void profiled_run(P &peer, Op op) { peer.run(op); }

template <class P> int profile_one(const Inputs &in, Op op)
{
    auto peer = std::make_unique<P>(in);
    peer->prepare();
    profiled_run(*peer, op);
    if (!(peer->result() == expected(in, op))) {
        std::fprintf(stderr, "wrong result\n");
        return 1;
    }
    return 0;
}

int profile(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s --profile OP CONTAINER LAYOUT N M\n", argv[0]);
        return 2;
    }
    const std::string op_name = argv[2], container = argv[3], layout = argv[4];
    if (op_name != "union" && op_name != "intersection" && op_name != "difference") {
        std::fprintf(stderr, "unknown operation %s\n", op_name.c_str());
        return 2;
    }
    const Op op = op_name == "union" ? Op::uni : op_name == "intersection" ? Op::inter : Op::diff;
    const Inputs &in =
        inputs(std::strtoull(argv[5], nullptr, 10), std::strtoull(argv[6], nullptr, 10),
               layout == "sorted" ? Layout::sorted : Layout::scattered);
    if (container == OursAlgebra::name) {
        return profile_one<OursAlgebra>(in, op);
    }
    if (container == StdAlgebra<false>::name) {
        return profile_one<StdAlgebra<false>>(in, op);
    }
    if (container == StdAlgebra<true>::name) {
        return profile_one<StdAlgebra<true>>(in, op);
    }
    if (container == BoostAlgebra::name) {
        return profile_one<BoostAlgebra>(in, op);
    }
    std::fprintf(stderr, "unknown container %s\n", container.c_str());
    return 2;
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--profile") == 0) {
        return bench::profile(argc, argv);
    }
    bench::Options options;
    return bench::bench_main(
        argc, argv,
        "[--mode=smoke|full|large] [--parallel=all|none|only] [--reps=R] [--order_seed=S]",
        [&](const char *arg) { return bench::take_flag(arg, options); },
        [&] { bench::schedule(options); });
}
