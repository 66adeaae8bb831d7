// SPDX-License-Identifier: MIT
// The engine's comparator-free whole-tree work (detach all, flatten, build from a list) and the
// two-step insertion on a tree deeper than a path holds.
#include "link_shape.h"
#include "pomel_avl/internal/engine.hpp"
#include "pomel_avl/internal/join.hpp"
#include "tree_support.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <string>

using namespace avltest;
namespace engine = pomel_avl::internal;

namespace
{

std::vector<int> keys_through_right(e_avl_node *first)
{
    std::vector<int> keys;
    for (e_avl_node *n = first; n != nullptr; n = n->right) {
        keys.push_back(key_of(n));
    }
    return keys;
}

} // namespace

TEST(BulkTest, BuildFromListMakesABalancedThreadedTreeOfEverySize)
{
    // Beyond a valid tree of the least height, the shape the build promises: the smaller half
    // goes left, so of two nodes the first is the root and no node leans left.
    const char *const shapes[] = {"",
                                  "1",
                                  "1+(,2)",
                                  "2(1,3)",
                                  "2+(1,3+(,4))",
                                  "3(1+(,2),4+(,5))",
                                  "3(1+(,2),5(4,6))",
                                  "4(2(1,3),6(5,7))"};
    for (int n = 0; n <= 70; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Pool pool;
        std::vector<Item *> items;
        for (int k = 1; k <= n; ++k) {
            items.push_back(pool.make(k));
        }
        for (size_t i = 0; i < items.size(); ++i) {
            items[i]->node.right = i + 1 < items.size() ? &items[i + 1]->node : nullptr;
            items[i]->node.left = &items[i]->node; // stale links, to be overwritten
            items[i]->node.balance = 1;
        }
        size_t count = 99;
        e_avl_node *root =
            engine::e_avl_build_from_list(n == 0 ? nullptr : &items[0]->node, &count);
        EXPECT_EQ(count, static_cast<size_t>(n));
        ASSERT_TRUE(check_tree(root, n));
        std::vector<int> expected(static_cast<size_t>(n));
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(keys_by_threads(root), expected);
        // As low as a tree of n nodes can be.
        int minimal = 0;
        while ((1L << minimal) - 1 < n) {
            ++minimal;
        }
        EXPECT_EQ(height(root), minimal);
        if (n < static_cast<int>(std::size(shapes))) {
            EXPECT_EQ(shape(root), shapes[n]);
        }
        for (e_avl_node *node : nodes_in_order(root)) {
            EXPECT_TRUE(node->balance == 0 || node->balance == 1)
                << "key " << key_of(node) << " balance " << static_cast<int>(node->balance);
        }
    }
}

TEST(BulkTest, BuildsFromACountedListAndFromARangeMatchTheListBuildFieldForField)
{
    // Three builds of the same n records, each over its own records with stale fields: the list
    // counted by a walk, the list with its count given, and a range of pointers, which reads no
    // node. Every field of every node must match (a field left unwritten keeps its stale value),
    // and so must the height and the ends each reports.
    struct NodeOf {
        e_avl_node *operator()(Item *item) const { return &item->node; }
    };
    for (int n = 0; n <= 70; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Pool pool;
        std::vector<Item *> items[3];
        for (auto &copy : items) {
            for (int k = 1; k <= n; ++k) {
                Item *item = pool.make(k);
                item->node.left = &item->node;
                item->node.right = &item->node;
                item->node.right_thread = 2;
                item->node.balance = -1;
                copy.push_back(item);
            }
            for (size_t i = 0; i + 1 < copy.size(); ++i) {
                copy[i]->node.right = &copy[i + 1]->node;
            }
            if (!copy.empty()) {
                copy.back()->node.right = nullptr;
            }
        }
        e_avl_node *const head0 = n == 0 ? nullptr : &items[0][0]->node;
        e_avl_node *const head1 = n == 0 ? nullptr : &items[1][0]->node;
        const engine::e_avl_tree walked = engine::e_avl_tree_from_list(head0);
        const engine::e_avl_tree counted =
            engine::e_avl_tree_from_list(head1, static_cast<size_t>(n));
        size_t taken = 99;
        const engine::e_avl_tree ranged = engine::e_avl_tree_from_range(
            items[2].begin(), items[2].end(), static_cast<size_t>(n), NodeOf{}, &taken);
        EXPECT_EQ(taken, static_cast<size_t>(n));
        const engine::e_avl_tree trees[] = {walked, counted, ranged};
        for (int t = 0; t < 3; ++t) {
            SCOPED_TRACE("build " + std::to_string(t));
            ASSERT_TRUE(check_tree(trees[t].root, n));
            EXPECT_EQ(trees[t].height, height(trees[t].root));
            EXPECT_EQ(trees[t].first, n == 0 ? nullptr : &items[t].front()->node);
            EXPECT_EQ(trees[t].last, n == 0 ? nullptr : &items[t].back()->node);
            for (size_t i = 0; i < items[t].size(); ++i) {
                EXPECT_EQ(fields_of(&items[t][i]->node), fields_of(&items[0][i]->node))
                    << "key " << i + 1;
            }
        }
    }
}

TEST(BulkTest, ARangeBuiltInTwoPiecesMatchesTheListBuiltInTwoPieces)
{
    // Two subtrees from one source, the first k nodes and then the rest: the first subtree's
    // last thread leads to the first node of the second, which a range source reads from the
    // range and a list source from its list. Field for field, the same two subtrees.
    struct NodeOf {
        e_avl_node *operator()(Item *item) const { return &item->node; }
    };
    const std::pair<size_t, size_t> cases[] = {{2, 1}, {5, 3}, {10, 7}, {40, 1}, {40, 33}};
    for (const auto &[n, k] : cases) {
        SCOPED_TRACE("n = " + std::to_string(n) + ", first piece " + std::to_string(k));
        Pool pool;
        std::vector<Item *> listed, ranged;
        for (size_t i = 0; i < n; ++i) {
            listed.push_back(pool.make(static_cast<int>(i + 1)));
            ranged.push_back(pool.make(static_cast<int>(i + 1)));
            ranged.back()->node = e_avl_node{&ranged.back()->node, &ranged.back()->node, 2, -1};
        }
        for (size_t i = 0; i < n; ++i) {
            listed[i]->node.right = i + 1 < n ? &listed[i + 1]->node : nullptr;
        }
        engine::e_avl_list_source list{&listed[0]->node};
        e_avl_node *const list_roots[] = {engine::e_avl_build_in_order(list, k),
                                          engine::e_avl_build_in_order(list, n - k)};
        engine::e_avl_range_source<std::vector<Item *>::iterator, NodeOf> range{
            ranged.begin(), ranged.end(), nullptr, {}};
        e_avl_node *const range_roots[] = {engine::e_avl_build_in_order(range, k),
                                           engine::e_avl_build_in_order(range, n - k)};
        EXPECT_EQ(range.taken, n);
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(key_of(range_roots[t]), key_of(list_roots[t]));
        }
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(fields_of(&ranged[i]->node), fields_of(&listed[i]->node)) << "key " << i + 1;
        }
    }
}

// A random-access iterator over the pointers of a vector that counts every element read at or
// after the range's end: the build's look-ahead, which reads elements ahead of the pieces it
// links, must stop at the end of the range.
struct EndCheckedIt {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Item *;
    using difference_type = std::ptrdiff_t;
    using pointer = Item *const *;
    using reference = Item *const &;

    Item *const *at;
    Item *const *end;
    size_t *reads_past_end;

    reference operator*() const
    {
        if (at >= end) {
            ++*reads_past_end;
        }
        return *at;
    }
    EndCheckedIt &operator++()
    {
        ++at;
        return *this;
    }
    EndCheckedIt operator+(difference_type n) const { return {at + n, end, reads_past_end}; }
    difference_type operator-(const EndCheckedIt &o) const { return at - o.at; }
    bool operator==(const EndCheckedIt &o) const { return at == o.at; }
    bool operator!=(const EndCheckedIt &o) const { return at != o.at; }
};

TEST(BulkTest, ARangeBuildReadsNoElementPastTheRangeAndMatchesTheListBuild)
{
    // Every count from one to a few times the look-ahead's distance, so that pieces meet the end
    // of the range at every place of the look-ahead's window. The range's vector holds one more
    // pointer, past its end, which the build must not read.
    struct NodeOf {
        e_avl_node *operator()(Item *item) const { return &item->node; }
    };
    for (size_t n = 1; n <= 4 * engine::E_AVL_BUILD_FETCH_AHEAD + 3; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Pool pool;
        std::vector<Item *> listed, ranged;
        for (size_t i = 0; i <= n; ++i) {
            listed.push_back(pool.make(static_cast<int>(i + 1)));
            ranged.push_back(pool.make(static_cast<int>(i + 1)));
        }
        for (size_t i = 0; i < n; ++i) {
            listed[i]->node.right = i + 1 < n ? &listed[i + 1]->node : nullptr;
        }
        const engine::e_avl_tree from_list = engine::e_avl_tree_from_list(&listed[0]->node, n);
        size_t reads_past_end = 0;
        size_t taken = 0;
        const EndCheckedIt first{ranged.data(), ranged.data() + n, &reads_past_end};
        const engine::e_avl_tree from_range = engine::e_avl_tree_from_range(
            first, first + static_cast<std::ptrdiff_t>(n), n, NodeOf{}, &taken);
        EXPECT_EQ(reads_past_end, 0u);
        EXPECT_EQ(taken, n);
        ASSERT_TRUE(check_tree(from_range.root, static_cast<int>(n)));
        EXPECT_EQ(key_of(from_range.root), key_of(from_list.root));
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(fields_of(&ranged[i]->node), fields_of(&listed[i]->node)) << "key " << i + 1;
        }
    }
}

TEST(BulkTest, FlattenListsInOrderAndBuildRestoresATree)
{
    std::mt19937 rng(7);
    for (int n : {1, 2, 3, 10, 100}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<int> keys(static_cast<size_t>(n));
        std::iota(keys.begin(), keys.end(), 1);
        std::shuffle(keys.begin(), keys.end(), rng);
        Pool pool;
        e_avl_node *root = build_tree(pool, keys);
        e_avl_node *first = engine::e_avl_flatten(root);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys_through_right(first), keys);
        for (e_avl_node *x = first; x != nullptr; x = x->right) {
            EXPECT_EQ(x->right_thread, 1);
        }
        size_t count;
        root = engine::e_avl_build_from_list(first, &count);
        EXPECT_TRUE(check_tree(root, n));
        EXPECT_EQ(engine::e_avl_flatten(nullptr), nullptr);
    }
}

TEST(BulkTest, DetachAllLeavesEveryNodeDetached)
{
    Pool pool;
    std::vector<int> keys{8, 3, 10, 1, 6, 14, 4, 7, 13};
    e_avl_node *root = build_tree(pool, keys);
    std::vector<e_avl_node *> nodes;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        nodes.push_back(n);
    }
    engine::e_avl_detach_all(root);
    for (e_avl_node *n : nodes) {
        EXPECT_EQ(fields_of(n), (Fields{0, 0, 2, 0})) << key_of(n);
    }
    engine::e_avl_detach_all(nullptr);
}

TEST(BulkTest, TwoStepInsertionBeyondAPathsDepthDescendsAgainWithTheComparator)
{
    // A left chain of 110 nodes whose balances lie (all 0): deeper than a path holds. The check
    // notes that it went too deep; the commit then inserts as e_avl_insert does.
    std::string chain;
    for (int k = 110; k >= 1; --k) {
        chain += std::to_string(k * 2) + (k > 1 ? "(" : "");
    }
    for (int k = 1; k < 110; ++k) {
        chain += ",)";
    }
    Pool pool;
    e_avl_node *by_commit = link_shape(pool, chain);
    e_avl_node *by_insert = link_shape(pool, chain);
    ASSERT_NE(by_commit, nullptr);
    Item *key = pool.make(1);
    engine::e_avl_insert_position position;
    ASSERT_EQ(engine::e_avl_insert_check(by_commit, &key->node, compare_items, &position), nullptr);
    EXPECT_EQ(position.depth, -1);
    int changed_commit = -1;
    int changed_insert = -1;
    Item *a = pool.make(1);
    Item *b = pool.make(1);
    EXPECT_EQ(
        engine::e_avl_insert_commit(&by_commit, &a->node, &changed_commit, position, compare_items),
        &a->node);
    EXPECT_EQ(engine::e_avl_insert(&by_insert, &b->node, &changed_insert, compare_items), &b->node);
    EXPECT_EQ(shape(by_commit), shape(by_insert));
    EXPECT_EQ(changed_commit, changed_insert);

    // Within a path's depth the check notes every turn: 2(1,3) and key 4 goes right twice.
    Pool small;
    e_avl_node *root = build_tree(small, {2, 1, 3});
    Item *four = small.make(4);
    ASSERT_EQ(engine::e_avl_insert_check(root, &four->node, compare_items, &position), nullptr);
    EXPECT_EQ(position.depth, 2);
    EXPECT_EQ(position.turns[0], 3u);
    int changed;
    engine::e_avl_insert_commit(&root, &four->node, &changed, position, compare_items);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(check_tree(root, 4));
    EXPECT_EQ(shape(root), "2+(1,3+(,4))");
}
