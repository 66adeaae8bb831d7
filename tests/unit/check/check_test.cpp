// SPDX-License-Identifier: MIT
// The reporting checker of pomel_avl_check.h: trees broken by hand, one fault each, must be
// caught and named with the node at fault.
#include "pomel_avl_check.h"
#include "tree_support.h"

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>

using namespace avltest;

namespace
{

// Answers "less" in both orders: consistent for one order of arguments, not mirrored.
int compare_lopsided(const void *a, const void *b)
{
    // For 1 and 2 this answers less, and for 2 and 1 the greater is turned into less as well. An
    // ascending walk looks ordered until the mirrored question is asked.
    const int answer = compare_items(a, b);
    return answer == E_AVL_GREATER ? E_AVL_LESS : answer;
}

using Nodes = std::map<int, Item *>;
} // namespace

// Each row damages a fresh copy of the same seven-node tree, then compares code, message and node.
// Some faults upset several invariants at once, so the rows also fix which check reports first.
TEST(CheckTest, EachBrokenInvariantIsCaughtAndNamed)
{
    struct Row {
        const char *name; // what was broken by hand in 4(2(1,3),6(5,7))
        std::function<void(Nodes &)> breakage;
        e_avl_check_code code;
        // Keys run from 1 to 7, which leaves 0 and -1 free as markers. The key is read after the
        // breakage, so it is the one the node holds by then.
        int node; // key of the node reported; 0: none; -1: not compared
        e_avl_compare_fn compare = compare_items;
        size_t expected_count = E_AVL_CHECK_ANY_COUNT;
    };
    const Row rows[] = {
        {"intact", [](Nodes &) {}, E_AVL_CHECK_OK, 0},
        {"intact, with the right count", [](Nodes &) {}, E_AVL_CHECK_OK, 0, compare_items, 7},
        {"a detached node left in the tree", [](Nodes &n) { n[3]->node.right_thread = 2; },
         E_AVL_CHECK_BAD_STATE, 3},
        {"a child-link state with a NULL right",
         [](Nodes &n) {
             // Node 1 is a leaf whose right link was a thread to 2. State 0 makes it a child link,
             // which may not be NULL, unlike the thread of the last node.
             n[1]->node.right_thread = 0;
             n[1]->node.right = nullptr;
         },
         E_AVL_CHECK_NULL_CHILD, 1},
        {"two keys swapped",
         [](Nodes &n) {
             // The walk now reads 3, 2, 1. The first bad pair is 3 before 2, and the later node of
             // the pair is the one reported.
             n[1]->key = 3;
             n[3]->key = 1;
         },
         E_AVL_CHECK_ORDER, 2},
        {"two keys swapped, no comparator: structure alone is checked",
         [](Nodes &n) {
             n[1]->key = 3;
             n[3]->key = 1;
         },
         E_AVL_CHECK_OK, 0, nullptr},
        {"a comparator that is not mirrored", [](Nodes &) {}, E_AVL_CHECK_MIRROR, 2,
         compare_lopsided},
        {"a thread past its successor", [](Nodes &n) { n[1]->node.right = &n[4]->node; },
         E_AVL_CHECK_THREAD, 1},
        {"a thread to a descendant", [](Nodes &n) { n[3]->node.right = &n[1]->node; },
         E_AVL_CHECK_THREAD, 3},
        {"a NULL thread before the last node", [](Nodes &n) { n[3]->node.right = nullptr; },
         E_AVL_CHECK_EARLY_NULL_THREAD, 3},
        {"the last node's thread leads back to the root",
         [](Nodes &n) { n[7]->node.right = &n[4]->node; }, E_AVL_CHECK_LAST_THREAD, 7},
        {"a balance out of range", [](Nodes &n) { n[6]->node.balance = 2; },
         E_AVL_CHECK_BALANCE_RANGE, 6},
        {"a balance that is not the height difference", [](Nodes &n) { n[2]->node.balance = 1; },
         E_AVL_CHECK_BALANCE, 2},
        {"a subtree cut off, balances left as they were",
         [](Nodes &n) {
             // Node 5 was a leaf and its thread goes with it, so the remaining threads still fit.
             // Node 6 keeps balance 0 although its right side is now one level higher.
             n[6]->node.left = nullptr;
             n[4]->node.right = &n[6]->node;
         },
         E_AVL_CHECK_BALANCE, 6},
        {"a right child link that closes a cycle, no comparator",
         [](Nodes &n) {
             // Node 7 was the last. With a child link to the root the descent runs 4, 6, 7, 4 and
             // so on, and without an order to violate only a depth limit ends it. The node reached
             // depends on that limit, hence -1.
             n[7]->node.right_thread = 0;
             n[7]->node.right = &n[4]->node;
         },
         E_AVL_CHECK_TOO_DEEP, -1, nullptr},
        {"a right child link that closes a cycle: the first node comes round again",
         [](Nodes &n) {
             // The same cycle with a comparator: after 7 the walk goes down from 4 to 1 again, and
             // 7 before 1 breaks the order.
             n[7]->node.right_thread = 0;
             n[7]->node.right = &n[4]->node;
         },
         E_AVL_CHECK_ORDER, 1},
        {"a left link back to the root", [](Nodes &n) { n[1]->node.left = &n[4]->node; },
         E_AVL_CHECK_TOO_DEEP, -1},
        {"a subtree shared by two parents", [](Nodes &n) { n[6]->node.left = &n[2]->node; },
         E_AVL_CHECK_ORDER, 1},
        {"one node fewer than expected", [](Nodes &) {}, E_AVL_CHECK_COUNT, 0, compare_items, 8},
        {"one node more than expected", [](Nodes &) {}, E_AVL_CHECK_COUNT, 0, compare_items, 6},
    };
    std::set<e_avl_check_code> caught;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Pool pool;
        // The keys come level by level, so each insertion lands in place without a rotation.
        e_avl_node *root = build_tree(pool, {4, 2, 6, 1, 3, 5, 7});
        ASSERT_EQ(shape(root), "4(2(1,3),6(5,7))");
        Nodes nodes;
        // The map is filled while the threads are still intact. It holds pointers, so a breakage
        // finds each node by its original key.
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            nodes[key_of(n)] = item_of(n);
        }
        row.breakage(nodes);

        const e_avl_check_result r = e_avl_check_tree(root, row.compare, row.expected_count);
        EXPECT_EQ(r.code, row.code) << r.message;
        EXPECT_STREQ(r.message, e_avl_check_message(row.code));
        if (row.node == 0) {
            EXPECT_EQ(r.node, nullptr);
        } else if (row.node > 0) {
            ASSERT_NE(r.node, nullptr);
            EXPECT_EQ(key_of(r.node), row.node);
        } else {
            EXPECT_NE(r.node, nullptr);
        }
        if (row.code == E_AVL_CHECK_OK) {
            EXPECT_EQ(r.count, 7u);
            EXPECT_EQ(r.height, 3);
        }
        caught.insert(r.code);

        // The tests' own checker reports the same failure, naming the node.
        if (row.compare == compare_items && row.expected_count == E_AVL_CHECK_ANY_COUNT &&
            row.code != E_AVL_CHECK_OK) {
            // check_tree takes the root alone, so it is held only against rows with the default
            // comparator and no expected count.
            const testing::AssertionResult support = check_tree(root);
            EXPECT_FALSE(support);
            EXPECT_NE(std::string(support.message()).find(r.message), std::string::npos)
                << support.message();
        }
    }
    // Every code of the enumeration has a row that produces it.
    EXPECT_EQ(caught.size(), static_cast<size_t>(E_AVL_CHECK_COUNT) + 1);
}

TEST(CheckTest, MessagesAreDistinctAndTheEmptyTreePasses)
{
    std::set<std::string> messages;
    for (int c = E_AVL_CHECK_OK; c <= E_AVL_CHECK_COUNT; ++c) {
        messages.insert(e_avl_check_message(static_cast<e_avl_check_code>(c)));
    }
    // Two codes sharing a text would collapse into one entry and leave the set too small.
    EXPECT_EQ(messages.size(), static_cast<size_t>(E_AVL_CHECK_COUNT) + 1);
    EXPECT_EQ(messages.count("unknown check code"), 0u);

    const e_avl_check_result empty = e_avl_check_tree(nullptr, compare_items, 0);
    EXPECT_EQ(empty.code, E_AVL_CHECK_OK);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.height, 0);
    // A NULL root is a valid empty tree, but an expected count still applies to it.
    EXPECT_EQ(e_avl_check_tree(nullptr, compare_items, 1).code, E_AVL_CHECK_COUNT);
}

TEST(CheckTest, LargeTreesPassWithTheirHeight)
{
    // 2^k - 1 keys inserted in ascending order make a perfect tree of height k.
    for (int k : {1, 5, 12}) {
        SCOPED_TRACE("height " + std::to_string(k));
        std::vector<int> keys;
        for (int i = 1; i < (1 << k); ++i) {
            keys.push_back(i);
        }
        Pool pool;
        e_avl_node *root = build_tree(pool, keys);
        const e_avl_check_result r = e_avl_check_tree(root, compare_items, keys.size());
        EXPECT_EQ(r.code, E_AVL_CHECK_OK) << r.message;
        EXPECT_EQ(r.height, k);
        EXPECT_EQ(r.height, height(root));
        EXPECT_EQ(r.count, keys.size());
    }
}

TEST(CheckTest, ATrueHeightDifferenceOfTwoIsOutOfRangeOnEitherSide)
{
    // 4(2(1,3),6(5,7)) with one of the root's subtrees cut away: the other really is two levels
    // higher and the root's balance says so, so only the range check can tell.
    struct Row {
        const char *name;
        std::function<void(Nodes &)> breakage;
    };
    const Row rows[] = {
        {"the left side two levels higher, balance -2",
         [](Nodes &n) {
             // Node 4 must now end the chain of threads, so its state becomes 1. In child state
             // the NULL would be a fault of its own. Right height 0 less left height 2 gives -2.
             n[4]->node.right = nullptr; // the last node now: a NULL thread
             n[4]->node.right_thread = 1;
             n[4]->node.balance = -2;
         }},
        {"the right side two levels higher, balance +2",
         [](Nodes &n) {
             // Left links carry no threads, so NULL alone makes 4 the first node. Right height 2
             // less left height 0 gives +2.
             n[4]->node.left = nullptr;
             n[4]->node.balance = 2;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Pool pool;
        e_avl_node *root = build_tree(pool, {4, 2, 6, 1, 3, 5, 7});
        Nodes nodes;
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            nodes[key_of(n)] = item_of(n);
        }
        row.breakage(nodes);
        const e_avl_check_result r = e_avl_check_tree(root, compare_items, E_AVL_CHECK_ANY_COUNT);
        EXPECT_EQ(r.code, E_AVL_CHECK_BALANCE_RANGE) << r.message;
        ASSERT_NE(r.node, nullptr);
        EXPECT_EQ(key_of(r.node), 4);
    }
}

TEST(CheckTest, AnyOtherIntHasTheUnknownMessage)
{
    // Taken as an int: no value here is an e_avl_check_code, which C++ would not allow (and
    // UBSan reports) for the ones outside the enumeration's range.
    for (int code : {-1, static_cast<int>(E_AVL_CHECK_COUNT) + 1, 16, 77, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(e_avl_check_message(code), "unknown check code");
    }
    // A known code as contrast: a function that answered every int with the fallback text would
    // fail here.
    EXPECT_STREQ(e_avl_check_message(E_AVL_CHECK_BALANCE_RANGE), "balance outside -1..+1");
}
