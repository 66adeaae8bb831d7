// Insertion and deletion keep the slots of their descent on their own stack, up to a fixed depth,
// and go on in a fresh call below it. No valid tree is that deep, so these trees lie: they are
// hand-linked chains far deeper than the path, whose balance factors make every level on the way
// back need a repair. What the calls must do to such a chain is still fully determined (each
// level's repair is a plain balance update), and checking it shows the levels on both sides of
// the hand-over were repaired once each and in order.
#include "pomel_avl.h"

#include "tree_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using avltest::compare_items;
using avltest::compare_logged;
using avltest::CompareLog;
using avltest::Item;

constexpr int kDepth = 300; // well past the descents' own path

// A chain of kDepth nodes, each the left child of the one before, keys kDepth down to 1. Each
// node's right link is a thread to its parent, the root's is NULL.
std::vector<Item> left_chain(int8_t balance)
{
    std::vector<Item> items;
    items.reserve(kDepth);
    for (int i = 0; i < kDepth; ++i) {
        items.emplace_back(kDepth - i);
    }
    for (int i = 0; i < kDepth; ++i) {
        e_avl_node &n = items[static_cast<size_t>(i)].node;
        n.left = i + 1 < kDepth ? &items[static_cast<size_t>(i + 1)].node : nullptr;
        n.right = i > 0 ? &items[static_cast<size_t>(i - 1)].node : nullptr;
        n.right_thread = 1;
        n.balance = balance;
    }
    return items;
}

TEST(DeepPathTest, InsertionRepairsEveryLevelOfAChainDeeperThanItsPath)
{
    // Balances of 0 claim a level whose left side grew is now -1 and higher: every level.
    std::vector<Item> chain = left_chain(0);
    e_avl_node *root = &chain[0].node;
    Item fresh(0);
    CompareLog log;
    avltest::g_compare_log = &log;
    int height_changed = -1;
    EXPECT_EQ(e_avl_insert(nullptr, 0, &root, &fresh.node, &height_changed, compare_logged),
              &fresh.node);
    avltest::g_compare_log = nullptr;

    EXPECT_EQ(log.calls.size(), static_cast<size_t>(kDepth));
    EXPECT_EQ(height_changed, 1);
    EXPECT_EQ(root, &chain[0].node);
    for (const Item &item : chain) {
        EXPECT_EQ(item.node.balance, -1) << "key " << item.key;
    }
    EXPECT_EQ(chain.back().node.left, &fresh.node);
    EXPECT_EQ(fresh.node.right, &chain.back().node);
    EXPECT_EQ(fresh.node.right_thread, 1);
}

TEST(DeepPathTest, DeletionRepairsEveryLevelOfAChainDeeperThanItsPath)
{
    // Balances of -1: each level whose left side shrank levels out at 0 and is lower.
    std::vector<Item> chain = left_chain(-1);
    chain.back().node.balance = 0; // the leaf
    e_avl_node *root = &chain[0].node;
    Item key(1);
    int height_changed = -1;
    EXPECT_EQ(e_avl_delete(nullptr, 0, &root, &key.node, &height_changed, compare_items),
              &chain.back().node);
    EXPECT_EQ(height_changed, 1);
    EXPECT_EQ(chain.back().node.right_thread, 2);
    EXPECT_EQ(chain[kDepth - 2].node.left, nullptr);
    for (int i = 0; i + 1 < kDepth; ++i) {
        EXPECT_EQ(chain[static_cast<size_t>(i)].node.balance, 0) << "key " << kDepth - i;
    }
}

TEST(DeepPathTest, DeletionOfAnAbsentKeyBelowThePathChangesNothing)
{
    // Key 0 orders before every node: the descent runs the whole chain, past the hand-over, to
    // the last node's empty left link, and nothing may be written on the way back.
    std::vector<Item> chain = left_chain(-1);
    chain.back().node.balance = 0;
    std::vector<e_avl_node> before;
    for (const Item &item : chain) {
        before.push_back(item.node);
    }
    e_avl_node *root = &chain[0].node;
    Item key(0);
    CompareLog log;
    avltest::g_compare_log = &log;
    int height_changed = -1;
    EXPECT_EQ(e_avl_delete(nullptr, 0, &root, &key.node, &height_changed, compare_logged), nullptr);
    avltest::g_compare_log = nullptr;

    EXPECT_EQ(height_changed, 0);
    EXPECT_EQ(log.calls.size(), static_cast<size_t>(kDepth));
    EXPECT_EQ(root, &chain[0].node);
    for (size_t i = 0; i < chain.size(); ++i) {
        const e_avl_node &n = chain[i].node;
        EXPECT_TRUE(n.left == before[i].left && n.right == before[i].right &&
                    n.right_thread == before[i].right_thread && n.balance == before[i].balance)
            << "key " << chain[i].key;
    }
}

TEST(DeepPathTest, PredecessorUnlinkRepairsARightSpineDeeperThanItsPath)
{
    // d (key 1000) has a right child (1001) and a left child whose right spine runs kDepth
    // nodes deep, keys 1 .. kDepth; each spine node claims +1, so each repair on the way up
    // levels it to 0 and passes the shrink on. d itself is at 0 and ends at +1.
    std::vector<Item> spine;
    spine.reserve(kDepth);
    for (int i = 0; i < kDepth; ++i) {
        spine.emplace_back(i + 1);
    }
    Item d(1000);
    Item right(1001);
    for (int i = 0; i < kDepth; ++i) {
        e_avl_node &n = spine[static_cast<size_t>(i)].node;
        n.left = nullptr;
        const bool last = i + 1 == kDepth;
        n.right = last ? &d.node : &spine[static_cast<size_t>(i + 1)].node;
        n.right_thread = last ? 1 : 0;
        n.balance = last ? 0 : 1;
    }
    d.node = e_avl_node{&spine[0].node, &right.node, 0, 0};
    right.node = e_avl_node{nullptr, nullptr, 1, 0};
    e_avl_node *root = &d.node;

    int height_changed = -1;
    EXPECT_EQ(e_avl_delete(nullptr, 0, &root, &d.node, &height_changed, compare_items), &d.node);
    const Item &p = spine.back();
    EXPECT_EQ(root, &p.node);
    EXPECT_EQ(height_changed, 0);
    EXPECT_EQ(p.node.left, &spine[0].node);
    EXPECT_EQ(p.node.right, &right.node);
    EXPECT_EQ(p.node.right_thread, 0);
    EXPECT_EQ(p.node.balance, 1);
    // The new last node of the spine has a thread to p, its successor now.
    const Item &before = spine[kDepth - 2];
    EXPECT_EQ(before.node.right, &p.node);
    EXPECT_EQ(before.node.right_thread, 1);
    for (int i = 0; i + 1 < kDepth; ++i) {
        EXPECT_EQ(spine[static_cast<size_t>(i)].node.balance, 0) << "key " << i + 1;
    }
}

} // namespace
