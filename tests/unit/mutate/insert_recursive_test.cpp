// SPDX-License-Identifier: MIT
// The insertion worker on a slot below the root: a right link holding the parent's thread counts
// as empty, the new leaf threads to its parent or takes over the parent's thread, and the level
// above (here the caller) is left to do its own balance bookkeeping.
#include "pomel_avl/internal/mutate.hpp"
#include "tree_probe.h"
#include "tree_support.h"

#include <cstring>

using namespace avltest;
namespace engine = pomel_avl::internal;

TEST(InsertRecursiveTest, LinksALeafIntoAnEmptySlotWithoutComparing)
{
    struct Case {
        const char *name;
        int parent;
        bool right_link;
        int key;
        Fields leaf;
        Fields parent_after;
    };
    // 40(20(10,30),60(50,70)): 30's right link is its thread to 40, 70's the NULL thread.
    const Case cases[] = {
        {"left link of a leaf: the parent is the successor",
         30,
         false,
         25,
         {0, 30, 1, 0},
         {25, 40, 1, 0}},
        {"right link holding a thread: taken over", 30, true, 35, {0, 40, 1, 0}, {0, 35, 0, 0}},
        {"right link holding the NULL thread: taken over",
         70,
         true,
         75,
         {0, 0, 1, 0},
         {0, 75, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        e_avl_node *root = build_tree(pool, {40, 20, 60, 10, 30, 50, 70});
        e_avl_node *parent = node_with_key(root, c.parent);
        ASSERT_NE(parent, nullptr);
        Item *item = pool.make(c.key);
        std::memset(&item->node, 0xA5, sizeof item->node);
        Probe probe;
        int height_changed = -1;
        e_avl_node *result;
        {
            ProbeScope scope(probe);
            result = engine::e_avl_insert_recursive(c.right_link ? &parent->right : &parent->left,
                                                    parent, &item->node, &height_changed,
                                                    compare_probed);
        }
        EXPECT_EQ(result, &item->node);
        EXPECT_EQ(height_changed, 1);
        EXPECT_TRUE(probe.calls.empty());
        EXPECT_EQ(fields_of(&item->node), c.leaf);
        EXPECT_EQ(fields_of(parent), c.parent_after) << "the parent's balance is the caller's";
    }
}

TEST(InsertRecursiveTest, ReportsTheGrowthOfItsSubtreeOnly)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {40, 20, 60, 10, 30, 50, 70});
    Item *item = pool.make(5);
    int height_changed = -1;
    // Into 40's left subtree: 10 and 20 lean left, the subtree grew, 40 is not looked at.
    EXPECT_EQ(engine::e_avl_insert_recursive(&root->left, root, &item->node, &height_changed,
                                             compare_items),
              &item->node);
    EXPECT_EQ(height_changed, 1);
    EXPECT_EQ(shape(root), "40(20-(10-(5,),30),60(50,70))");
    Item *duplicate = pool.make(30);
    height_changed = -1;
    EXPECT_EQ(engine::e_avl_insert_recursive(&root->left, root, &duplicate->node, &height_changed,
                                             compare_items),
              nullptr);
    EXPECT_EQ(height_changed, 0);
}

// e_avl_insert takes the empty tree itself; the worker, handed the empty root slot anyway, makes
// the same lone root.
TEST(InsertRecursiveTest, EmptyRootSlotTakesTheNodeAsALoneRoot)
{
    Item item(1);
    std::memset(&item.node, 0xA5, sizeof item.node);
    e_avl_node *root = nullptr;
    int height_changed = -1;
    EXPECT_EQ(
        engine::e_avl_insert_recursive(&root, nullptr, &item.node, &height_changed, compare_items),
        &item.node);
    EXPECT_EQ(root, &item.node);
    EXPECT_EQ(height_changed, 1);
    EXPECT_EQ(fields_of(&item.node), (Fields{0, 0, 1, 0}));
}
