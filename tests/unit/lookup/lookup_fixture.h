/* SPDX-License-Identifier: MIT */
// Trees shared by the search and navigation tests, each built through e_avl_insert.
#ifndef POMEL_AVL_TESTS_UNIT_LOOKUP_LOOKUP_FIXTURE_H
#define POMEL_AVL_TESTS_UNIT_LOOKUP_LOOKUP_FIXTURE_H

#include "tree_probe.h"
#include "tree_support.h"

#include <gtest/gtest.h>

namespace avltest
{

enum class TreeId {
    None,      // a NULL root
    Seven,     // 40(20(10,30),60(50,70)): threads 10 -> 20, 30 -> 40, 50 -> 60, 70 -> NULL
    LeftOnly,  // 2-(1,): the root's right link is its NULL thread
    RightOnly, // 1+(,2): the root has no left child
    Single,    // 5 alone
    Detached,  // 2, just taken out of 1, 2, 3 by e_avl_delete
    Unlinked,  // 2, taken out of 1, 2, 3 by e_avl_delete_recursive: its right_thread stays 0
};

class LookupTrees
{
  public:
    LookupTrees()
    {
        seven_ = build_tree(pool_, {10, 20, 30, 40, 50, 60, 70});
        left_only_ = build_tree(pool_, {2, 1});
        right_only_ = build_tree(pool_, {1, 2});
        single_ = build_tree(pool_, {5});
        e_avl_node *three = build_tree(pool_, {1, 2, 3});
        Item key(2);
        int height_changed = -1;
        detached_ = e_avl_delete(nullptr, 0, &three, &key.node, &height_changed, compare_items);
        three = build_tree(pool_, {1, 2, 3});
        unlinked_ = e_avl_delete_recursive(nullptr, 0, &three, nullptr, &key.node, &height_changed,
                                           compare_items);
    }

    // The tree's root; with a key, the node of that key inside it, taken as a subtree root.
    e_avl_node *root(TreeId id) const
    {
        switch (id) {
        case TreeId::None:
            return nullptr;
        case TreeId::Seven:
            return seven_;
        case TreeId::LeftOnly:
            return left_only_;
        case TreeId::RightOnly:
            return right_only_;
        case TreeId::Single:
            return single_;
        case TreeId::Detached:
            return detached_;
        case TreeId::Unlinked:
            return unlinked_;
        }
        return nullptr;
    }
    e_avl_node *node(TreeId id, int key) const { return node_with_key(root(id), key); }

    testing::AssertionResult valid() const
    {
        if (shape(seven_) != "40(20(10,30),60(50,70))" || shape(left_only_) != "2-(1,)" ||
            shape(right_only_) != "1+(,2)" || shape(single_) != "5" || detached_ == nullptr ||
            !(fields_of(detached_) == Fields{0, 0, 2, 0}) || unlinked_ == nullptr ||
            !(fields_of(unlinked_) == Fields{0, 0, 0, 0})) {
            return testing::AssertionFailure() << "the lookup trees are not as expected";
        }
        return testing::AssertionSuccess();
    }

  private:
    Pool pool_;
    e_avl_node *seven_ = nullptr;
    e_avl_node *left_only_ = nullptr;
    e_avl_node *right_only_ = nullptr;
    e_avl_node *single_ = nullptr;
    e_avl_node *detached_ = nullptr;
    e_avl_node *unlinked_ = nullptr;
};

// Runs one keyed lookup on tree id, or on the subtree under the node of key subtree (0: the whole
// tree), for key_value, with the comparator answering `answer` at call `at` (0: never). Checks
// the number of comparator calls, that the key always stands second, and that no byte of the tree
// changed; returns what the lookup returned.
template <class Lookup>
e_avl_node *run_keyed_lookup(const LookupTrees &trees, TreeId id, int subtree, int key_value,
                             int at, int answer, size_t expected_calls, Lookup lookup)
{
    e_avl_node *root = subtree == 0 ? trees.root(id) : trees.node(id, subtree);
    if (subtree != 0 && root == nullptr) {
        ADD_FAILURE() << "no node " << subtree << " to take as a subtree root";
        return nullptr;
    }
    const TreeSnapshot before = snapshot(trees.root(id));
    Item key(key_value);
    Probe probe;
    probe.at = at;
    probe.answer = answer;
    e_avl_node *result;
    {
        ProbeScope scope(probe);
        result = lookup(root, &key.node);
    }
    EXPECT_EQ(probe.calls.size(), expected_calls);
    for (const auto &call : probe.calls) {
        EXPECT_EQ(call.second, &key.node) << "the key is the second argument";
    }
    EXPECT_TRUE(unchanged(before, trees.root(id)));
    return result;
}

} // namespace avltest

#endif
