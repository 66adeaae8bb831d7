// SPDX-License-Identifier: MIT
// In-order navigation: the structural steps, the keyed neighbours with their exact comparator
// calls (out-of-range answers taken as equal, never an abort), and stepping through whole trees
// forwards and backwards. None of them writes anything.
#include "faces.h"
#include "lookup_fixture.h"
#include "tree_probe.h"

#include <algorithm>
#include <random>

using namespace avltest;

namespace
{
// Zero can stand for NULL because no tree in these tests holds a key 0: the fixture's keys run
// from 1 to 70 and the random trees start at 3.
constexpr int kNull = 0; // an expected result of NULL
}

// An empty fixture that only carries the type parameter. Each test body is instantiated once per
// type in Faces and reaches the navigation calls through TypeParam, so one table of expectations
// holds for every face.
template <class Face> class NavigateTest : public testing::Test
{
};
TYPED_TEST_SUITE(NavigateTest, Faces, FaceNames);

// Each row names its nodes by key, and the keys are turned into node pointers before the call.
// Results are therefore compared by identity, not by key, and no comparator takes part.
TYPED_TEST(NavigateTest, StructuralStepsFollowLinksAndThreads)
{
    enum class Op { First, Last, NextThreaded, IsLeaf };
    struct Case {
        const char *name;
        Op op;
        TreeId tree;
        int node;     // key of the node passed; kNull for NULL
        // The field has two readings, chosen by op: 0 means NULL for the three steps but false for
        // IsLeaf.
        int expected; // key of the result (kNull: NULL), or the truth value of e_avl_is_leaf
    };
    // The rows concentrate on right links that are not children. Node 30's right link leads to its
    // successor 40, so last of subtree 20 must stop at 30, while next of 30 must follow that same
    // link. The detached and unlinked nodes both have a zero right link but differ in
    // right_thread, 2 against 0; both must count as leaves with no successor.
    const Case cases[] = {
        {"first of NULL", Op::First, TreeId::None, kNull, kNull},
        {"first of one node", Op::First, TreeId::Single, 5, 5},
        {"first of a tree", Op::First, TreeId::Seven, 40, 10},
        {"first of a subtree", Op::First, TreeId::Seven, 60, 50},
        {"first of a detached node", Op::First, TreeId::Detached, 2, 2},
        {"last of NULL", Op::Last, TreeId::None, kNull, kNull},
        {"last of one node", Op::Last, TreeId::Single, 5, 5},
        {"last of a tree", Op::Last, TreeId::Seven, 40, 70},
        {"last of a root without right child", Op::Last, TreeId::LeftOnly, 2, 2},
        {"last of subtree 20 does not follow 30's thread", Op::Last, TreeId::Seven, 20, 30},
        {"last of a detached node", Op::Last, TreeId::Detached, 2, 2},
        {"next of NULL", Op::NextThreaded, TreeId::None, kNull, kNull},
        {"next of the last node", Op::NextThreaded, TreeId::Seven, 70, kNull},
        {"next of the root: leftmost of its right subtree", Op::NextThreaded, TreeId::Seven, 40,
         50},
        {"next of an inner node with a right child", Op::NextThreaded, TreeId::Seven, 20, 30},
        {"next of a leaf by its thread to an ancestor", Op::NextThreaded, TreeId::Seven, 30, 40},
        {"next of a leaf by its thread to its parent", Op::NextThreaded, TreeId::Seven, 50, 60},
        {"next of a lone node", Op::NextThreaded, TreeId::Single, 5, kNull},
        {"next of a detached node", Op::NextThreaded, TreeId::Detached, 2, kNull},
        {"next of an unlinked node: child state, NULL right", Op::NextThreaded, TreeId::Unlinked, 2,
         kNull},
        {"leaf: NULL", Op::IsLeaf, TreeId::None, kNull, 0},
        {"leaf: left child only", Op::IsLeaf, TreeId::LeftOnly, 2, 0},
        {"leaf: right child only", Op::IsLeaf, TreeId::RightOnly, 1, 0},
        {"leaf: two children", Op::IsLeaf, TreeId::Seven, 20, 0},
        {"leaf: thread to a successor", Op::IsLeaf, TreeId::Seven, 30, 1},
        {"leaf: the last node's NULL thread", Op::IsLeaf, TreeId::Seven, 70, 1},
        {"leaf: lone node", Op::IsLeaf, TreeId::Single, 5, 1},
        {"leaf: detached node", Op::IsLeaf, TreeId::Detached, 2, 1},
        {"leaf: unlinked node, child state with NULL right", Op::IsLeaf, TreeId::Unlinked, 2, 1},
    };
    // One set of trees serves all rows, which works only because no call may write to them; the
    // snapshot in each row holds the calls to that.
    LookupTrees trees;
    ASSERT_TRUE(trees.valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e_avl_node *node = c.node == kNull ? nullptr : trees.node(c.tree, c.node);
        // Without this check a row naming a key absent from its tree would quietly become a test
        // of NULL.
        ASSERT_TRUE(c.node == kNull || node != nullptr);
        // The snapshot starts at the tree's root even when the call gets an inner node, so a write
        // outside that node's subtree shows as well.
        const TreeSnapshot before = snapshot(trees.root(c.tree));
        // For IsLeaf rows this pointer means nothing and is not used; that case compares
        // c.expected itself.
        e_avl_node *expected = c.expected == kNull ? nullptr : trees.node(c.tree, c.expected);
        switch (c.op) {
        case Op::First:
            EXPECT_EQ(TypeParam::get_first(node), expected);
            break;
        case Op::Last:
            EXPECT_EQ(TypeParam::get_last(node), expected);
            break;
        case Op::NextThreaded:
            EXPECT_EQ(TypeParam::get_next_threaded(node), expected);
            break;
        case Op::IsLeaf:
            // The comparison is with exactly 0 or 1, so another nonzero value for a leaf would
            // fail.
            EXPECT_EQ(TypeParam::is_leaf(node), c.expected);
            break;
        }
        EXPECT_TRUE(unchanged(before, trees.root(c.tree)));
    }
}

// The expected results follow from one descent. Next returns the leftmost node of the right
// subtree where the key is met, or else the last node at which the descent turned left; prev
// mirrors this. With key 35 the descent goes left at 40, right at 20 and right at 30, so next is
// 40 and prev is 30, after three calls.
TYPED_TEST(NavigateTest, KeyedNeighboursStayInTheSubtreeAndCallOncePerLevel)
{
    enum class Op { Next, Prev };
    struct Case {
        const char *name;
        Op op;
        TreeId tree;
        // Starting below the root limits the answer to that subtree. From 20 with key 30 there is
        // no left turn to fall back on, so next is NULL although 30's thread leads to 40.
        int subtree; // key of the node to start from; 0 for the tree's root
        int key;
        // Calls are counted from 1. Forcing call 2 for next of key 10 means the descent goes left
        // at 40, then takes 20 as equal and returns 30, the leftmost node of 20's right subtree.
        int at;     // comparator call answered out of range (0: none)
        int answer; // that answer
        int found;  // key of the result, kNull for NULL
        // Only levels where keys are compared count. Next of 40 needs one call: the way from 40
        // down to 50 follows links alone.
        size_t calls;
    };
    const Case cases[] = {
        {"next: NULL root", Op::Next, TreeId::None, 0, 40, 0, 0, kNull, 0},
        {"next: key of the last node", Op::Next, TreeId::Seven, 0, 70, 0, 0, kNull, 3},
        {"next: key before the first node", Op::Next, TreeId::Seven, 0, 5, 0, 0, 10, 3},
        {"next: key between 30 and 40", Op::Next, TreeId::Seven, 0, 35, 0, 0, 40, 3},
        {"next: key between 40 and 50", Op::Next, TreeId::Seven, 0, 45, 0, 0, 50, 3},
        {"next: key after the last node", Op::Next, TreeId::Seven, 0, 80, 0, 0, kNull, 3},
        {"next: root's key, leftmost of its right subtree", Op::Next, TreeId::Seven, 0, 40, 0, 0,
         50, 1},
        {"next: inner node with a right child", Op::Next, TreeId::Seven, 0, 20, 0, 0, 30, 2},
        {"next: node without right child, its thread target", Op::Next, TreeId::Seven, 0, 30, 0, 0,
         40, 3},
        {"next: first node, its parent", Op::Next, TreeId::Seven, 0, 10, 0, 0, 20, 3},
        {"next: subtree 20 and its last key: NULL, not 30's thread", Op::Next, TreeId::Seven, 20,
         30, 0, 0, kNull, 2},
        {"next: subtree 20, key between its nodes", Op::Next, TreeId::Seven, 20, 25, 0, 0, 30, 2},
        {"next: subtree 60, key before it", Op::Next, TreeId::Seven, 60, 45, 0, 0, 50, 2},
        {"next: 3 at the root is equal", Op::Next, TreeId::Seven, 0, 10, 1, 3, 50, 1},
        {"next: -1 at the root is equal", Op::Next, TreeId::Seven, 0, 70, 1, -1, 50, 1},
        {"next: 3 at a root whose right link is a thread", Op::Next, TreeId::LeftOnly, 0, 1, 1, 3,
         kNull, 1},
        {"next: 3 on the second call", Op::Next, TreeId::Seven, 0, 10, 2, 3, 30, 2},
        {"next: 3 on a leaf's call falls back to the last left turn", Op::Next, TreeId::Seven, 0, 5,
         3, 3, 20, 3},
        {"next: lone node, its key", Op::Next, TreeId::Single, 0, 5, 0, 0, kNull, 1},
        {"next: detached node, a lower key", Op::Next, TreeId::Detached, 0, 1, 0, 0, 2, 1},
        {"next: detached node, its key", Op::Next, TreeId::Detached, 0, 2, 0, 0, kNull, 1},
        {"next: detached node, a higher key", Op::Next, TreeId::Detached, 0, 3, 0, 0, kNull, 1},
        {"prev: NULL root", Op::Prev, TreeId::None, 0, 40, 0, 0, kNull, 0},
        {"prev: key of the first node", Op::Prev, TreeId::Seven, 0, 10, 0, 0, kNull, 3},
        {"prev: key after the last node", Op::Prev, TreeId::Seven, 0, 80, 0, 0, 70, 3},
        {"prev: key before the first node", Op::Prev, TreeId::Seven, 0, 5, 0, 0, kNull, 3},
        {"prev: root's key, rightmost of its left subtree", Op::Prev, TreeId::Seven, 0, 40, 0, 0,
         30, 1},
        {"prev: inner node with a left child", Op::Prev, TreeId::Seven, 0, 60, 0, 0, 50, 2},
        {"prev: no left child, nearest right turn is the root", Op::Prev, TreeId::Seven, 0, 50, 0,
         0, 40, 3},
        {"prev: no left child, nearest right turn is the parent", Op::Prev, TreeId::Seven, 0, 70, 0,
         0, 60, 3},
        {"prev: key between 30 and 40", Op::Prev, TreeId::Seven, 0, 35, 0, 0, 30, 3},
        {"prev: key between 40 and 50", Op::Prev, TreeId::Seven, 0, 45, 0, 0, 40, 3},
        {"prev: subtree 60 and its first key: NULL, not 40", Op::Prev, TreeId::Seven, 60, 50, 0, 0,
         kNull, 2},
        {"prev: 3 at the root is equal", Op::Prev, TreeId::Seven, 0, 70, 1, 3, 30, 1},
        {"prev: -1 at the root is equal", Op::Prev, TreeId::Seven, 0, 10, 1, -1, 30, 1},
        {"prev: 3 at a root without left child", Op::Prev, TreeId::RightOnly, 0, 2, 1, 3, kNull, 1},
        {"prev: 3 on the second call", Op::Prev, TreeId::Seven, 0, 70, 2, 3, 50, 2},
        {"prev: lone node, its key", Op::Prev, TreeId::Single, 0, 5, 0, 0, kNull, 1},
        {"prev: detached node, a higher key", Op::Prev, TreeId::Detached, 0, 3, 0, 0, 2, 1},
        {"prev: detached node, its key", Op::Prev, TreeId::Detached, 0, 2, 0, 0, kNull, 1},
        {"prev: detached node, a lower key", Op::Prev, TreeId::Detached, 0, 1, 0, 0, kNull, 1},
    };
    LookupTrees trees;
    ASSERT_TRUE(trees.valid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Op op = c.op;
        // The helper itself checks the number of calls, the key's place as second argument and
        // that the tree is unchanged, which leaves only the returned node to compare here.
        e_avl_node *result =
            run_keyed_lookup(trees, c.tree, c.subtree, c.key, c.at, c.answer, c.calls,
                             [op](e_avl_node *root, const e_avl_node *key) {
                                 return op == Op::Next
                                            ? TypeParam::get_next(root, key, fn<compare_probed>)
                                            : TypeParam::get_prev(root, key, fn<compare_probed>);
                             });
        // The expected node is looked up from the tree's root, not from the subtree the search
        // started in.
        EXPECT_EQ(result, c.found == kNull ? nullptr : trees.node(c.tree, c.found));
    }
}

// Keyed stepping from the first node to NULL meets every node once, in thread order, and from the
// last node backwards in the reverse order; each step descends from the root to the node passed
// as the key, one comparator call per level.
TYPED_TEST(NavigateTest, KeyedSteppingMatchesThreadOrderBothWays)
{
    for (const Seed &seed : test_seeds(3000, 40)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        // There is at least one node, so both walks below start from a real node.
        const int count = 1 + static_cast<int>(rng() % 200);
        std::vector<int> keys;
        for (int k = 1; k <= count; ++k) {
            // Keys are distinct multiples of three, from 3 up to 600 at most.
            keys.push_back(3 * k);
        }
        // The keys were made in ascending order; shuffling them varies the insertion order and
        // with it the shape of the tree.
        std::shuffle(keys.begin(), keys.end(), rng);
        Pool pool;
        e_avl_node *root = build_tree(pool, keys);
        // The thread walk serves as the reference for both keyed walks, so the tree has to be
        // sound before anything is compared with it.
        ASSERT_TRUE(check_tree(root, count));
        // Depth counts from 0 at the root, hence the + 1 where calls are compared: finding a node
        // at depth 2 takes three calls.
        const auto depth = depths(root);
        const TreeSnapshot before = snapshot(root);

        // The reference order, gathered without a comparator.
        std::vector<e_avl_node *> by_threads;
        for (e_avl_node *n = TypeParam::get_first(root); n != nullptr;
             n = TypeParam::get_next_threaded(n)) {
            by_threads.push_back(n);
        }
        ASSERT_EQ(by_threads.size(), static_cast<size_t>(count));

        std::vector<e_avl_node *> forwards;
        for (e_avl_node *n = TypeParam::get_first(root); n != nullptr;) {
            // Bounds a walk that runs in a circle. The check comes before the push, so with three
            // records it lets four nodes in and fails on the fifth.
            ASSERT_LE(forwards.size(), static_cast<size_t>(count)) << "stepping does not end";
            forwards.push_back(n);
            // A new probe for each step keeps the calls of earlier steps out of the count.
            Probe probe;
            ProbeScope scope(probe);
            e_avl_node *next = TypeParam::get_next(root, n, fn<compare_probed>);
            // This must come before n moves on, since the count belongs to the node passed as the
            // key. The final step, which returns NULL, is counted too.
            ASSERT_EQ(probe.calls.size(), static_cast<size_t>(depth.at(n) + 1));
            n = next;
        }
        EXPECT_EQ(forwards, by_threads);

        std::vector<e_avl_node *> backwards;
        // No thread leads to a predecessor, so going backwards has only the keyed call, which
        // begins at the root each time.
        for (e_avl_node *n = TypeParam::get_last(root); n != nullptr;) {
            ASSERT_LE(backwards.size(), static_cast<size_t>(count)) << "stepping does not end";
            backwards.push_back(n);
            Probe probe;
            ProbeScope scope(probe);
            e_avl_node *prev = TypeParam::get_prev(root, n, fn<compare_probed>);
            ASSERT_EQ(probe.calls.size(), static_cast<size_t>(depth.at(n) + 1));
            n = prev;
        }
        // Reversed so that the same reference list serves both directions.
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, by_threads);
        // One comparison covers all three walks, as the snapshot was taken before the first of
        // them.
        EXPECT_TRUE(unchanged(before, root));
    }
}
