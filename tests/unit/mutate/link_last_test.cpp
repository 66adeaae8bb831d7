// SPDX-License-Identifier: MIT
// Linking a new last node through a window kept on the bottom of the right spine: twin trees, one
// linked through the window and one by e_avl_insert, stay the same node for node (links, states,
// balances) with the same height_changed, from trees of every shape that random histories of
// insertions and deletions make; the window stays the bottom of the spine after every link, and
// a window dropped at any point is filled anew from the root.
#include "death_support.h"
#include "pomel_avl/internal/mutate.hpp"
#include "pomel_avl/internal/spine.hpp"
#include "tree_support.h"

#include <algorithm>
#include <random>
#include <vector>

using namespace avltest;
namespace engine = pomel_avl::internal;

namespace
{

// Two trees of twin records: record i of one and record i of the other hold the same key.
class Twins
{
  public:
    explicit Twins(size_t capacity) : a_(capacity), b_(capacity) {}

    e_avl_node *root_a = nullptr;
    e_avl_node *root_b = nullptr;
    size_t used = 0;
    size_t linked = 0;
    int greatest = 0;

    // Record i linked into both trees by the insertion.
    void insert(int key)
    {
        const size_t i = take(key);
        int hc = -1;
        e_avl_node *got_a = engine::e_avl_insert(&root_a, &a_[i].node, &hc, compare_items);
        e_avl_node *got_b = engine::e_avl_insert(&root_b, &b_[i].node, &hc, compare_items);
        ASSERT_EQ(got_a == nullptr, got_b == nullptr);
        if (got_a != nullptr) {
            ++linked;
            greatest = std::max(greatest, key);
        }
    }

    void erase(int key)
    {
        Item probe(key);
        int hc = -1;
        const bool a = engine::e_avl_delete(&root_a, &probe.node, &hc, compare_items) != nullptr;
        const bool b = engine::e_avl_delete(&root_b, &probe.node, &hc, compare_items) != nullptr;
        ASSERT_EQ(a, b);
        linked -= a ? 1 : 0;
    }

    // A key after every key: through window into tree a, by the insertion into tree b.
    template <unsigned K> void append(engine::e_avl_spine_window<K> *window)
    {
        const size_t i = take(++greatest);
        int hc_a = -1;
        int hc_b = -1;
        engine::e_avl_link_last(&root_a, window, &a_[i].node, &hc_a);
        ASSERT_EQ(engine::e_avl_insert(&root_b, &b_[i].node, &hc_b, compare_items), &b_[i].node);
        ++linked;
        ASSERT_EQ(hc_a, hc_b);
    }

    // Whether the two trees are the same, record for record.
    testing::AssertionResult same() const
    {
        if (number(a_, root_a) != number(b_, root_b)) {
            return testing::AssertionFailure() << "the roots differ";
        }
        for (size_t i = 0; i < used; ++i) {
            const e_avl_node &x = a_[i].node;
            const e_avl_node &y = b_[i].node;
            if (number(a_, x.left) != number(b_, y.left) ||
                number(a_, x.right) != number(b_, y.right) || x.right_thread != y.right_thread ||
                x.balance != y.balance) {
                return testing::AssertionFailure() << "key " << a_[i].key << ": " << fields_of(&x)
                                                   << " against " << fields_of(&y);
            }
        }
        return testing::AssertionSuccess();
    }

  private:
    std::vector<Item> a_;
    std::vector<Item> b_;

    size_t take(int key)
    {
        a_[used].key = key;
        b_[used].key = key;
        return used++;
    }
    static long number(const std::vector<Item> &items, const e_avl_node *node)
    {
        return node == nullptr ? -1 : item_of(node) - items.data();
    }
};

// Whether window holds the bottom of the right spine of the tree in *root_slot: its K deepest
// slots, or all of them when there are fewer.
template <unsigned K>
testing::AssertionResult is_spine_bottom(e_avl_node **root_slot,
                                         const engine::e_avl_spine_window<K> &window)
{
    std::vector<e_avl_node **> spine;
    for (e_avl_node **slot = root_slot; *slot != nullptr;) {
        spine.push_back(slot);
        if (!engine::e_avl_has_right_child(*slot)) {
            break;
        }
        slot = &(*slot)->right;
    }
    const size_t kept = std::min<size_t>(K, spine.size());
    if (window.count != kept) {
        return testing::AssertionFailure()
               << "the window holds " << int{window.count} << " slots, not " << kept;
    }
    for (size_t up = 0; up < kept; ++up) {
        if (window.slots[kept - 1 - up] != spine[spine.size() - 1 - up]) {
            return testing::AssertionFailure() << "slot " << up << " above the bottom differs";
        }
    }
    return testing::AssertionSuccess();
}

// A run of appends, each checked: the twins, the tree, the window. drop_one_in: drop the window
// about once in that many links (0: never).
template <unsigned K>
void append_run(Twins &t, size_t appends, std::mt19937 &rng, unsigned drop_one_in)
{
    engine::e_avl_spine_window<K> window;
    for (size_t j = 0; j < appends; ++j) {
        if (drop_one_in != 0 && rng() % drop_one_in == 0) {
            window.count = 0;
        }
        ASSERT_NO_FATAL_FAILURE(t.append(&window));
        ASSERT_TRUE(t.same()) << "after append " << j;
        ASSERT_TRUE(check_tree(t.root_a, static_cast<long>(t.linked))) << "after append " << j;
        ASSERT_TRUE(is_spine_bottom(&t.root_a, window)) << "after append " << j;
    }
}

} // namespace

TEST(LinkLastTest, MakesTheInsertionsTreeAtEverySizeOfARun)
{
    // From the empty tree up: every size of a tree that only appends make.
    for (unsigned drop : {0u, 7u}) {
        SCOPED_TRACE(drop);
        std::mt19937 rng(drop);
        Twins k2(3000);
        ASSERT_NO_FATAL_FAILURE(append_run<2>(k2, 3000, rng, drop));
        Twins k4(3000);
        ASSERT_NO_FATAL_FAILURE(append_run<4>(k4, 3000, rng, drop));
        Twins k8(3000);
        ASSERT_NO_FATAL_FAILURE(append_run<8>(k8, 3000, rng, drop));
    }
}

TEST(LinkLastTest, MakesTheInsertionsTreeFromTreesOfEveryShape)
{
    // Random histories of insertions and deletions, in random, ascending and descending key
    // order, then a run of appends: spines of every mix of balances, the last node with and
    // without a left child.
    std::mt19937 rng(20261226);
    for (int history = 0; history < 240; ++history) {
        SCOPED_TRACE(history);
        const size_t size = rng() % (history < 120 ? 64 : 1200);
        const size_t appends = 1 + rng() % 48;
        Twins t(2 * size + appends + 1);
        const int order = history % 3;
        for (size_t i = 0; i < size; ++i) {
            const int k = static_cast<int>(i);
            const int key = order == 0   ? 1 + static_cast<int>(rng() % (4 * size + 1))
                            : order == 1 ? 1 + k
                                         : static_cast<int>(size) - k;
            ASSERT_NO_FATAL_FAILURE(t.insert(4 * key));
            if (rng() % 3 == 0) {
                ASSERT_NO_FATAL_FAILURE(t.erase(4 * (1 + static_cast<int>(rng() % (size + 1)))));
            }
        }
        ASSERT_TRUE(t.same());
        switch (history % 4) {
        case 0:
            ASSERT_NO_FATAL_FAILURE(append_run<2>(t, appends, rng, 0));
            break;
        case 1:
            ASSERT_NO_FATAL_FAILURE(append_run<4>(t, appends, rng, 5));
            break;
        default:
            ASSERT_NO_FATAL_FAILURE(append_run<8>(t, appends, rng, history % 4 == 2 ? 0 : 5));
            break;
        }
    }
}

TEST(LinkLastTest, AbortsAtABalanceOutOfRangeAsTheInsertionDoes)
{
    // A spine whose last node claims a balance of -2 stops both links at the same assertion.
    auto lying = [](Pool &pool) {
        e_avl_node *root = build_tree(pool, {20, 10, 30});
        root->right->balance = -2;
        return root;
    };
    EXPECT_DEATH(
        {
            write_coverage_on_abort();
            Pool pool;
            e_avl_node *root = lying(pool);
            engine::e_avl_spine_window<4> window;
            int hc;
            engine::e_avl_link_last(&root, &window, &pool.make(40)->node, &hc);
        },
        kBalanceOutOfRange);
    EXPECT_DEATH(
        {
            write_coverage_on_abort();
            Pool pool;
            e_avl_node *root = lying(pool);
            int hc;
            engine::e_avl_insert(&root, &pool.make(40)->node, &hc, compare_items);
        },
        kBalanceOutOfRange);
}
