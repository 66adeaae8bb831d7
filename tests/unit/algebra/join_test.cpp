// SPDX-License-Identifier: MIT
// Heights from balance factors, join, join2, split and the builds from ordered lists: every result
// held to all the invariants, its keys walked along the threads, its height and ends.
#include "algebra_support.h"
#include "tree_probe.h"

#include <numeric>
#include <string>

using namespace avltest;

namespace
{

std::vector<int> iota_keys(int from, int count)
{
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), from);
    return keys;
}

// Compares the heights derived on the way down with the measured ones, at every node.
void expect_derived_heights(const e_avl_node *node, int derived)
{
    ASSERT_EQ(derived, height(node));
    if (node == nullptr) {
        return;
    }
    // The descents to either end of the subtree derive its height as well.
    e_avl_node *subtree = const_cast<e_avl_node *>(node);
    int from_first = -1;
    int from_last = -1;
    EXPECT_EQ(engine::e_avl_first_and_height(subtree, &from_first),
              engine::e_avl_leftmost(subtree));
    EXPECT_EQ(engine::e_avl_last_and_height(subtree, &from_last), engine::e_avl_rightmost(subtree));
    EXPECT_EQ(from_first, derived);
    EXPECT_EQ(from_last, derived);
    expect_derived_heights(node->left, engine::e_avl_left_height(node, derived));
    expect_derived_heights(engine::e_avl_right_child_or_null(node),
                           engine::e_avl_right_height(node, derived));
}

// Sizes of the two sides of a join: every pair up to 12, then heights far apart on either side.
std::vector<std::pair<int, int>> join_sizes()
{
    std::vector<std::pair<int, int>> sizes;
    for (int l = 0; l <= 12; ++l) {
        for (int r = 0; r <= 12; ++r) {
            sizes.emplace_back(l, r);
        }
    }
    for (int big : {20, 33, 100, 1000, 5000}) {
        for (int small : {0, 1, 2, 5, 19}) {
            sizes.emplace_back(big, small);
            sizes.emplace_back(small, big);
        }
    }
    return sizes;
}

} // namespace

TEST(HeightTest, DerivedHeightsMatchMeasuredOnesAtEveryNode)
{
    for (const Seed &seed : test_seeds(100, 40)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        Pool pool;
        const int n = static_cast<int>(rng() % 3000);
        const e_avl_tree tree =
            make_tree(pool, random_keys(rng, static_cast<size_t>(n), 4 * n + 1), rng);
        EXPECT_EQ(engine::e_avl_height(tree.root), height(tree.root));
        expect_derived_heights(tree.root, tree.height);
    }
    EXPECT_EQ(engine::e_avl_height(nullptr), 0);
}

// Joins trees of every pair of sizes from join_sizes(), in several shapes each: join(sizes, pool,
// rng) joins trees of keys 0.. and returns the keys the result must hold.
template <class Join> void join_every_pair(unsigned seed, Join join)
{
    std::mt19937 rng(seed);
    for (auto [nl, nr] : join_sizes()) {
        for (int shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE("left " + std::to_string(nl) + ", right " + std::to_string(nr) +
                         ", shape " + std::to_string(shape));
            Pool pool;
            std::vector<int> keys;
            const e_avl_tree joined = join(nl, nr, pool, rng, &keys);
            ASSERT_TRUE(whole_tree(joined, keys));
        }
    }
}

TEST(JoinTest, JoinsTreesOfEveryPairOfHeights)
{
    join_every_pair(11, [](int nl, int nr, Pool &pool, std::mt19937 &rng, std::vector<int> *keys) {
        const e_avl_tree left = make_tree(pool, iota_keys(0, nl), rng);
        Item *mid = pool.make(nl);
        mid->node = e_avl_node{&mid->node, &mid->node, 7, 3}; // stale fields, all rewritten
        const e_avl_tree right = make_tree(pool, iota_keys(nl + 1, nr), rng);
        const e_avl_tree joined = engine::e_avl_join(left, &mid->node, right);
        // The lower tree hangs one level below the join at most, so the height grows by at most
        // one over the higher tree.
        const int higher = std::max(left.height, right.height);
        EXPECT_GE(joined.height, higher);
        EXPECT_LE(joined.height, higher + 1);
        *keys = iota_keys(0, nl + nr + 1);
        return joined;
    });
}

TEST(JoinTest, Join2JoinsTreesOfEveryPairOfHeights)
{
    join_every_pair(12, [](int nl, int nr, Pool &pool, std::mt19937 &rng, std::vector<int> *keys) {
        const e_avl_tree left = make_tree(pool, iota_keys(0, nl), rng);
        const e_avl_tree right = make_tree(pool, iota_keys(nl, nr), rng);
        *keys = iota_keys(0, nl + nr);
        return engine::e_avl_join2(left, right);
    });
}

// Splitting at every key and between every two keys, as std::partition_point splits the sorted
// keys, then joining the parts back.
TEST(SplitTest, SplitsAtEveryKeyAsPartitionPointDoesAndJoinsBack)
{
    for (const Seed &seed : test_seeds(200, 30)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        const int n = static_cast<int>(rng() % 200);
        // Even keys, so that every odd key falls between two.
        std::vector<int> keys = random_keys(rng, static_cast<size_t>(n), 4 * n + 1);
        for (int &k : keys) {
            k *= 2;
        }
        for (int at = -1; at <= 8 * n + 3; ++at) {
            SCOPED_TRACE("split at " + std::to_string(at));
            Pool pool;
            std::vector<Item *> records;
            const e_avl_tree tree = make_tree(pool, keys, rng, &records);
            const engine::e_avl_split_result parts = engine::e_avl_split(tree, &at, KeyOrder{});
            const auto lower =
                std::partition_point(keys.begin(), keys.end(), [at](int k) { return k < at; });
            const auto upper =
                std::partition_point(lower, keys.end(), [at](int k) { return k <= at; });
            ASSERT_TRUE(whole_tree(parts.before, std::vector<int>(keys.begin(), lower)));
            ASSERT_TRUE(whole_tree(parts.after, std::vector<int>(upper, keys.end())));
            if (lower == upper) {
                ASSERT_EQ(parts.equal, nullptr);
            } else {
                ASSERT_EQ(parts.equal, &records[static_cast<size_t>(lower - keys.begin())]->node);
                ASSERT_TRUE(whole_tree(engine::e_avl_tree_of(parts.equal), {at}));
            }
            const e_avl_tree back = parts.equal != nullptr
                                        ? engine::e_avl_join(parts.before, parts.equal, parts.after)
                                        : engine::e_avl_join2(parts.before, parts.after);
            ASSERT_TRUE(whole_tree(back, keys));
        }
    }
}

// A comparison that never answers EQUAL splits between records: at a lower bound, the record
// equal to the key opens the part after it.
TEST(SplitTest, AComparisonWithoutEqualSplitsAtALowerBound)
{
    struct BelowKey {
        int operator()(const e_avl_node *node, const int *key) const
        {
            return key_of(node) < *key ? E_AVL_LESS : E_AVL_GREATER;
        }
    };
    std::mt19937 rng(3);
    for (int n : {0, 1, 2, 7, 100}) {
        for (int at = -1; at <= n; ++at) {
            SCOPED_TRACE("n " + std::to_string(n) + ", at " + std::to_string(at));
            Pool pool;
            const e_avl_tree tree = make_tree(pool, iota_keys(0, n), rng);
            const auto parts = engine::e_avl_split(tree, &at, BelowKey{});
            EXPECT_EQ(parts.equal, nullptr);
            const int cut = std::clamp(at, 0, n);
            ASSERT_TRUE(whole_tree(parts.before, iota_keys(0, cut)));
            ASSERT_TRUE(whole_tree(parts.after, iota_keys(cut, n - cut)));
        }
    }
}

// Every comparison comes before the first write: a throw at any of them leaves the tree as it was,
// byte for byte.
TEST(SplitTest, AThrowingComparisonLeavesTheTreeUntouched)
{
    struct Thrown {
    };
    std::mt19937 rng(4);
    Pool pool;
    const std::vector<int> keys = random_keys(rng, 500, 5000);
    e_avl_tree tree = make_tree(pool, keys, rng);
    for (int at : {-1, keys[0], keys[250], keys[499], 5001}) {
        for (int throw_at = 1;; ++throw_at) {
            SCOPED_TRACE("split at " + std::to_string(at) + ", throw at call " +
                         std::to_string(throw_at));
            int calls = 0;
            auto compare = [&](const e_avl_node *node, const int *key) {
                if (++calls == throw_at) {
                    throw Thrown{};
                }
                return KeyOrder{}(node, key);
            };
            const TreeSnapshot before = snapshot(tree.root);
            bool thrown = false;
            try {
                const auto parts = engine::e_avl_split(tree, &at, compare);
                // No throw: the split needed fewer comparisons. Join the parts back and go on
                // with the next key.
                tree = parts.equal != nullptr
                           ? engine::e_avl_join(parts.before, parts.equal, parts.after)
                           : engine::e_avl_join2(parts.before, parts.after);
                ASSERT_TRUE(whole_tree(tree, keys));
            } catch (const Thrown &) {
                thrown = true;
                ASSERT_TRUE(unchanged(before, tree.root));
                ASSERT_TRUE(whole_tree(tree, keys));
            }
            if (!thrown) {
                break;
            }
        }
    }
}

TEST(BuildTest, BuildsFromAListAndAppendsABatchAfterTheLast)
{
    std::mt19937 rng(5);
    for (int n : {0, 1, 2, 3, 10, 100, 1000}) {
        for (int k : {0, 1, 2, 3, 10, 100, 5000}) {
            SCOPED_TRACE("tree " + std::to_string(n) + ", batch " + std::to_string(k));
            Pool pool;
            const e_avl_tree tree = make_tree(pool, iota_keys(0, n), rng);
            std::vector<Item *> batch;
            for (int i = 0; i < k; ++i) {
                batch.push_back(pool.make(n + i));
                batch.back()->node.left = &batch.back()->node; // stale, to be rewritten
            }
            for (size_t i = 0; i < batch.size(); ++i) {
                batch[i]->node.right = i + 1 < batch.size() ? &batch[i + 1]->node : nullptr;
            }
            const e_avl_tree appended =
                engine::e_avl_append_list(tree, batch.empty() ? nullptr : &batch[0]->node);
            ASSERT_TRUE(whole_tree(appended, iota_keys(0, n + k)));
        }
    }
}

// The order checks a caller makes before a join or an append, on the seams alone.
TEST(JoinTest, OrderChecksAnswerForTheSeamsOnly)
{
    std::mt19937 rng(6);
    Pool pool;
    const e_avl_tree low = make_tree(pool, {1, 2, 3}, rng);
    const e_avl_tree high = make_tree(pool, {7, 8, 9}, rng);
    const e_avl_tree empty{nullptr, 0, nullptr, nullptr};
    e_avl_node *five = &pool.make(5)->node;
    e_avl_node *three = &pool.make(3)->node;
    e_avl_node *eight = &pool.make(8)->node;
    struct Case {
        const char *name;
        const e_avl_tree &left;
        e_avl_node *mid;
        const e_avl_tree &right;
        bool in_order;
    };
    const Case cases[] = {
        {"in order", low, five, high, true},
        {"middle equal to left's last", low, three, high, false},
        {"middle inside right", low, eight, high, false},
        {"sides swapped", high, five, low, false},
        {"join2 in order", low, nullptr, high, true},
        {"join2 swapped", high, nullptr, low, false},
        {"join2 empty left", empty, nullptr, high, true},
        {"join2 empty right", low, nullptr, empty, true},
        {"empty left", empty, eight, high, false},
        {"empty right", low, five, empty, true},
        {"both empty", empty, five, empty, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine::e_avl_join_in_order(c.left, c.mid, c.right, NodeOrder{}), c.in_order);
    }
    Item *list[] = {pool.make(1), pool.make(4), pool.make(6)};
    list[0]->node.right = &list[1]->node;
    list[1]->node.right = &list[2]->node;
    list[2]->node.right = nullptr;
    EXPECT_TRUE(engine::e_avl_list_in_order(&list[0]->node, NodeOrder{}));
    list[1]->key = 6; // a repeated key is out of order too
    EXPECT_FALSE(engine::e_avl_list_in_order(&list[0]->node, NodeOrder{}));
    EXPECT_TRUE(engine::e_avl_list_in_order(nullptr, NodeOrder{}));
}
