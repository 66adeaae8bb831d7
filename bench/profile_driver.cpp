/* A deterministic driver for instruction counts: each workload runs once, over the same keys, in
 * a function of its own, so that callgrind can count the library's share of one workload:
 *
 *   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*run_*' \
 *       build/bench/bench/pomel_avl_profile search_hit 100000
 *
 * Instruction counts repeat exactly from run to run, which wall-clock medians on a shared
 * machine do not; they are how commits of the library are compared. */
#include "peers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

using bench::PomelAvl;
using bench::PomelAvlCxx;
using bench::splitmix64;

namespace
{

volatile uint64_t sink;

__attribute__((noinline)) void run_insert_random(PomelAvl &t, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        t.insert(i);
    }
}

__attribute__((noinline)) void run_insert_ascending(PomelAvl &t, const std::vector<size_t> &order)
{
    for (size_t i : order) {
        t.insert(i);
    }
}

__attribute__((noinline)) void run_search(PomelAvl &t, const std::vector<uint64_t> &keys)
{
    uint64_t found = 0;
    for (uint64_t k : keys) {
        found += t.find(k) ? 1 : 0;
    }
    sink = found;
}

__attribute__((noinline)) void run_successor(PomelAvl &t, const std::vector<uint64_t> &keys)
{
    uint64_t sum = 0;
    for (uint64_t k : keys) {
        sum += t.successor(k);
    }
    sink = sum;
}

__attribute__((noinline)) void run_iterate(PomelAvl &t) { sink = t.iterate(); }

__attribute__((noinline)) void run_walk(PomelAvl &t) { sink = t.walk(); }

__attribute__((noinline)) void run_delete(PomelAvl &t, const std::vector<uint64_t> &keys)
{
    for (uint64_t k : keys) {
        t.erase(k);
    }
}

/* The same three workloads through the typed C++ interface, to count what it adds. */
__attribute__((noinline)) void run_cxx_insert_random(PomelAvlCxx &t, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        t.insert(i);
    }
}

__attribute__((noinline)) void run_cxx_search(PomelAvlCxx &t, const std::vector<uint64_t> &keys)
{
    uint64_t found = 0;
    for (uint64_t k : keys) {
        found += t.find(k) ? 1 : 0;
    }
    sink = found;
}

__attribute__((noinline)) void run_cxx_iterate(PomelAvlCxx &t) { sink = t.iterate(); }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s workload n\n", argv[0]);
        return 2;
    }
    const char *workload = argv[1];
    const size_t n = std::strtoul(argv[2], nullptr, 10);
    std::vector<uint64_t> keys(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) {
        keys[i] = splitmix64(i) | 1;
    }
    std::vector<uint64_t> hits(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(n));
    std::vector<uint64_t> misses(keys.begin() + static_cast<ptrdiff_t>(n), keys.end());
    std::mt19937_64 rng(12345);
    std::shuffle(hits.begin(), hits.end(), rng);
    if (std::strncmp(workload, "cxx_", 4) == 0) {
        PomelAvlCxx typed(keys);
        run_cxx_insert_random(typed, n);
        if (std::strcmp(workload, "cxx_search_hit") == 0) {
            run_cxx_search(typed, hits);
        } else if (std::strcmp(workload, "cxx_iterate") == 0) {
            run_cxx_iterate(typed);
        }
        return 0;
    }
    PomelAvl tree(keys);
    if (std::strcmp(workload, "insert_ascending") == 0) {
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        run_insert_ascending(tree, order);
        return 0;
    }
    run_insert_random(tree, n);
    if (std::strcmp(workload, "search_hit") == 0) {
        run_search(tree, hits);
    } else if (std::strcmp(workload, "search_miss") == 0) {
        run_search(tree, misses);
    } else if (std::strcmp(workload, "successor_absent") == 0) {
        run_successor(tree, misses);
    } else if (std::strcmp(workload, "iterate") == 0) {
        run_iterate(tree);
    } else if (std::strcmp(workload, "iterate_callback") == 0) {
        run_walk(tree);
    } else if (std::strcmp(workload, "delete_random") == 0) {
        run_delete(tree, hits);
    } else if (std::strcmp(workload, "insert_random") != 0) {
        std::fprintf(stderr, "unknown workload %s\n", workload);
        return 2;
    }
    return 0;
}
