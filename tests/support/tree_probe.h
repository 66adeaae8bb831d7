// Probes for tests that must show what an operation read and wrote: a comparator that records
// every call and can answer out of turn, byte copies of a tree's headers, node depths, and the
// seeds of randomised tests.
#ifndef POMEL_AVL_TESTS_SUPPORT_TREE_PROBE_H
#define POMEL_AVL_TESTS_SUPPORT_TREE_PROBE_H

#include "pomel_avl.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace avltest
{

// compare_probed records each call's two arguments and answers as compare_items, except on call
// number `at` (1-based; 0 never), where it answers `answer`. Install one with ProbeScope.
struct Probe {
    int at = 0;
    int answer = 0;
    std::vector<std::pair<const void *, const void *>> calls;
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

// Byte copies of the root and of every header reached through child links, to show that a call
// wrote nothing in the tree.
struct TreeSnapshot {
    const e_avl_node *root = nullptr;
    std::vector<std::pair<const e_avl_node *, e_avl_node>> headers;
};
TreeSnapshot snapshot(const e_avl_node *root);
testing::AssertionResult unchanged(const TreeSnapshot &before, const e_avl_node *root_now);

// Depth of every node (the root at 0), through child links only.
std::unordered_map<const e_avl_node *, int> depths(const e_avl_node *root);

// The node with this key, found through child links without the library; NULL when absent.
e_avl_node *node_with_key(e_avl_node *root, int key);

// Seeds of a randomised test: first, first + 1, ... (count of them), or the single seed in the
// environment variable POMEL_AVL_SEED when it is set, to replay a failure.
std::vector<unsigned> test_seeds(unsigned first, unsigned count);

} // namespace avltest

#endif
