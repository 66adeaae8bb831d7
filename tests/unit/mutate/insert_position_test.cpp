// SPDX-License-Identifier: MIT
// Insertion in two steps on paths longer than a word of turns and longer than a descent's path:
// e_avl_insert_check notes one turn per level, in as many 64-bit words as a path needs, and gives
// up past the path's bound; e_avl_insert_commit replays the turns, or descends again with the
// comparator when the check gave up. No valid tree is that deep, so these trees lie: one path of
// hand-linked nodes that turns as each row says, every balance 0. The commit must link the node
// where e_avl_insert links it in a copy of the same tree.
#include "link_shape.h"
#include "pomel_avl/internal/mutate.hpp"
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

} // namespace

TEST(InsertPositionTest, CommitLinksWhereInsertionDoesOnPathsPastAWordAndPastThePathsBound)
{
    struct Row {
        std::string name;
        std::vector<bool> turns;
    };
    const Row rows[] = {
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
    };
    for (const Row &row : rows) {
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
