/* SPDX-License-Identifier: MIT */
// Probes for tests that must show what an operation read and wrote: a comparator that records
// every call and can answer out of turn, byte copies of a tree's headers, node depths, and the
// seeds of randomised tests.
#ifndef POMEL_AVL_TESTS_SUPPORT_TREE_PROBE_H
#define POMEL_AVL_TESTS_SUPPORT_TREE_PROBE_H

#include "pomel_avl.h"

#include "tree_facts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace avltest
{

// compare_probed records each call's two arguments and answers as compare_items, except on call
// number `at` (1-based; 0 never), where it answers `answer`. Install one with ProbeScope; with none
// installed it is compare_items. Its log is capped like every call log (record_call).
struct Probe {
    int at = 0;
    int answer = 0;
    std::vector<std::pair<const void *, const void *>> calls;
    // (key of a, key of b) for each call.
    std::vector<std::pair<int, int>> keys() const;
};
int compare_probed(const void *a, const void *b);

class ProbeScope
{
  public:
    explicit ProbeScope(Probe &probe);
    ~ProbeScope();
    ProbeScope(const ProbeScope &) = delete;
    ProbeScope &operator=(const ProbeScope &) = delete;

  private:
    Probe *previous_;
};

// That a call wrote nothing in the tree whose snapshot (tree_facts.h) was taken before it: the
// root, every header and the canaries beside them.
testing::AssertionResult unchanged(const TreeSnapshot &before, const e_avl_node *root_now);

// That a tree has the least height for count nodes, as a perfectly balanced rebuild leaves it.
testing::AssertionResult perfectly_balanced(const e_avl_node *root, size_t count);

// Depth of every node (the root at 0), through child links only.
std::unordered_map<const e_avl_node *, int> depths(const e_avl_node *root);

// The node with this key, found through child links without the library; NULL when absent.
e_avl_node *node_with_key(e_avl_node *root, int key);

// The seeds of a randomised test, the same way in every such test: first, first + 1, ... (count of
// them), or, when the environment variable POMEL_AVL_SEED is set, that one seed alone. Each case
// derives everything it does from its seed and its round (seed - first, modulo 2^32), never from a
// loop counter, so the seed that a failure prints replays that case exactly, and any other value
// runs a new case of the same kind.
struct Seed {
    unsigned value;
    unsigned round;
};
std::vector<Seed> test_seeds(unsigned first, unsigned count);

// What a failure prints about its case: "seed N (POMEL_AVL_SEED=N replays it)". Use it as
// SCOPED_TRACE(seed_trace(seed)) around each case.
std::string seed_trace(const Seed &seed);

} // namespace avltest

#endif
