// SPDX-License-Identifier: MIT
// Insertion in two steps on paths longer than a word of turns and longer than a descent's path:
// e_avl_insert_check notes one turn per level, in as many 64-bit words as a path needs, and gives
// up past the path's bound; e_avl_insert_commit replays the turns, or descends again with the
// comparator when the check gave up. No valid tree is that deep, so these trees lie: one path of
// hand-linked nodes that turns as each row says, every balance 0. The commit must link the node
// where e_avl_insert links it in a copy of the same tree.
#include "link_shape.h"
#include "pomel_avl/internal/mutate.hpp"
#include "pomel_avl/internal/position.hpp"
#include "tree_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace avltest;
namespace engine = pomel_avl::internal;

namespace
{

constexpr int kKey = 1000; // the key inserted at the end of the path

// The shape of a path whose level i turns right when turns[i] is set, ending at an empty link on
// the side of the last turn: a left turn goes past a node after kKey, a right turn past one
// before it, each nearer to kKey than the one above it.
std::string path_shape(const std::vector<bool> &turns)
{
    std::string head;
    std::string tail;
    for (size_t i = 0; i < turns.size(); ++i) {
        const int distance = static_cast<int>(turns.size() - i);
        head += std::to_string(turns[i] ? kKey - distance : kKey + distance);
        if (i + 1 < turns.size()) {
            head += turns[i] ? "(," : "(";
            tail = (turns[i] ? ")" : ",)") + tail;
        }
    }
    return head + tail;
}

std::vector<bool> turns(std::initializer_list<std::pair<bool, int>> runs)
{
    std::vector<bool> all;
    for (const auto &[right, count] : runs) {
        all.insert(all.end(), static_cast<size_t>(count), right);
    }
    return all;
}

std::vector<bool> alternating(int length)
{
    std::vector<bool> all;
    for (int i = 0; i < length; ++i) {
        all.push_back(i % 2 == 1);
    }
    return all;
}

constexpr bool kLeft = false;
constexpr bool kRight = true;

struct Row {
    std::string name;
    std::vector<bool> turns;
};

const std::vector<Row> &path_rows()
{
    static const std::vector<Row> rows = {
        // A commit that read every turn from the first word would go left again at turn 64.
        {"64 left turns, then 20 right", turns({{kLeft, 64}, {kRight, 20}})},
        {"64 right turns, then 20 left", turns({{kRight, 64}, {kLeft, 20}})},
        {"63 left turns, then 30 right", turns({{kLeft, 63}, {kRight, 30}})},
        {"alternating, 90 turns", alternating(90)},
        // The path's bound: up to 96 turns are noted, from 97 on the check gives up.
        {"alternating, 95 turns", alternating(95)},
        {"alternating, 96 turns", alternating(96)},
        {"alternating, 97 turns", alternating(97)},
        {"alternating, 98 turns", alternating(98)},
        {"96 left turns, then 1 right", turns({{kLeft, 96}, {kRight, 1}})},
        {"alternating, 200 turns", alternating(200)},
        // More left-turn ancestors above the last node than a path holds; and the first node.
        {"150 left turns, 1 right, 1 left", turns({{kLeft, 150}, {kRight, 1}, {kLeft, 1}})},
        {"200 left turns", turns({{kLeft, 200}})},
        {"100 right turns", turns({{kRight, 100}})},
    };
    return rows;
}

} // namespace

TEST(InsertPositionTest, CommitLinksWhereInsertionDoesOnPathsPastAWordAndPastThePathsBound)
{
    for (const Row &row : path_rows()) {
        SCOPED_TRACE(row.name);
        const int length = static_cast<int>(row.turns.size());
        const std::string text = path_shape(row.turns);
        Pool pool;
        e_avl_node *by_commit = link_shape(pool, text);
        e_avl_node *by_insert = link_shape(pool, text);
        ASSERT_NE(by_commit, nullptr);
        ASSERT_NE(by_insert, nullptr);

        Item *key = pool.make(kKey);
        engine::e_avl_insert_position position;
        ASSERT_EQ(engine::e_avl_insert_check(by_commit, &key->node, compare_items, &position),
                  nullptr);
        if (length <= engine::E_AVL_PATH_MAX) {
            ASSERT_EQ(position.depth, length);
            for (int i = 0; i < length; ++i) {
                const bool right = ((position.turns[i / 64] >> (i % 64)) & 1) != 0;
                ASSERT_EQ(right, row.turns[static_cast<size_t>(i)]) << "turn " << i;
            }
        } else {
            ASSERT_EQ(position.depth, -1);
        }

        Item *a = pool.make(kKey);
        Item *b = pool.make(kKey);
        int changed_commit = -1;
        int changed_insert = -1;
        ASSERT_EQ(engine::e_avl_insert_commit(&by_commit, &a->node, &changed_commit, position,
                                              compare_items),
                  &a->node);
        ASSERT_EQ(engine::e_avl_insert(&by_insert, &b->node, &changed_insert, compare_items),
                  &b->node);
        EXPECT_EQ(shape(by_commit), shape(by_insert));
        EXPECT_EQ(changed_commit, changed_insert);
        std::vector<int> keys = keys_by_threads(by_commit);
        EXPECT_EQ(keys.size(), static_cast<size_t>(length) + 1);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_NE(std::find(keys.begin(), keys.end(), kKey), keys.end());
    }
}

// The way read from the links alone, to the empty link before a node, is the way the check finds
// with the comparator, and gives up where the check does, past the path's bound; the node the
// link follows is returned only when the way is known.
TEST(InsertPositionTest, WayBeforeANodeFromTheLinksIsTheChecksWay)
{
    for (const Row &row : path_rows()) {
        SCOPED_TRACE(row.name);
        Pool pool;
        e_avl_node *root = link_shape(pool, path_shape(row.turns));
        ASSERT_NE(root, nullptr);
        // The link follows the lowest node where the path turns right and comes before the
        // lowest where it turns left.
        e_avl_node *before = nullptr;
        e_avl_node *next = nullptr;
        e_avl_node *x = root;
        for (bool right : row.turns) {
            (right ? before : next) = x;
            x = right ? x->right : x->left;
        }
        Item *key = pool.make(kKey);
        engine::e_avl_insert_position checked;
        ASSERT_EQ(engine::e_avl_insert_check(root, &key->node, compare_items, &checked), nullptr);
        engine::e_avl_insert_position found;
        found.depth = 5;
        e_avl_node *got = engine::e_avl_position_before(root, next, &found);
        ASSERT_EQ(found.depth, checked.depth);
        if (checked.depth < 0) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        EXPECT_EQ(got, before);
        for (int i = 0; i < checked.depth; ++i) {
            const uint64_t bit = static_cast<uint64_t>(1) << (i % 64);
            ASSERT_EQ(found.turns[i / 64] & bit, checked.turns[i / 64] & bit) << "turn " << i;
        }
    }
}
