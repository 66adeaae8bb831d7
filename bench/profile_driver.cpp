// SPDX-License-Identifier: MIT
/* A deterministic driver for instruction counts: one workload per run, over the same keys, with
 * the part to count inside the one function counted(), so that callgrind counts that part alone:
 *
 *   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*counted<*' \
 *       build/bench/bench/pomel_avl_profile search_hit 100000
 *
 * Instruction counts repeat exactly from run to run, which wall-clock medians on a shared
 * machine do not; they are how commits of the library are compared (scripts/profile.sh).
 *
 * Workloads: insert_random, insert_ascending, insert_sequential, search_hit, search_miss,
 * successor_absent, iterate, iterate_callback, delete_random, order_book through the C calls; the
 * same with cxx_ in front through pomel_avl::set, and with boost_ in front through
 * Boost.Intrusive's avl_set (the benchmark's boost_avl_small; no iterate_callback);
 * push_back and insert_end_hint (a new maximum each, records laid out in key order) through the
 * C++ set and Boost, as cxx_push_back, cxx_insert_end_hint, boost_push_back and
 * boost_insert_end_hint; boost_multiset_insert_equal (its avl_multiset) and
 * cxx_multiset_insert_equal (pomel_avl::multiset);
 * cxx_bulk_build, assign_sorted of the records push_back links, and cxx_bulk_build_scattered of
 * the records insert_ascending links;
 * floor_search_hit, floor_search_miss and floor_successor_absent for the bare descent that ours is
 * measured against. Each checks its answers and exits 1 on a wrong one. The workloads are the
 * benchmark's (bench/workloads.cpp), over one fixed order of keys:
 *   insert_ascending   ascending keys, records scattered (in the order of the random keys)
 *   insert_sequential  ascending keys, records laid out in key order; so are push_back's and
 *                      insert_end_hint's
 *   order_book         from a full tree of records 0..n-1, n steps that each insert record n+s,
 *                      ask for its neighbours and erase record s by the record itself
 *   multiset_insert_equal  n records into a multiset, about n/16 distinct keys
 *
 * With --levels, the run is not for callgrind: it counts the comparator calls of the counted
 * part (through the C calls or the floor; the C++ set's descents visit the same nodes of the same
 * tree, and so do Boost's: an AVL tree built in the same order has the same shape) and prints
 * them per operation with the tree's height, so that instructions per level can be derived.
 * Where the C calls do not make the comparisons the workload makes (order_book, whose steps and
 * erasures compare nothing in Boost, push_back and end-hinted insertion, and Boost's multiset),
 * it runs the workload itself and prints 0 comparisons, which the table shows as no figure per
 * level. --form=branchy takes the branchy comparator instead of the branch-free one. */
#include "peers.h"

#include <algorithm>
#include <boost/iterator/indirect_iterator.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace
{

using namespace bench;

/* The keys of the benchmark: present ones shuffled, absent ones shuffled, ascending indices. */
struct Inputs {
    size_t n;
    std::vector<uint64_t> keys, hits, misses, sorted;
    std::vector<size_t> ascending;
    uint64_t sum = 0;
    uint64_t successor_sum = 0; /* of the successors of the absent keys */

    explicit Inputs(size_t count) : n(count), keys(2 * count)
    {
        for (size_t i = 0; i < 2 * n; ++i) {
            keys[i] = splitmix64(i) | 1;
        }
        hits.assign(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(n));
        misses.assign(keys.begin() + static_cast<ptrdiff_t>(n), keys.end());
        std::mt19937_64 rng(12345);
        std::shuffle(hits.begin(), hits.end(), rng);
        std::shuffle(misses.begin(), misses.end(), rng);
        sorted = hits;
        std::sort(sorted.begin(), sorted.end());
        for (uint64_t k : sorted) {
            sum += k;
        }
        for (uint64_t k : misses) {
            auto it = std::upper_bound(sorted.begin(), sorted.end(), k);
            successor_sum += it == sorted.end() ? 0 : *it;
        }
        ascending.resize(n);
        for (size_t i = 0; i < n; ++i) {
            ascending[i] = i;
        }
        std::sort(ascending.begin(), ascending.end(),
                  [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    }
};

size_t g_compares;         /* comparator calls so far, with --levels */
size_t g_counted_compares; /* those of the counted part */

/* What callgrind counts: everything inside this call. */
template <class F> __attribute__((noinline)) void counted(F &&f)
{
    const size_t before = g_compares;
    f();
    g_counted_compares = g_compares - before;
}

template <Form F> int counting_compare(const void *a, const void *b)
{
    ++g_compares;
    return three_way<F>(avl_key(a), avl_key(b)) + 1;
}

/* n steps of the order book from a full tree of records 0..n-1: insert record n+s, ask for its
 * neighbours, erase record s. The tree then holds records n..2n-1. */
template <class P> bool order_book(P &t, const Inputs &in)
{
    const size_t n = in.n;
    build(t, n);
    size_t wrong = 0;
    counted([&] {
        for (size_t s = 0; s < n; ++s) {
            t.insert(n + s);
            const Neighbours got = t.neighbours(n + s);
            const uint64_t key = in.keys[n + s];
            wrong += got.before < key && (got.after == 0 || got.after > key) ? 0 : 1;
            wrong += t.erase_record(s) ? 0 : 1;
        }
    });
    uint64_t sum = 0;
    for (size_t i = n; i < 2 * n; ++i) {
        sum += in.keys[i];
    }
    return wrong == 0 && t.iterate() == sum;
}

/* Ascending insertion of records laid out in key order, by link(t, i). */
template <class P, class Link> bool in_key_order(P &t, const Inputs &in, Link link)
{
    t.pool.rekey(in.sorted.data(), in.n);
    counted([&] {
        for (size_t i = 0; i < in.n; ++i) {
            link(t, i);
        }
    });
    return t.iterate() == in.sum;
}

/* Runs workload w on t; false for a wrong answer, and for a workload t does not have. */
template <class P> bool run(const std::string &w, P &t, const Inputs &in)
{
    const size_t n = in.n;
    if constexpr (!ReadsOnly<P>::value) {
        if (w == "insert_random") {
            counted([&] { build(t, n); });
            return t.iterate() == in.sum;
        }
        if (w == "insert_ascending") {
            counted([&] {
                for (size_t i : in.ascending) {
                    t.insert(i);
                }
            });
            return t.iterate() == in.sum;
        }
        if (w == "insert_sequential") {
            return in_key_order(t, in, [](P &p, size_t i) { p.insert(i); });
        }
    }
    if constexpr (HasPushBack<P>::value) {
        if (w == "push_back") {
            return in_key_order(t, in, [](P &p, size_t i) { p.push_back(i); });
        }
    }
    if constexpr (HasInsertEnd<P>::value) {
        if (w == "insert_end_hint") {
            return in_key_order(t, in, [](P &p, size_t i) { p.insert_end(i); });
        }
    }
    if constexpr (HasRecordOps<P>::value) {
        if (w == "order_book") {
            return order_book(t, in);
        }
    }
    build(t, n);
    uint64_t result = 0;
    if (w == "search_hit" || w == "search_miss") {
        const auto &keys = w == "search_hit" ? in.hits : in.misses;
        counted([&] {
            for (uint64_t k : keys) {
                result += t.find(k) ? 1 : 0;
            }
        });
        return result == (w == "search_hit" ? n : 0);
    }
    if (w == "successor_absent") {
        counted([&] {
            for (uint64_t k : in.misses) {
                result += t.successor(k);
            }
        });
        return result == in.successor_sum;
    }
    if constexpr (!ReadsOnly<P>::value) {
        if (w == "iterate") {
            counted([&] { result = t.iterate(); });
            return result == in.sum;
        }
        if constexpr (HasWalk<P>::value) {
            if (w == "iterate_callback") {
                counted([&] { result = t.walk(); });
                return result == in.sum;
            }
        }
        if (w == "delete_random") {
            counted([&] {
                for (uint64_t k : in.hits) {
                    result += t.erase(k) ? 1 : 0;
                }
            });
            return result == n && t.iterate() == 0;
        }
    }
    std::fprintf(stderr, "unknown workload %s\n", w.c_str());
    return false;
}

/* n records into a multiset, each taking one of about n/16 keys, as the benchmark's
 * multiset_insert_equal does. */
template <class P> bool multiset_insert_equal(P &t, const Inputs &in)
{
    const size_t n = in.n;
    const uint64_t distinct = std::max<uint64_t>(1, n / 16);
    std::vector<uint64_t> keys(n);
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        keys[i] = 1 + in.hits[i] % distinct;
        sum += keys[i];
    }
    t.pool.rekey(keys.data(), n);
    counted([&] { build(t, n); });
    return t.iterate() == sum && t.size() == n;
}

/* With --levels, the multisets' comparisons are counted through pomel_avl::multiset with a
 * counting less: one call per level of each insertion's way down, as Boost's avl_multiset makes
 * them on the same tree (both build it by the same rotations), and ours a call more at some
 * insertions for its ascending fast path. */
struct CountingLess {
    bool operator()(uint64_t a, uint64_t b) const
    {
        ++g_compares;
        return a < b;
    }
};
struct CountingCxxMulti
    : MultisetOf<AvlCxxRecord,
                 pomel_avl::multiset<AvlCxxRecord, &AvlCxxRecord::node,
                                     pomel_avl::key_member<&AvlCxxRecord::key>, CountingLess>> {
    using MultisetOf::MultisetOf;
};

/* assign_sorted of n records laid out in key order, from pointers to them in that order (the
 * benchmark's bulk_build; boost_push_back links the same records one by one). */
bool bulk_build(PomelAvlCxx &t, const Inputs &in)
{
    t.pool.rekey(in.sorted.data(), in.n);
    std::vector<AvlCxxRecord *> records(in.n);
    for (size_t i = 0; i < in.n; ++i) {
        records[i] = &t.pool[i];
    }
    counted([&] {
        t.set.assign_sorted(boost::make_indirect_iterator(records.begin()),
                            boost::make_indirect_iterator(records.end()));
    });
    return t.iterate() == in.sum;
}

/* The same with the records scattered: pointers in key order to records laid out in the random
 * order of their keys (insert_ascending's layout). */
bool bulk_build_scattered(PomelAvlCxx &t, const Inputs &in)
{
    std::vector<AvlCxxRecord *> records(in.n);
    for (size_t i = 0; i < in.n; ++i) {
        records[i] = &t.pool[in.ascending[i]];
    }
    counted([&] {
        t.set.assign_sorted(boost::make_indirect_iterator(records.begin()),
                            boost::make_indirect_iterator(records.end()));
    });
    return t.iterate() == in.sum;
}

int height(const e_avl_node *node)
{
    if (node == nullptr) {
        return 0;
    }
    const e_avl_node *right = node->right_thread == 0 ? node->right : nullptr;
    return 1 + std::max(height(node->left), height(right));
}

/* One workload through the C calls, the C++ set or the floor. With levels, through the C calls
 * or the floor with a counting comparator, printing its calls per operation and the height. */
template <Form F> int drive(const std::string &w, size_t n, bool levels)
{
    const Inputs in(n);
    bool ok;
    int h = 0; /* of the tree the workload leaves */
    std::string op = w;
    /* Whether the C calls have the workload's call at all: they have no push_back, no
     * end-hinted insertion and no build from a sorted range. */
    const bool c_call = w.find("push_back") == std::string::npos &&
                        w.find("insert_end_hint") == std::string::npos &&
                        w.compare(0, 14, "cxx_bulk_build") != 0;
    /* Whether the C calls make the comparisons that this workload makes, so that --levels can
     * count them there: not where Boost has a call of its own (its push_back compares nothing,
     * its iterator steps neither), nor in a multiset. */
    const bool same_descents = c_call && w.find("multiset_insert_equal") == std::string::npos &&
                               w.find("order_book") == std::string::npos;
    if (w.compare(0, 6, "floor_") == 0) {
        op = w.substr(6);
        Floor<F> t(in.keys);
        if (levels) {
            t.tree.compare = counting_compare<F>;
        }
        ok = run(op, t, in);
        h = height(t.tree.root);
    } else if (w == "cxx_bulk_build") { /* compares nothing: no counterpart in the C calls */
        PomelAvlCxx t(in.keys);
        ok = bulk_build(t, in);
    } else if (w == "cxx_bulk_build_scattered") {
        PomelAvlCxx t(in.keys);
        ok = bulk_build_scattered(t, in);
    } else if (levels && w.find("multiset_insert_equal") != std::string::npos) {
        CountingCxxMulti t(in.keys);
        ok = multiset_insert_equal(t, in);
        h = height(t.set.root());
    } else if (w == "cxx_multiset_insert_equal") { /* no counterpart in the C calls */
        PomelAvlCxxMulti t(in.keys);
        ok = multiset_insert_equal(t, in);
    } else if (w.compare(0, 4, "cxx_") == 0 && (!levels || !c_call)) {
        PomelAvlCxx t(in.keys);
        ok = run(w.substr(4), t, in);
    } else if (w == "boost_multiset_insert_equal") { /* no counterpart in the C calls */
        BoostAvlMultiSmall t(in.keys);
        ok = multiset_insert_equal(t, in);
    } else if (w.compare(0, 6, "boost_") == 0 && (!levels || !same_descents)) {
        BoostAvlSmall t(in.keys);
        ok = run(w.substr(6), t, in);
    } else {
        /* With levels, a cxx_ or boost_ workload counts through the C calls: the same tree shape,
         * the same descents. */
        op = w.compare(0, 4, "cxx_") == 0     ? w.substr(4)
             : w.compare(0, 6, "boost_") == 0 ? w.substr(6)
                                              : w;
        PomelAvl<F> t(in.keys);
        if (levels) {
            t.compare = counting_compare<F>;
        }
        ok = run(op, t, in);
        h = height(t.root);
    }
    if (!ok) {
        std::fprintf(stderr, "%s: wrong answer\n", w.c_str());
        return 1;
    }
    if (levels) {
        if (!same_descents && w.find("multiset_insert_equal") == std::string::npos) {
            g_counted_compares = 0;
        }
        if (op == "delete_random") { /* it leaves an empty tree: the height of the full one */
            PomelAvl<F> full(in.keys);
            build(full, n);
            h = height(full.root);
        }
        std::printf("%s n=%zu compares_per_op=%.3f height=%d\n", w.c_str(), n,
                    static_cast<double>(g_counted_compares) / static_cast<double>(n), h);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool levels = false;
    bool branchy = false;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--levels") == 0) {
            levels = true;
        } else if (std::strcmp(argv[arg], "--form=branchy") == 0) {
            branchy = true;
        } else if (std::strcmp(argv[arg], "--form=branchless") != 0) {
            break;
        }
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--levels] [--form=branchy|branchless] workload n\n",
                     argv[0]);
        return 2;
    }
    const std::string workload = argv[arg];
    const size_t n = std::strtoul(argv[arg + 1], nullptr, 10);
    if (n == 0) {
        std::fprintf(stderr, "n must be at least 1\n");
        return 2;
    }
    return branchy ? drive<Form::branchy>(workload, n, levels)
                   : drive<Form::branchless>(workload, n, levels);
}
