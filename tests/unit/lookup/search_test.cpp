// SPDX-License-Identifier: MIT
// Keyed search: which node comes back, after exactly how many comparator calls, with the tree
// node always first and the key second, and nothing written.
#include "faces.h"
#include "lookup_fixture.h"
#include "tree_probe.h"

#include <algorithm>
#include <set>

using namespace avltest;

template <class Face> class SearchTest : public testing::Test
{
};
TYPED_TEST_SUITE(SearchTest, Faces, FaceNames);

TYPED_TEST(SearchTest, FindsOnlyTheEqualNodeOfTheSubtree)
{
    struct Case {
        const char *name;
        TreeId tree;
        int subtree; // key of the node to start from; 0 for the tree's root
        int key;
        int at;     // comparator call answered out of range (0: none)
        int answer; // that answer
        int found;  // key of the result, 0 for NULL
        size_t calls;
    };
    const Case cases[] = {
        {"NULL root", TreeId::None, 0, 40, 0, 0, 0, 0},
        {"key of the root", TreeId::Seven, 0, 40, 0, 0, 40, 1},
        {"key of a leaf", TreeId::Seven, 0, 50, 0, 0, 50, 3},
        {"key of an inner node", TreeId::Seven, 0, 20, 0, 0, 20, 2},
        {"after the last node: its NULL thread ends the descent", TreeId::Seven, 0, 80, 0, 0, 0, 3},
        {"before the first node", TreeId::Seven, 0, 5, 0, 0, 0, 3},
        {"between 30 and 40: 30's thread is not followed", TreeId::Seven, 0, 35, 0, 0, 0, 3},
        {"between 10 and 20", TreeId::Seven, 0, 15, 0, 0, 0, 3},
        {"from subtree 20, key 40 beyond its last node's thread", TreeId::Seven, 20, 40, 0, 0, 0,
         2},
        {"from subtree 20, a key inside it", TreeId::Seven, 20, 10, 0, 0, 10, 2},
        {"from subtree 60, key 40 before it", TreeId::Seven, 60, 40, 0, 0, 0, 2},
        {"3 on the first call", TreeId::Seven, 0, 40, 1, 3, 0, 1},
        {"-1 on the first call", TreeId::Seven, 0, 10, 1, -1, 0, 1},
        {"3 on the way to a present key", TreeId::Seven, 0, 10, 2, 3, 0, 2},
        {"3 at the equal node", TreeId::Seven, 0, 30, 3, 3, 0, 3},
        {"one-node tree, its key", TreeId::Single, 0, 5, 0, 0, 5, 1},
        {"one-node tree, a lower key", TreeId::Single, 0, 4, 0, 0, 0, 1},
        {"detached node as root, its key", TreeId::Detached, 0, 2, 0, 0, 2, 1},
        {"detached node as root, a higher key", TreeId::Detached, 0, 3, 0, 0, 0, 1},
        {"detached node as root, a lower key", TreeId::Detached, 0, 1, 0, 0, 0, 1},
    };
    LookupTrees trees;
    ASSERT_TRUE(trees.valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e_avl_node *result =
            run_keyed_lookup(trees, c.tree, c.subtree, c.key, c.at, c.answer, c.calls,
                             [](e_avl_node *root, const e_avl_node *key) {
                                 return TypeParam::search(root, key, fn<compare_probed>);
                             });
        EXPECT_EQ(result, c.found == 0 ? nullptr : trees.node(c.tree, c.found));
    }
}

// Every present key is found after one call per node from the root down to it; every absent one
// is missed after one call per node down to where it would hang.
TYPED_TEST(SearchTest, CallsTheComparatorOncePerNodeOnThePath)
{
    Pool pool;
    std::vector<int> keys;
    for (int i = 0; i < 100; ++i) {
        keys.push_back((i * 37) % 101 + 1);
    }
    e_avl_node *root = build_tree(pool, keys);
    ASSERT_TRUE(check_tree(root, 100));
    const auto depth = depths(root);
    const std::set<int> present(keys.begin(), keys.end());
    for (int k = 0; k <= 102; ++k) {
        SCOPED_TRACE("key " + std::to_string(k));
        e_avl_node *expected = node_with_key(root, k);
        Item key(k);
        Probe probe;
        e_avl_node *result;
        {
            ProbeScope scope(probe);
            result = TypeParam::search(root, &key.node, fn<compare_probed>);
        }
        EXPECT_EQ(result, expected);
        // A miss ends below the deeper of the key's two neighbours in order.
        int last = -1;
        if (expected != nullptr) {
            last = depth.at(expected);
        } else {
            const auto above = present.upper_bound(k);
            if (above != present.end()) {
                last = depth.at(node_with_key(root, *above));
            }
            if (above != present.begin()) {
                last = std::max(last, depth.at(node_with_key(root, *std::prev(above))));
            }
        }
        EXPECT_EQ(probe.calls.size(), static_cast<size_t>(last + 1));
    }
}
