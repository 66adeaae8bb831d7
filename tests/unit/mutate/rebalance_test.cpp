// SPDX-License-Identifier: MIT
// The two repairs after deletion, on hand-linked subtrees whose left (or right) side has just
// become one level lower while the top node still holds its old balance.
#include "death_support.h"
#include "link_shape.h"
#include "pomel_avl/internal/mutate.hpp"
#include "tree_probe.h"
#include "tree_support.h"

#include <csignal>
#include <map>
#include <utility>
#include <vector>

using namespace avltest;
namespace engine = pomel_avl::internal;

namespace
{

// The side of the top node that has just lost a level, which selects the repair to run.
enum class Shrunk { left, right };

// One subtree before and after a repair. A node whose header the repair changes must be listed in
// written, because run_case expects each unlisted node to keep the header it had.
struct RepairCase {
    const char *name;
    Shrunk side;
    // The sign of the top node is out of date on purpose: in "20-(10,30)" the left side has
    // already shrunk to the level of the right, but 20 still says -1. The notation is the key, +
    // or - for the balance, then (left,right).
    const char *before;
    std::vector<std::pair<int, int>> corrupt; // (key, balance) set by hand after linking
    const char *after;
    // Headers of the nodes that the repair writes, as they stand after it; every other node
    // must keep its header byte for byte.
    std::vector<std::pair<int, Fields>> written;
    // 1 when the subtree ends up one level lower than before the deletion, 0 when its height is
    // kept.
    int height_changed;
};

// Outside successor for the subtree's last node, as a subtree inside a larger tree has.
constexpr int kHostKey = 1000;

// The table is a local static, built on the first call and then shared, so the returned reference
// stays valid for the whole run.
const std::vector<RepairCase> &repair_cases()
{
    // In "20+(10,40+(30,50+(,60)))" the left side of 20 has dropped to one level against three on
    // the right. Node 40 becomes the top and its left child 30 moves to the right of 20; the
    // subtree goes from 4 levels to 3, so height_changed is 1. In "20+(,30(25,40))" the node that
    // rises is level, the result still has 3 levels, and height_changed is 0. A rise of the inner
    // grandchild can leave either lowered node without its inner child: on the left node the right
    // link becomes a thread, on the right node the left link becomes NULL.
    static const std::vector<RepairCase> cases = {
        {"left-shrink, N -1: N levels out, height lower",
         Shrunk::left,
         "20-(10,30)",
         {},
         "20(10,30)",
         {{20, {10, 30, 0, 0}}},
         1},
        {"left-shrink, N 0: N leans right, height kept",
         Shrunk::left,
         "20(,30)",
         {},
         "20+(,30)",
         {{20, {0, 30, 0, 1}}},
         0},
        {"left-shrink single, R +1 without RL: N's right becomes a thread to R",
         Shrunk::left,
         "20+(,30+(,40))",
         {},
         "30(20,40)",
         {{20, {0, 30, 1, 0}}, {30, {20, 40, 0, 0}}},
         1},
        {"left-shrink single, R +1: RL moves to N's right",
         Shrunk::left,
         "20+(10,40+(30,50+(,60)))",
         {},
         "40(20(10,30),50+(,60))",
         {{20, {10, 30, 0, 0}}, {40, {20, 50, 0, 0}}},
         1},
        {"left-shrink single, R 0: height kept, R leans left",
         Shrunk::left,
         "20+(,30(25,40))",
         {},
         "30-(20+(,25),40)",
         {{20, {0, 25, 0, 1}}, {30, {20, 40, 0, -1}}},
         0},
        {"left-shrink single, R +2 counts as +1",
         Shrunk::left,
         "20+(,30+(,40))",
         {{30, 2}},
         "30(20,40)",
         {{20, {0, 30, 1, 0}}, {30, {20, 40, 0, 0}}},
         1},
        {"left-shrink double, RL a leaf at 0: both of its links become children",
         Shrunk::left,
         "20+(,30-(25,))",
         {},
         "25(20,30)",
         {{20, {0, 25, 1, 0}}, {25, {20, 30, 0, 0}}, {30, {0, 0, 1, 0}}},
         1},
        {"left-shrink double, RL 0 with two children",
         Shrunk::left,
         "20+(10,40-(30(25,35),50))",
         {},
         "30(20(10,25),40(35,50))",
         {{20, {10, 25, 0, 0}}, {30, {20, 40, 0, 0}}, {40, {35, 50, 0, 0}}},
         1},
        {"left-shrink double, RL +1: N's right becomes a thread to RL",
         Shrunk::left,
         "20+(10,40-(30+(,35),50))",
         {},
         "30(20-(10,),40(35,50))",
         {{20, {10, 30, 1, -1}}, {30, {20, 40, 0, 0}}, {40, {35, 50, 0, 0}}},
         1},
        {"left-shrink double, RL -1: RL's thread to R is not copied into R's left",
         Shrunk::left,
         "20+(10,40-(30-(25,),50))",
         {},
         "30(20(10,25),40+(,50))",
         {{20, {10, 25, 0, 0}}, {30, {20, 40, 0, 0}}, {40, {0, 50, 0, 1}}},
         1},
        {"left-shrink double, R -2 counts as negative and RL 3 as 0",
         Shrunk::left,
         "20+(,30-(25,))",
         {{30, -2}, {25, 3}},
         "25(20,30)",
         {{20, {0, 25, 1, 0}}, {25, {20, 30, 0, 0}}, {30, {0, 0, 1, 0}}},
         1},

        {"right-shrink, N +1: N levels out, height lower",
         Shrunk::right,
         "20+(10,30)",
         {},
         "20(10,30)",
         {{20, {10, 30, 0, 0}}},
         1},
        {"right-shrink, N 0: N leans left, height kept",
         Shrunk::right,
         "20(10,)",
         {},
         "20-(10,)",
         {{20, {10, 0, 1, -1}}},
         0},
        {"right-shrink single, L -1 without a right child: L's thread becomes the link to N",
         Shrunk::right,
         "20-(10-(5,),)",
         {},
         "10(5,20)",
         {{10, {5, 20, 0, 0}}, {20, {0, 0, 1, 0}}},
         1},
        {"right-shrink single, L -1: L's right child moves to N's left",
         Shrunk::right,
         "50-(30-(20-(10,),40),60)",
         {},
         "30(20-(10,),50(40,60))",
         {{30, {20, 50, 0, 0}}, {50, {40, 60, 0, 0}}},
         1},
        {"right-shrink single, L 0: height kept, L leans right",
         Shrunk::right,
         "20-(10(5,15),)",
         {},
         "10+(5,20-(15,))",
         {{10, {5, 20, 0, 1}}, {20, {15, 0, 1, -1}}},
         0},
        {"right-shrink single, L -2 counts as -1",
         Shrunk::right,
         "20-(10-(5,),)",
         {{10, -2}},
         "10(5,20)",
         {{10, {5, 20, 0, 0}}, {20, {0, 0, 1, 0}}},
         1},
        {"right-shrink double, LR a leaf at 0: L's right becomes a thread, N's left NULL",
         Shrunk::right,
         "20-(10+(,15),)",
         {},
         "15(10,20)",
         {{10, {0, 15, 1, 0}}, {15, {10, 20, 0, 0}}, {20, {0, 0, 1, 0}}},
         1},
        {"right-shrink double, LR 0 with two children",
         Shrunk::right,
         "50-(30+(20,40(35,45)),60)",
         {},
         "40(30(20,35),50(45,60))",
         {{30, {20, 35, 0, 0}}, {40, {30, 50, 0, 0}}, {50, {45, 60, 0, 0}}},
         1},
        {"right-shrink double, LR +1: L's right becomes a thread to LR",
         Shrunk::right,
         "50-(30+(20,40+(,45)),60)",
         {},
         "40(30-(20,),50(45,60))",
         {{30, {20, 40, 1, -1}}, {40, {30, 50, 0, 0}}, {50, {45, 60, 0, 0}}},
         1},
        {"right-shrink double, LR -1: LR's thread to N is not copied into N's left",
         Shrunk::right,
         "50-(30+(20,40-(35,)),60)",
         {},
         "40(30(20,35),50+(,60))",
         {{30, {20, 35, 0, 0}}, {40, {30, 50, 0, 0}}, {50, {0, 60, 0, 1}}},
         1},
        {"right-shrink double, L +2 counts as positive and LR -3 as 0",
         Shrunk::right,
         "20-(10+(,15),)",
         {{10, 2}, {15, -3}},
         "15(10,20)",
         {{10, {0, 15, 1, 0}}, {15, {10, 20, 0, 0}}, {20, {0, 0, 1, 0}}},
         1},
    };
    return cases;
}

// Both repairs take the address of the link to the subtree, because a rotation puts a different
// node on top and the caller has to see it through *slot.
void repair(Shrunk side, e_avl_node **slot, int *height_changed)
{
    if (side == Shrunk::left) {
        engine::e_avl_rebalance_left_shrunk(slot, height_changed);
    } else {
        engine::e_avl_rebalance_right_shrunk(slot, height_changed);
    }
}

// Runs one case on a subtree whose last node threads to `host` (NULL: a whole tree).
void run_case(const RepairCase &c, bool hosted)
{
    Pool pool;
    e_avl_node *host = hosted ? &pool.make(kHostKey)->node : nullptr;
    e_avl_node *root = link_shape(pool, c.before, host);
    ASSERT_NE(root, nullptr);
    // Confirms the starting tree first, so that a mistyped shape string is not taken for a wrong
    // repair. It has to run before the corrupt balances go in, since shape shows balances too.
    ASSERT_EQ(shape(root), c.before) << "link_shape and shape disagree";
    for (const auto &[key, balance] : c.corrupt) {
        node_with_key(root, key)->balance = static_cast<int8_t>(balance);
    }
    // Collected before the repair. Rotations relink nodes without moving them in memory, so these
    // pointers serve afterwards to check both the order and the headers.
    const std::vector<e_avl_node *> nodes = nodes_in_order(root);
    // Recorded after the corrupt balances are set, so it holds exactly what the repair gets to
    // see.
    std::map<int, Fields> before;
    for (const e_avl_node *n : nodes) {
        before[key_of(n)] = fields_of(n);
    }

    // A separate variable plays the part of the parent's link, and root keeps pointing at the old
    // top node.
    e_avl_node *slot = root;
    // Goes in as 1, the state after one side has lost a level. The rows that expect 0 therefore
    // show that the repair clears it when the height is kept.
    int height_changed = 1;
    repair(c.side, &slot, &height_changed);

    EXPECT_EQ(shape(slot), c.after);
    EXPECT_EQ(height_changed, c.height_changed);
    // The full check is kept for the whole tree, whose last thread is NULL. In the hosted run that
    // thread leads to a node outside the subtree, so the sequence of node pointers is compared
    // instead.
    if (!hosted) {
        EXPECT_TRUE(check_tree(slot, static_cast<long>(nodes.size())));
    } else {
        EXPECT_EQ(nodes_in_order(slot), nodes) << "in-order sequence changed";
    }
    // Starts from the old headers and replaces only the listed ones, so a stray write to any other
    // node shows up as a difference in the loop below.
    std::map<int, Fields> expected = before;
    for (const auto &[key, fields] : c.written) {
        expected[key] = fields;
        // The last node's NULL thread stands for the host in the hosted run.
        if (hosted && fields.right_thread == 1 && fields.right == 0) {
            // Turns an expected {0, 0, 1, 0} into {0, 1000, 1, 0}: a repair has to carry the
            // thread to the host along, not reset it to NULL.
            expected[key].right = kHostKey;
        }
    }
    for (const e_avl_node *n : nodes) {
        EXPECT_EQ(fields_of(n), expected[key_of(n)]) << "node " << key_of(n);
        EXPECT_TRUE(item_of(n)->canaries_intact()) << "node " << key_of(n);
    }
}

} // namespace

// Runs each row twice. As a whole tree the last thread is NULL, and inside a larger one it points
// to a real successor, which a repair that writes NULL would lose.
TEST(RebalanceTest, RepairsLeaveTheExpectedSubtree)
{
    for (const RepairCase &c : repair_cases()) {
        for (bool hosted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (hosted ? " (inside a larger tree)" : ""));
            run_case(c, hosted);
        }
    }
}

// The table above shows that a balance beyond 1 or -1 on a lower node is read by its sign, or as 0
// on the inner grandchild. The top node gets no such tolerance: its balance must lie from -1 to 1,
// or the repair aborts.
TEST(RebalanceDeathTest, TopBalanceOutsideTheRangeAborts)
{
    use_threadsafe_death_tests();
    struct Row {
        Shrunk side;
        const char *shape;
        int balance;
    };
    // The values 2 and -2 lie just outside the range; 100 and -128 lie far outside it, -128 being
    // the lowest value an int8_t can hold. Both repairs are tried with values of this kind.
    const Row rows[] = {
        {Shrunk::left, "20+(,30)", 2},    {Shrunk::left, "20-(10,30)", -2},
        {Shrunk::left, "20(,30)", 100},   {Shrunk::right, "20-(10,)", -2},
        {Shrunk::right, "20+(10,30)", 2}, {Shrunk::right, "20(10,)", -128},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.side == Shrunk::left ? "left" : "right") + " shrunk, " +
                     row.shape + " at balance " + std::to_string(row.balance));
        Pool pool;
        e_avl_node *root = link_shape(pool, row.shape);
        ASSERT_NE(root, nullptr);
        // Set after linking, so that the tree itself is well formed and the top balance is the
        // only thing wrong with it.
        root->balance = static_cast<int8_t>(row.balance);
        // The statement runs in a child process, so the abort does not end the test run. The child
        // must die by SIGABRT and its error output must match kBalanceOutOfRange; a crash by
        // another signal or a different assertion fails the row.
        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                int height_changed = 1;
                repair(row.side, &root, &height_changed);
            },
            testing::KilledBySignal(SIGABRT), kBalanceOutOfRange);
    }
}
