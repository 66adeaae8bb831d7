// SPDX-License-Identifier: MIT
// Trees used from several threads at once. The library keeps no state, so threads that each build,
// mutate, walk and tear down a tree of their own never meet, and read-only operations on one
// shared tree write nothing. ThreadSanitizer (the tsan preset) reports any shared write.
#include "pomel_avl.h"

#include "tree_probe.h"
#include "tree_support.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace avltest;

namespace
{

constexpr int kThreads = 8;
// Keys run 0..2999 in a thread's own tree. The shared tree holds the doubled values, so its keys
// are the even numbers 0..5998.
constexpr int kKeys = 3000;

// visit_deleting_odd needs the root slot to delete through, but its one argument already carries
// the key log. own_tree must set this in its own thread before the walk.
thread_local e_avl_node **t_root = nullptr;
// Goes up on hold and down on release, so zero after a walk means the two calls balanced.
thread_local int t_held = 0;
thread_local long t_released = 0;

void hold(e_avl_node *) { ++t_held; }
void release(e_avl_node *) { --t_held; }
void count_release(e_avl_node *) { ++t_released; }

// Deletes the visited node when its key is odd.
int visit_deleting_odd(e_avl_node *node, void *arg)
{
    auto *visited = static_cast<std::vector<int> *>(arg);
    record_call(*visited, key_of(node));
    if (key_of(node) % 2 != 0) {
        int hc = 0;
        // The node serves as its own key. If the delete returns any other node or none, the 0
        // stops the walk, and own_tree sees a result other than 1.
        return e_avl_delete(nullptr, 0, t_root, node, &hc, compare_items) == node ? 1 : 0;
    }
    return 1;
}

// One thread's whole life of a tree; returns an empty string or the first fault it saw.
std::string own_tree(unsigned seed)
{
    std::mt19937 rng(seed);
    // The tree links nodes by address, so each Item is allocated separately: growth of the vector
    // moves the pointers and not the nodes. Index k holds key k.
    std::vector<std::unique_ptr<Item>> items;
    for (int k = 0; k < kKeys; ++k) {
        items.push_back(std::make_unique<Item>(k));
    }
    // Ordered, so iterating it gives the ascending key sequence that the walk must reproduce.
    std::set<int> model;
    e_avl_node *root = nullptr;
    t_root = &root;
    for (int step = 0; step < 4 * kKeys; ++step) {
        const int k = static_cast<int>(rng() % kKeys);
        int hc = -1;
        if (rng() % 3 != 0) {
            e_avl_node *node = &items[static_cast<size_t>(k)]->node;
            // False when k is already in the model. The node offered is then the very one in the
            // tree, and the insert must answer NULL.
            const bool fresh = model.insert(k).second;
            if (e_avl_insert(nullptr, 0, &root, node, &hc, compare_items) !=
                (fresh ? node : nullptr)) {
                return "insert of " + std::to_string(k) + " answered wrongly";
            }
        } else {
            // A separate stack record serves as the key. The node unlinked is the one in items,
            // which a later step may insert again.
            Item key(k);
            const bool present = model.erase(k) == 1;
            if ((e_avl_delete(nullptr, 0, &root, &key.node, &hc, compare_items) != nullptr) !=
                present) {
                return "delete of " + std::to_string(k) + " answered wrongly";
            }
        }
        // Compares addresses, so a hit must be the record from items and not merely a node with an
        // equal key.
        if (e_avl_search(root, &items[static_cast<size_t>(k)]->node, compare_items) !=
            (model.count(k) != 0 ? &items[static_cast<size_t>(k)]->node : nullptr)) {
            return "search of " + std::to_string(k) + " answered wrongly";
        }
    }
    if (!check_tree(root, static_cast<long>(model.size()))) {
        return "invariants broken after the random steps";
    }
    std::vector<int> visited;
    // The walk has to come first in this condition, since t_held is only meaningful once it has
    // returned.
    if (e_avl_walk_extended(&root, visit_deleting_odd, &visited, hold, release, compare_items) !=
            1 ||
        t_held != 0) {
        return "hold-mode walk did not finish cleanly";
    }
    // The walk's deletions do not touch the model, so it still lists the odd keys. With keys 1, 2,
    // 3 the log must read 1, 2, 3, while only 2 stays in the tree.
    if (visited != std::vector<int>(model.begin(), model.end())) {
        return "hold-mode walk visited the wrong nodes";
    }
    size_t even = 0;
    for (int k : model) {
        even += k % 2 == 0 ? 1 : 0;
    }
    if (!check_tree(root, static_cast<long>(even))) {
        return "invariants broken after the walk";
    }
    t_released = 0;
    e_avl_remove(&root, count_release);
    if (root != nullptr || t_released != static_cast<long>(even)) {
        return "teardown released the wrong number of nodes";
    }
    return "";
}

} // namespace

TEST(ThreadsTest, ThreadsWithTreesOfTheirOwnDoNotInterfere)
{
    // One seed per thread; POMEL_AVL_SEED gives every thread that one seed's tree.
    const size_t count = kThreads;
    const std::vector<avltest::Seed> seeds = avltest::test_seeds(1000, count);
    // Sized before any thread starts: each thread writes only its own element, and the vector
    // never reallocates under them, so no lock is needed.
    std::vector<std::string> faults(count);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < count; ++t) {
        threads.emplace_back(
            [t, &faults, &seeds] { faults[t] = own_tree(seeds[t % seeds.size()].value); });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    for (size_t t = 0; t < count; ++t) {
        EXPECT_EQ(faults[t], "") << "thread " << t << ", "
                                 << avltest::seed_trace(seeds[t % seeds.size()]);
    }
}

namespace
{

int count_visit(e_avl_node *, void *arg)
{
    ++*static_cast<long *>(arg);
    return 1;
}

} // namespace

TEST(ThreadsTest, ReadOnlyOperationsOnOneTreeMayOverlap)
{
    Pool pool;
    std::vector<int> keys;
    for (int k = 0; k < kKeys; ++k) {
        // Only even keys are stored, so each odd probe falls in a gap between nodes or past the
        // last one.
        keys.push_back(2 * k);
    }
    const avltest::Seed seed = avltest::test_seeds(7, 1).front();
    SCOPED_TRACE(avltest::seed_trace(seed));
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed.value));
    e_avl_node *root = build_tree(pool, keys);
    ASSERT_TRUE(check_tree(root, kKeys));
    long leaves = 0;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        // Counts leaves from the raw fields, where right_thread 1 means the right link is no
        // child. The threads compare their e_avl_is_leaf totals with this.
        leaves += n->left == nullptr && n->right_thread == 1 ? 1 : 0;
    }

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, root, leaves, &wrong] {
            for (int round = 0; round < 3; ++round) {
                // The odd stride makes each thread alternate between stored and absent keys, and
                // the differing starts spread the probes.
                for (int k = t; k < 2 * kKeys; k += 7) {
                    Item key(k);
                    e_avl_node *hit = e_avl_search(root, &key.node, compare_items);
                    e_avl_node *next = e_avl_get_next(root, &key.node, compare_items);
                    e_avl_node *prev = e_avl_get_prev(root, &key.node, compare_items);
                    const bool even = k % 2 == 0;
                    // Neighbours are strictly beyond the probe: 8 is stored and gives 10 and 6,
                    // while 7 is absent and gives 8 and 6. At the ends NULL is expected: 5999
                    // would need 6000, and 0 would need -2.
                    const int want_next = even ? k + 2 : k + 1;
                    const int want_prev = even ? k - 2 : k - 1;
                    if ((hit != nullptr) != even || (hit != nullptr && key_of(hit) != k) ||
                        (want_next < 2 * kKeys ? next == nullptr || key_of(next) != want_next
                                               : next != nullptr) ||
                        (want_prev >= 0 ? prev == nullptr || key_of(prev) != want_prev
                                        : prev != nullptr)) {
                        ++wrong;
                    }
                }
                long walked = 0;
                e_avl_walk(root, count_visit, &walked);
                long threaded = 0;
                long leaf_count = 0;
                for (e_avl_node *n = e_avl_get_first(root); n != nullptr;
                     n = e_avl_get_next_threaded(n)) {
                    ++threaded;
                    leaf_count += e_avl_is_leaf(n);
                }
                // The extended walk takes the address of a root slot, so each thread passes a
                // local copy. The visit deletes nothing, and hold and release touch only the
                // thread's own counter.
                e_avl_node *slot = root;
                long held_walk = 0;
                e_avl_walk_extended(&slot, count_visit, &held_walk, hold, release, compare_items);
                if (walked != kKeys || threaded != kKeys || held_walk != kKeys ||
                    leaf_count != leaves || e_avl_get_last(root) == nullptr ||
                    key_of(e_avl_get_last(root)) != 2 * kKeys - 2) {
                    ++wrong;
                }
            }
        });
    }
    // All threads must finish before wrong is read and before pool, which owns the nodes, goes out
    // of scope.
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(check_tree(root, kKeys));
}
