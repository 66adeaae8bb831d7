// SPDX-License-Identifier: MIT
// Insertion and deletion keep the slots of their descent on their own stack, up to a fixed depth,
// and go on in a fresh call below it, which is handed the slot and the node that owns it. No
// valid tree is that deep, so these trees lie: they are hand-linked chains, each node the left (or
// right) child of the one before, whose balance factors make every level on the way back need a
// repair. What the calls must do to such a chain is still fully determined (each level's repair
// is a plain balance update), so each test runs every chain length from 1 to well past three
// hand-overs: whatever depth the descent hands over at, the lengths on both sides of it, and the
// length at which the node to link or unlink is the first one the fresh call meets, are among
// them. After each call the leaf's parent is checked first (its link and its thread), then every
// balance, then the order by threads.
#include "pomel_avl.h"

#include "death_support.h"
#include "faces.h"
#include "pomel_avl/internal/mutate.hpp"
#include "tree_probe.h"
#include "tree_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace
{

using avltest::compare_items;
using avltest::compare_probed;
using avltest::FaceNames;
using avltest::Faces;
using avltest::Fields;
using avltest::fields_of;
using avltest::fn;
using avltest::Item;
using avltest::keys_by_threads;
using avltest::Probe;
using avltest::ProbeScope;

constexpr int kLongest = 300; // past the third hand-over of a 96-slot path

enum class Side { Left, Right };

// A chain of `length` nodes with keys 2, 4, ..., 2 * length (odd keys fall between them), each
// node the `side` child of the one before: items[0] is the root, items.back() the deepest node.
// Left: the keys fall as the chain goes down, each right link is a thread to the parent and the
// root's is NULL. Right: the keys rise, every left link is NULL and the deepest node's thread is
// NULL. Every node claims `balance`, the deepest one `leaf_balance`.
struct Chain {
    std::vector<Item> items;
    e_avl_node *root = nullptr;

    Chain(Side side, int length, int8_t balance, int8_t leaf_balance)
    {
        items.reserve(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            items.emplace_back(side == Side::Left ? 2 * (length - i) : 2 * (i + 1));
        }
        for (size_t i = 0; i < items.size(); ++i) {
            e_avl_node &n = items[i].node;
            e_avl_node *below = i + 1 < items.size() ? &items[i + 1].node : nullptr;
            if (side == Side::Left) {
                n.left = below;
                n.right = i > 0 ? &items[i - 1].node : nullptr;
                n.right_thread = 1;
            } else {
                n.left = nullptr;
                n.right = below;
                n.right_thread = below != nullptr ? 0 : 1;
            }
            n.balance = below != nullptr ? balance : leaf_balance;
        }
        root = &items.front().node;
    }

    e_avl_node *deepest() { return &items.back().node; }
    e_avl_node *above_deepest()
    {
        return items.size() > 1 ? &items[items.size() - 2].node : nullptr;
    }
};

std::vector<int> rising(int first, int last, int step = 2)
{
    std::vector<int> keys;
    for (int k = first; k <= last; k += step) {
        keys.push_back(k);
    }
    return keys;
}

// The face's deletion of key with the calls recorded in probe.
template <class Face>
e_avl_node *delete_probed(e_avl_node **root, int key, Probe &probe, int &height_changed)
{
    Item item(key);
    ProbeScope scope(probe);
    return Face::delete_key(root, &item.node, &height_changed, fn<compare_probed>);
}

std::string length_trace(int length) { return "chain length " + std::to_string(length); }

// ---- insertion -----------------------------------------------------------------------------

struct InsertCase {
    const char *name;
    Side side;
    int key;         // from the length: 1, 2, 3, 2 * length - 1, 2 * length or 2 * length + 1
    bool right_leaf; // the new leaf is the deepest node's right child
};

int insert_key(const InsertCase &c, int length)
{
    switch (c.key) {
    case -1:
        return 2 * length - 1;
    case -2:
        return 2 * length + 1;
    case -3:
        return 2 * length;
    default:
        return c.key;
    }
}

template <class Face> class DeepPathTest : public testing::Test
{
};
TYPED_TEST_SUITE(DeepPathTest, Faces, FaceNames);

// Runs each case at every chain length through insert(root slot, node, &height_changed, compare),
// compare being compare_probed.
template <class Insert, size_t N>
void insert_at_every_chain_length(const InsertCase (&cases)[N], Insert insert)
{
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (int length = 1; length <= kLongest; ++length) {
            SCOPED_TRACE(length_trace(length));
            Chain chain(c.side, length, 0, 0);
            e_avl_node *const deepest = chain.deepest();
            const Fields deepest_before = fields_of(deepest);
            Item fresh(insert_key(c, length));
            Probe probe;
            int height_changed = -1;
            e_avl_node *got;
            {
                ProbeScope scope(probe);
                got = insert(&chain.root, &fresh.node, &height_changed);
            }
            ASSERT_EQ(got, &fresh.node);
            ASSERT_EQ(chain.root, &chain.items.front().node);
            // One call per chain node, in order from the root down.
            ASSERT_EQ(probe.calls.size(), static_cast<size_t>(length));
            for (size_t i = 0; i < probe.calls.size(); ++i) {
                ASSERT_EQ(probe.calls[i].first, &fresh.node);
                ASSERT_EQ(probe.calls[i].second, &chain.items[i].node) << "call " << i + 1;
            }
            // The parent's link and thread, then the leaf's.
            if (c.right_leaf) {
                ASSERT_EQ(deepest->right, &fresh.node);
                ASSERT_EQ(deepest->right_thread, 0);
                ASSERT_EQ(deepest->left, nullptr);
                // The leaf takes over the thread the deepest node had.
                ASSERT_EQ(fresh.node.right,
                          deepest_before.right == 0 ? nullptr : chain.above_deepest());
            } else {
                ASSERT_EQ(deepest->left, &fresh.node);
                ASSERT_EQ(fields_of(deepest).right, deepest_before.right);
                ASSERT_EQ(deepest->right_thread, deepest_before.right_thread);
                ASSERT_EQ(fresh.node.right, deepest);
            }
            ASSERT_EQ(fresh.node.left, nullptr);
            ASSERT_EQ(fresh.node.right_thread, 1);
            ASSERT_EQ(fresh.node.balance, 0);
            EXPECT_EQ(height_changed, 1);
            // Every level grew on the chain's side, the deepest one on the leaf's.
            const int toward_chain = c.side == Side::Left ? -1 : 1;
            for (size_t i = 0; i + 1 < chain.items.size(); ++i) {
                EXPECT_EQ(chain.items[i].node.balance, toward_chain)
                    << "key " << chain.items[i].key;
            }
            EXPECT_EQ(deepest->balance, c.right_leaf ? 1 : -1);
            std::vector<int> keys = rising(2, 2 * length);
            keys.insert(std::upper_bound(keys.begin(), keys.end(), fresh.key), fresh.key);
            EXPECT_EQ(keys_by_threads(chain.root, keys.size()), keys);
        }
    }
}

TYPED_TEST(DeepPathTest, InsertionLinksAndRepairsAtEveryChainLength)
{
    // Balances of 0: every level whose subtree grew leans toward it now and is one level higher,
    // so the repair runs the whole way up, across every hand-over.
    const InsertCase cases[] = {
        {"left chain, a left leaf below the deepest node", Side::Left, 1, false},
        {"left chain, a right leaf in the deepest node's thread", Side::Left, 3, true},
        {"right chain, a right leaf taking over the NULL thread", Side::Right, -2, true},
        {"right chain, a left leaf below the deepest node", Side::Right, -1, false},
    };
    insert_at_every_chain_length(cases, [](e_avl_node **root, e_avl_node *node, int *changed) {
        return TypeParam::insert(root, node, changed, fn<compare_probed>);
    });
}

// The multiset's insertion hands its path over as insertion does; a key equal to a chain node's
// goes after it, into its right link.
TEST(DeepPathAfterEqualTest, InsertionLinksAndRepairsAtEveryChainLength)
{
    const InsertCase cases[] = {
        {"left chain, a left leaf below the deepest node", Side::Left, 1, false},
        {"left chain, the deepest node's key, in its thread", Side::Left, 2, true},
        {"right chain, the deepest node's key, taking over the NULL thread", Side::Right, -3, true},
        {"right chain, a left leaf below the deepest node", Side::Right, -1, false},
    };
    insert_at_every_chain_length(cases, [](e_avl_node **root, e_avl_node *node, int *changed) {
        return pomel_avl::internal::e_avl_insert_after_equal(root, nullptr, node, changed,
                                                             compare_probed);
    });
}

// A comparator answer outside 0..2 aborts at whatever depth it comes: in the top levels of a
// descent, which are taken apart from the rest, on the first level below them, at the last level
// a path holds and on the first ones of the fresh call that the descent is handed over to.
TYPED_TEST(DeepPathTest, AnAnswerOutOfRangeAbortsAtEveryDepthOfTheDescent)
{
    avltest::use_threadsafe_death_tests();
    constexpr int top = pomel_avl::internal::E_AVL_TOP_LEVELS;
    constexpr int path = pomel_avl::internal::E_AVL_PATH_MAX;
    const int calls[] = {1, top, top + 1, path, path + 1, path + top, path + top + 1};
    constexpr int length = 2 * path;
    using Mutation = e_avl_node *(*)(e_avl_node **, e_avl_node *, int *);
    const Mutation mutations[] = {
        [](e_avl_node **root, e_avl_node *node, int *changed) {
            return TypeParam::insert(root, node, changed, fn<compare_probed>);
        },
        [](e_avl_node **root, e_avl_node *key, int *changed) {
            return TypeParam::delete_key(root, key, changed, fn<compare_probed>);
        },
    };
    for (const Side side : {Side::Left, Side::Right}) {
        SCOPED_TRACE(side == Side::Left ? "left chain" : "right chain");
        for (const int at : calls) {
            SCOPED_TRACE("bad answer at call " + std::to_string(at));
            for (const int answer : {3, -1}) {
                Chain chain(side, length, 0, 0);
                // Below the deepest node on either side, so that every call is a turn but the bad
                // one.
                Item fresh(side == Side::Left ? 1 : 2 * length + 1);
                Probe probe;
                probe.at = at;
                probe.answer = answer;
                int height_changed = -1;
                for (const Mutation mutate : mutations) {
                    EXPECT_EXIT(
                        {
                            avltest::write_coverage_on_abort();
                            ProbeScope scope(probe);
                            mutate(&chain.root, &fresh.node, &height_changed);
                        },
                        testing::KilledBySignal(SIGABRT), avltest::kAnswerOutOfRange);
                }
            }
        }
    }
}

// ---- deletion ------------------------------------------------------------------------------

TYPED_TEST(DeepPathTest, DeletionOfTheDeepestLeafRepairsItsParentAtEveryChainLength)
{
    // Each level leans toward the chain, so each shrink levels it out at 0 and goes on up.
    for (const Side side : {Side::Left, Side::Right}) {
        SCOPED_TRACE(side == Side::Left ? "left chain, a left leaf" : "right chain, a right leaf");
        for (int length = 1; length <= kLongest; ++length) {
            SCOPED_TRACE(length_trace(length));
            Chain chain(side, length, side == Side::Left ? -1 : 1, 0);
            e_avl_node *const deepest = chain.deepest();
            e_avl_node *const parent = chain.above_deepest();
            const Fields parent_before = parent != nullptr ? fields_of(parent) : Fields{};
            Probe probe;
            int height_changed = -1;
            e_avl_node *got = delete_probed<TypeParam>(&chain.root, avltest::key_of(deepest), probe,
                                                       height_changed);
            ASSERT_EQ(got, deepest);
            ASSERT_EQ(probe.calls.size(), static_cast<size_t>(length));
            EXPECT_EQ((Fields{0, 0, 2, 0}), fields_of(deepest));
            EXPECT_EQ(height_changed, 1);
            if (parent == nullptr) {
                EXPECT_EQ(chain.root, nullptr);
                continue;
            }
            ASSERT_EQ(chain.root, &chain.items.front().node);
            // A left leaf leaves a NULL left link and the parent's thread as it was; a right leaf
            // leaves its own thread (NULL, as the last node's) in the parent, marked a thread.
            if (side == Side::Left) {
                ASSERT_EQ(parent->left, nullptr);
                ASSERT_EQ(fields_of(parent).right, parent_before.right);
            } else {
                ASSERT_EQ(parent->right, nullptr);
                ASSERT_EQ(parent->left, nullptr);
            }
            ASSERT_EQ(parent->right_thread, 1);
            for (size_t i = 0; i + 1 < chain.items.size(); ++i) {
                EXPECT_EQ(chain.items[i].node.balance, 0) << "key " << chain.items[i].key;
            }
            const std::vector<int> keys =
                side == Side::Left ? rising(4, 2 * length) : rising(2, 2 * length - 2);
            EXPECT_EQ(keys_by_threads(chain.root, keys.size()), keys);
        }
    }
}

TYPED_TEST(DeepPathTest, DeletionOfAnAbsentKeyBelowThePathChangesNothing)
{
    // Each key's descent runs the whole chain to an empty link at its foot: an empty left link,
    // a thread that is not followed, the last node's NULL thread. Nothing may be written on the
    // way back.
    struct Row {
        const char *name;
        Side side;
        int key; // -1: 2 * length - 1, -2: 2 * length + 1
    };
    const Row rows[] = {
        {"left chain, below the deepest node", Side::Left, 1},
        {"left chain, in the deepest node's thread", Side::Left, 3},
        {"right chain, past the last node", Side::Right, -2},
        {"right chain, left of the deepest node", Side::Right, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (int length = 1; length <= kLongest; ++length) {
            SCOPED_TRACE(length_trace(length));
            Chain chain(row.side, length, row.side == Side::Left ? -1 : 1, 0);
            const avltest::TreeSnapshot before = avltest::snapshot(chain.root);
            const int key =
                row.key == -1 ? 2 * length - 1 : (row.key == -2 ? 2 * length + 1 : row.key);
            Probe probe;
            int height_changed = -1;
            e_avl_node *got = delete_probed<TypeParam>(&chain.root, key, probe, height_changed);
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(height_changed, 0);
            EXPECT_EQ(probe.calls.size(), static_cast<size_t>(length));
            EXPECT_TRUE(avltest::unchanged(before, chain.root));
        }
    }
}

TYPED_TEST(DeepPathTest, PredecessorUnlinkRepairsARightSpineAtEveryLength)
{
    // d (key 1000) has a right child (1001) and a left child whose right spine runs `length`
    // nodes deep, keys 1 .. length; each spine node claims +1, so each repair on the way up
    // levels it to 0 and passes the shrink on. d itself is at 0, and p, the spine's last node,
    // ends in d's place at +1.
    for (int length = 1; length <= kLongest; ++length) {
        SCOPED_TRACE("spine length " + std::to_string(length));
        std::vector<Item> spine;
        spine.reserve(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            spine.emplace_back(i + 1);
        }
        Item d(1000);
        Item right(1001);
        for (size_t i = 0; i < spine.size(); ++i) {
            e_avl_node &n = spine[i].node;
            const bool last = i + 1 == spine.size();
            n.left = nullptr;
            n.right = last ? &d.node : &spine[i + 1].node;
            n.right_thread = last ? 1 : 0;
            n.balance = last ? 0 : 1;
        }
        d.node = e_avl_node{&spine[0].node, &right.node, 0, 0};
        right.node = e_avl_node{nullptr, nullptr, 1, 0};
        e_avl_node *root = &d.node;

        int height_changed = -1;
        ASSERT_EQ(TypeParam::delete_key(&root, &d.node, &height_changed, fn<compare_items>),
                  &d.node);
        const Item &p = spine.back();
        ASSERT_EQ(root, &p.node);
        EXPECT_EQ(height_changed, 0);
        ASSERT_EQ(p.node.left, length > 1 ? &spine[0].node : nullptr);
        EXPECT_EQ(p.node.right, &right.node);
        EXPECT_EQ(p.node.right_thread, 0);
        EXPECT_EQ(p.node.balance, 1);
        if (length > 1) {
            // p's former parent: its right link is now a thread to p, its successor.
            const Item &before = spine[spine.size() - 2];
            ASSERT_EQ(before.node.right, &p.node);
            ASSERT_EQ(before.node.right_thread, 1);
        }
        for (size_t i = 0; i + 1 < spine.size(); ++i) {
            EXPECT_EQ(spine[i].node.balance, 0) << "key " << i + 1;
        }
        std::vector<int> keys = rising(1, length - 1, 1);
        keys.push_back(length);
        keys.push_back(1001);
        EXPECT_EQ(keys_by_threads(root, keys.size()), keys);
    }
}

} // namespace
