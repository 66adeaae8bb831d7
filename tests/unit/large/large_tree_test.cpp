// SPDX-License-Identifier: MIT
// A tree of a million records (POMEL_AVL_LARGE_TREE_NODES sets the size: ten million for a manual
// run, fewer under valgrind): built in random order, half deleted in random order, walked in hold
// mode with a visit that deletes nodes, and torn down. Counters per record show that nothing is
// lost, linked twice or handed back twice; the height stays within the AVL bound throughout.
#include "pomel_avl.h"

#include "tree_probe.h"
#include "tree_support.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <random>
#include <vector>

using namespace avltest;

namespace
{

size_t node_count()
{
    const char *s = std::getenv("POMEL_AVL_LARGE_TREE_NODES");
    return s != nullptr ? static_cast<size_t>(std::strtoull(s, nullptr, 10)) : 1000000;
}

// What happened to each record, indexed by key.
struct Counters {
    unsigned inserted = 0;
    unsigned deleted = 0;
    unsigned visited = 0;
    unsigned held = 0;
    unsigned released_by_walk = 0;
    unsigned released_by_teardown = 0;
};

std::vector<Counters> *g_counters = nullptr;
e_avl_node **g_root = nullptr;
int g_last_visited = -1;
int g_held_now = 0;
int g_held_max = 0;
long g_height_sum = 0; // the sum of height_changed over all calls: the tree's height

Counters &counters_of(e_avl_node *node) { return (*g_counters)[static_cast<size_t>(key_of(node))]; }

void hold(e_avl_node *node)
{
    ++counters_of(node).held;
    g_held_max = std::max(g_held_max, ++g_held_now);
}

void release_from_walk(e_avl_node *node)
{
    ++counters_of(node).released_by_walk;
    --g_held_now;
}

// Visits in ascending order; deletes every node whose key is a multiple of three.
int visit_deleting(e_avl_node *node, void *)
{
    Counters &c = counters_of(node);
    ++c.visited;
    if (key_of(node) <= g_last_visited) {
        return 0; // out of order: stop, and the counts below show it
    }
    g_last_visited = key_of(node);
    if (key_of(node) % 3 == 0) {
        int hc = 0;
        if (e_avl_delete(nullptr, 0, g_root, node, &hc, compare_items) != node) {
            return 0;
        }
        g_height_sum -= hc;
        ++c.deleted;
    }
    return 1;
}

void release_from_teardown(e_avl_node *node) { ++counters_of(node).released_by_teardown; }

} // namespace

TEST(LargeTreeTest, MillionRecordsStayBalancedAndNothingIsLostOrReleasedTwice)
{
    const size_t n = node_count();
    const Seed s = avltest::test_seeds(20261222, 1).front();
    SCOPED_TRACE("nodes " + std::to_string(n) + " (POMEL_AVL_LARGE_TREE_NODES), " +
                 avltest::seed_trace(s));
    std::mt19937_64 rng(s.value);
    std::vector<Item> items(n);
    std::vector<Counters> counters(n);
    g_counters = &counters;
    std::vector<int> keys(n);
    std::iota(keys.begin(), keys.end(), 0);
    for (size_t k = 0; k < n; ++k) {
        items[k].key = static_cast<int>(k);
    }

    e_avl_node *root = nullptr;
    g_root = &root;
    g_height_sum = 0;
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int k : keys) {
        int hc = -1;
        e_avl_node *node = &items[static_cast<size_t>(k)].node;
        ASSERT_EQ(e_avl_insert(nullptr, 0, &root, node, &hc, compare_items), node);
        g_height_sum += hc;
        ++counters[static_cast<size_t>(k)].inserted;
    }
    const int built_height = height(root);
    std::cout << "built " << n << " nodes: height " << built_height << ", AVL bound "
              << avl_height_bound(n) << "\n";
    ASSERT_TRUE(check_tree(root, static_cast<long>(n)));
    EXPECT_LE(built_height, avl_height_bound(n));
    EXPECT_EQ(g_height_sum, built_height) << "height_changed does not add up to the height";

    // Half of the keys, in another random order.
    std::shuffle(keys.begin(), keys.end(), rng);
    const size_t half = n / 2;
    for (size_t i = 0; i < half; ++i) {
        Item key(keys[i]);
        int hc = -1;
        e_avl_node *got = e_avl_delete(nullptr, 0, &root, &key.node, &hc, compare_items);
        ASSERT_EQ(got, &items[static_cast<size_t>(keys[i])].node);
        ASSERT_EQ(got->right_thread, 2);
        g_height_sum -= hc;
        ++counters[static_cast<size_t>(keys[i])].deleted;
    }
    size_t linked = n - half;
    const int halved_height = height(root);
    std::cout << "after deleting " << half << ": height " << halved_height << ", AVL bound "
              << avl_height_bound(linked) << "\n";
    ASSERT_TRUE(check_tree(root, static_cast<long>(linked)));
    EXPECT_LE(halved_height, avl_height_bound(linked));
    EXPECT_EQ(g_height_sum, halved_height);

    // A hold-mode walk whose visit deletes every node with a key divisible by three.
    size_t to_delete = 0;
    for (size_t k = 0; k < n; k += 3) {
        to_delete += counters[k].deleted == 0 ? 1 : 0;
    }
    g_last_visited = -1;
    g_held_now = 0;
    g_held_max = 0;
    EXPECT_EQ(
        e_avl_walk_extended(&root, visit_deleting, nullptr, hold, release_from_walk, compare_items),
        1);
    linked -= to_delete;
    EXPECT_EQ(g_held_now, 0);
    EXPECT_LE(g_held_max, 2);
    ASSERT_TRUE(check_tree(root, static_cast<long>(linked)));
    EXPECT_LE(height(root), avl_height_bound(linked));
    EXPECT_EQ(g_height_sum, height(root));

    e_avl_remove(&root, release_from_teardown);
    EXPECT_EQ(root, nullptr);

    // Every record went in once and came out exactly once, by one way.
    size_t faults = 0;
    for (size_t k = 0; k < n; ++k) {
        const Counters &c = counters[k];
        const bool deleted_before_walk = c.deleted == 1 && c.visited == 0;
        const bool walked = c.visited == 1 && c.held == 1 && c.released_by_walk == 1;
        const bool deleted_in_walk = walked && k % 3 == 0 && c.deleted == 1;
        const bool survived = walked && k % 3 != 0 && c.deleted == 0;
        const bool ok = c.inserted == 1 &&
                        ((deleted_before_walk && c.held == 0 && c.released_by_teardown == 0) ||
                         (deleted_in_walk && c.released_by_teardown == 0) ||
                         (survived && c.released_by_teardown == 1));
        if (!ok && faults++ < 10) {
            ADD_FAILURE() << "record " << k << ": inserted " << c.inserted << ", deleted "
                          << c.deleted << ", visited " << c.visited << ", held " << c.held
                          << ", released by the walk " << c.released_by_walk << ", by the teardown "
                          << c.released_by_teardown;
        }
        if (!items[k].canaries_intact() && faults++ < 10) {
            ADD_FAILURE() << "record " << k << ": canary overwritten";
        }
    }
    EXPECT_EQ(faults, 0u);
    g_counters = nullptr;
    g_root = nullptr;
}
