// SPDX-License-Identifier: MIT
// Deletion through e_avl_delete and, directly, e_avl_delete_recursive: which node comes back and
// how it is marked, the tree left behind with its threads, height_changed, and the exact
// comparator calls.
#include "faces.h"
#include "link_shape.h"
#include "tree_probe.h"
#include "tree_support.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

using namespace avltest;

namespace
{

// Runs a table of deletions through each face listed in Faces, where a row holds a tree, a key and
// what the call must leave behind. The row's tree is built and checked first, then its node
// addresses and headers are recorded by key, and only then does the deletion run under a probing
// comparator. The comparator calls, the height flag, the tree and the returned node are then
// compared with the row. The recording has to come first, because a deleted node can no longer be
// reached from the root. Rows share only the constant table; each gets its own pool and tree.
struct DeleteCase {
    const char *name;
    // The order fixes the starting balances: 20, 10, 30, 40 hangs 40 below 30, so that 20 and 30
    // both start at +1.
    std::vector<int> keys; // inserted in this order
    int key;               // deleted
    bool direct;           // e_avl_delete_recursive(root slot, NULL parent) instead of e_avl_delete
    // A key is followed by - or + for a balance of -1 or +1, then by its children: 20-(10,) is 20
    // leaning left with no right child. Threads do not show in this text.
    const char *after;
    // Left, right, right_thread and balance, with links given as keys and 0 for NULL. {10, {0, 20,
    // 1, 0}} says that 10 has no left child and that its right link is a thread to 20. A key
    // listed here must be in the starting tree, since its node is looked up there.
    std::vector<std::pair<int, Fields>> fields; // headers after the deletion
    // Since 0 means NULL, no row may use 0 as a tree key; the expected node count relies on this
    // too.
    int result;                                 // key of the node returned, 0 for NULL
    // e_avl_delete leaves 2. The direct call leaves the value the node had while linked: 0 for 70,
    // which had the right child 80, and 1 for the leaf 20.
    int result_state;                           // right_thread of the node returned
    // 1 when the whole tree became lower. Taking 10 from 20(10,30) still leaves two levels, so 0;
    // taking it from 20+(10,30+(,40)) rotates three levels down to two, so 1.
    int height_changed;
    // In call order. Once the node to delete is found no more calls may follow, because its
    // in-order predecessor P is reached through the links: deleting 50 from a tree of nine lists
    // just {50, 50}.
    std::vector<std::pair<int, int>> calls; // (key, tree node) per comparator call
    // Takes precedence over the keys when set. In the row that uses it, removing 12 leaves 11 at
    // -2 above 10 at -1, and the rotation gives 10(9,11), one level lower. That puts 8 at -2 above
    // 5 at -1, so a second rotation makes 5 the root and the height goes from 5 to 4.
    const char *linked = nullptr;           // a hand-linked tree in place of the keys
};

const std::vector<DeleteCase> &delete_cases()
{
    // Built on the first call and shared by the tests of all faces. In the single-rotation spine
    // row P is 30: unlinking it leaves 20 at -2 above 10 at -1, which rotates to 10(5,20), so P
    // must take 10 as its left child, although D's left child was 20 when the call began.
    static const std::vector<DeleteCase> cases = {
        {"empty tree: nothing called", {}, 20, false, "", {}, 0, 0, 0, {}},
        {"empty tree, direct", {}, 20, true, "", {}, 0, 0, 0, {}},
        {"absent 15: the descent stops at 10's thread to 20",
         {20, 10, 30},
         15,
         false,
         "20(10,30)",
         {},
         0,
         0,
         0,
         {{15, 20}, {15, 10}}},
        {"absent 25: an empty left link",
         {20, 10, 30},
         25,
         false,
         "20(10,30)",
         {},
         0,
         0,
         0,
         {{25, 20}, {25, 30}}},
        {"absent 35: the last node's NULL thread",
         {20, 10, 30},
         35,
         false,
         "20(10,30)",
         {},
         0,
         0,
         0,
         {{35, 20}, {35, 30}}},
        {"absent 5: an empty left link",
         {20, 10, 30},
         5,
         false,
         "20(10,30)",
         {},
         0,
         0,
         0,
         {{5, 20}, {5, 10}}},
        {"absent, direct", {20, 10, 30}, 15, true, "20(10,30)", {}, 0, 0, 0, {{15, 20}, {15, 10}}},
        {"the only node", {20}, 20, false, "", {}, 20, 2, 1, {{20, 20}}},
        {"right child only: the child moves up unchanged",
         {20, 30},
         20,
         false,
         "30",
         {{30, {0, 0, 1, 0}}},
         20,
         2,
         1,
         {{20, 20}}},
        {"left child only: its thread to D becomes NULL",
         {20, 10},
         20,
         false,
         "10",
         {{10, {0, 0, 1, 0}}},
         20,
         2,
         1,
         {{20, 20}}},
        {"right leaf: the parent's right becomes the NULL thread",
         {20, 10, 30},
         30,
         false,
         "20-(10,)",
         {{20, {10, 0, 1, -1}}},
         30,
         2,
         0,
         {{30, 20}, {30, 30}}},
        {"left leaf",
         {20, 10, 30},
         10,
         false,
         "20+(,30)",
         {{20, {0, 30, 0, 1}}},
         10,
         2,
         0,
         {{10, 20}, {10, 10}}},
        {"right leaf below a left child hands its thread to its parent",
         {20, 10, 30, 15},
         15,
         false,
         "20(10,30)",
         {{10, {0, 20, 1, 0}}, {20, {10, 30, 0, 0}}},
         15,
         2,
         1,
         {{15, 20}, {15, 10}, {15, 15}}},
        {"two children, P is D's left child: one comparator call",
         {20, 10, 30},
         20,
         false,
         "10+(,30)",
         {{10, {0, 30, 0, 1}}, {30, {0, 0, 1, 0}}},
         20,
         2,
         0,
         {{20, 20}}},
        {"two children, P is D's left child with a left child",
         {50, 30, 70, 20},
         50,
         false,
         "30(20,70)",
         {{20, {0, 30, 1, 0}}, {30, {20, 70, 0, 0}}, {70, {0, 0, 1, 0}}},
         50,
         2,
         1,
         {{50, 50}}},
        {"two children, P a leaf: its parent's right becomes a thread to P",
         {1, 2, 3, 4, 5, 6, 7},
         4,
         false,
         "3(2-(1,),6(5,7))",
         {{2, {1, 3, 1, -1}}, {3, {2, 6, 0, 0}}},
         4,
         2,
         0,
         {{4, 4}}},
        {"two children, P has a left child, which its parent's right takes",
         {50, 30, 70, 20, 40, 60, 80, 35},
         50,
         false,
         "40(30(20,35),70(60,80))",
         {{30, {20, 35, 0, 0}}, {35, {0, 40, 1, 0}}, {40, {30, 70, 0, 0}}},
         50,
         2,
         1,
         {{50, 50}}},
        {"two children, P a leaf two levels down; P takes D's balance",
         {50, 30, 70, 20, 40, 60, 80, 35, 45},
         50,
         false,
         "45-(30+(20,40-(35,)),70(60,80))",
         {{30, {20, 40, 0, 1}}, {40, {35, 45, 1, -1}}, {45, {30, 70, 0, -1}}},
         50,
         2,
         0,
         {{50, 50}}},
        // Reading D's left before the spine is repaired would give P the old left child.
        {"two children, the spine repair rotates D's left child away (single)",
         {50, 20, 70, 10, 30, 60, 80, 5},
         50,
         false,
         "30(10(5,20),70(60,80))",
         {{10, {5, 20, 0, 0}}, {20, {0, 30, 1, 0}}, {30, {10, 70, 0, 0}}},
         50,
         2,
         1,
         {{50, 50}}},
        {"two children, the spine repair rotates D's left child away (double)",
         {50, 20, 70, 10, 30, 60, 80, 15},
         50,
         false,
         "30(15(10,20),70(60,80))",
         {{10, {0, 15, 1, 0}}, {15, {10, 20, 0, 0}}, {20, {0, 30, 1, 0}}, {30, {15, 70, 0, 0}}},
         50,
         2,
         1,
         {{50, 50}}},
        {"left-shrink single rotation at the root, height lower",
         {20, 10, 30, 40},
         10,
         false,
         "30(20,40)",
         {{20, {0, 30, 1, 0}}, {30, {20, 40, 0, 0}}},
         10,
         2,
         1,
         {{10, 20}, {10, 10}}},
        {"left-shrink single rotation meeting R at 0, height kept",
         {20, 10, 30, 25, 35},
         10,
         false,
         "30-(20+(,25),35)",
         {{20, {0, 25, 0, 1}}, {25, {0, 30, 1, 0}}, {30, {20, 35, 0, -1}}},
         10,
         2,
         0,
         {{10, 20}, {10, 10}}},
        {"left-shrink double rotation at the root",
         {20, 10, 30, 25},
         10,
         false,
         "25(20,30)",
         {{20, {0, 25, 1, 0}}, {25, {20, 30, 0, 0}}, {30, {0, 0, 1, 0}}},
         10,
         2,
         1,
         {{10, 20}, {10, 10}}},
        {"right-shrink single rotation at the root",
         {20, 10, 30, 5},
         30,
         false,
         "10(5,20)",
         {{10, {5, 20, 0, 0}}, {20, {0, 0, 1, 0}}},
         30,
         2,
         1,
         {{30, 20}, {30, 30}}},
        {"right-shrink double rotation at the root",
         {20, 10, 30, 15},
         30,
         false,
         "15(10,20)",
         {{10, {0, 15, 1, 0}}, {15, {10, 20, 0, 0}}, {20, {0, 0, 1, 0}}},
         30,
         2,
         1,
         {{30, 20}, {30, 30}}},
        {"direct, two children: the node keeps right_thread 0",
         {50, 30, 70, 20, 40, 60, 80},
         70,
         true,
         "50(30(20,40),60+(,80))",
         {{60, {0, 80, 0, 1}}},
         70,
         0,
         0,
         {{70, 50}, {70, 70}}},
        {"direct, a left leaf: the node keeps right_thread 1",
         {50, 30, 70, 20, 40, 60, 80},
         20,
         true,
         "50(30+(,40),70(60,80))",
         {{30, {0, 40, 0, 1}}},
         20,
         1,
         0,
         {{20, 50}, {20, 30}, {20, 20}}},
        {"direct, the only node", {20}, 20, true, "", {}, 20, 1, 1, {{20, 20}}},
        // Every node leans left and the right sides are as short as AVL allows: the repair
        // rotates at 11 and again at the root.
        {"one deletion rotates at two levels",
         {},
         12,
         false,
         "5(3-(2-(1,),4),8(7-(6,),10(9,11)))",
         {{5, {3, 8, 0, 0}}, {8, {7, 10, 0, 0}}, {10, {9, 11, 0, 0}}, {11, {0, 0, 1, 0}}},
         12,
         2,
         1,
         {{12, 8}, {12, 11}, {12, 12}},
         "8-(5-(3-(2-(1,),4),7-(6,)),11-(10-(9,),12))"},
    };
    return cases;
}

} // namespace

// Holds no state; the type parameter alone decides which face the calls go through.
template <class Face> class DeleteTest : public testing::Test
{
};
TYPED_TEST_SUITE(DeleteTest, Faces, FaceNames);

// A failed ASSERT ends the test for this face, later rows included, while a failed EXPECT lets the
// remaining checks and rows run.
TYPED_TEST(DeleteTest, DeletionLeavesTheExpectedTreeAndNode)
{
    for (const DeleteCase &c : delete_cases()) {
        SCOPED_TRACE(c.name);
        Pool pool;
        e_avl_node *root =
            c.linked != nullptr ? link_shape(pool, c.linked) : build_tree(pool, c.keys);
        // The walk below follows the threads, so a broken starting tree has to stop the test here.
        ASSERT_TRUE(check_tree(root));
        std::map<int, e_avl_node *> by_key;
        // Copies, because the deletion rewrites the headers in place.
        std::map<int, Fields> before;
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            by_key[key_of(n)] = n;
            before[key_of(n)] = fields_of(n);
        }

        // A separate item with the sought key, so that handing back the key instead of the stored
        // node would show.
        Item *key = pool.make(c.key);
        Probe probe;
        // Neither 0 nor 1, so a call that leaves the flag unwritten fails, on an empty tree as
        // well.
        int height_changed = -1;
        e_avl_node *got;
        {
            ProbeScope scope(probe);
            got = c.direct ? TypeParam::delete_recursive(&root, nullptr, &key->node,
                                                         &height_changed, fn<compare_probed>)
                           : TypeParam::delete_key(&root, &key->node, &height_changed,
                                                   fn<compare_probed>);
        }

        EXPECT_EQ(probe.keys(), c.calls);
        EXPECT_EQ(height_changed, c.height_changed);
        EXPECT_EQ(shape(root), c.after);
        const size_t remaining = before.size() - (c.result != 0 ? 1 : 0);
        EXPECT_TRUE(check_tree(root, static_cast<long>(remaining)));
        if (c.result == 0) {
            EXPECT_EQ(got, nullptr);
            // An absent key must leave each header as it was; an equal shape alone would not show
            // a rewritten thread.
            for (const auto &[k, fields] : before) {
                EXPECT_EQ(fields_of(by_key[k]), fields) << "node " << k << " was written";
            }
        } else {
            // Compares addresses: with two children, the node of the deleted key must itself come
            // out, with P's node relinked in its place rather than its contents moved.
            EXPECT_EQ(got, by_key[c.result]);
            ASSERT_NE(got, nullptr);
            // Links and balance are cleared by both ways of calling; only right_thread depends on
            // the row.
            EXPECT_EQ(fields_of(got), (Fields{0, 0, c.result_state, 0}));
            EXPECT_TRUE(item_of(got)->canaries_intact());
        }
        // P's node keeps its address when it takes D's place, so the addresses recorded before the
        // call still serve.
        for (const auto &[k, fields] : c.fields) {
            EXPECT_EQ(fields_of(by_key[k]), fields) << "node " << k;
        }
        EXPECT_EQ(fields_of(&key->node), (Fields{0, 0, 0, 0})) << "the key's header was written";
    }
}
