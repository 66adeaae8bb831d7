// SPDX-License-Identifier: MIT
// Randomised sequences of inserts and deletes checked against std::set. After every operation:
// the result against the model, check_tree, the in-order sequence by threads, height_changed
// against the measured change in height; after every delete also the detached node's header and
// the number of comparator calls against the length of the path that the delete had to walk.
// Seeds are fixed; a failing sequence names its seed, and POMEL_AVL_SEED=N runs that one case.
#include "tree_probe.h"
#include "tree_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <set>

using namespace avltest;

namespace
{

int g_calls = 0;

int compare_counting(const void *a, const void *b)
{
    ++g_calls;
    return compare_items(a, b);
}

bool has_right_child(const e_avl_node *n) { return n->right_thread == 0 && n->right != nullptr; }

// How a deletion has to unlink its node, read from the tree before it.
enum Unlink {
    kAbsent,
    kRootLeaf,
    kLeftLeaf,
    kRightLeaf,
    kLeftChildOnly,
    kRightChildOnly,
    kPredecessorIsLeftChild,
    kPredecessorDeeperWithLeftChild,
    kPredecessorDeeperLeaf,
    kUnlinkKinds
};

const char *const kUnlinkNames[kUnlinkKinds] = {
    "absent key",       "the only node",    "left leaf",           "right leaf",
    "left child only",  "right child only", "P is D's left child", "P deeper, with a left child",
    "P deeper, a leaf",
};

struct Descent {
    int nodes = 0; // comparator calls the delete must make
    Unlink kind = kAbsent;
};

// The path a delete of key walks, by child links; threads end it like NULL links do.
Descent descend(const e_avl_node *root, int key)
{
    Descent d;
    const e_avl_node *n = root;
    const e_avl_node *parent = nullptr;
    while (n != nullptr) {
        ++d.nodes;
        if (key == key_of(n)) {
            break;
        }
        parent = n;
        n = key < key_of(n) ? n->left : (has_right_child(n) ? n->right : nullptr);
    }
    if (n == nullptr) {
        return d;
    }
    const bool right = has_right_child(n);
    if (n->left == nullptr && !right) {
        d.kind = parent == nullptr ? kRootLeaf : (parent->left == n ? kLeftLeaf : kRightLeaf);
    } else if (!right) {
        d.kind = kLeftChildOnly;
    } else if (n->left == nullptr) {
        d.kind = kRightChildOnly;
    } else {
        const e_avl_node *p = n->left;
        while (has_right_child(p)) {
            p = p->right;
        }
        d.kind = p == n->left ? kPredecessorIsLeftChild
                              : (p->left != nullptr ? kPredecessorDeeperWithLeftChild
                                                    : kPredecessorDeeperLeaf);
    }
    return d;
}

// One tree of records keyed 2, 4, ..., 2 * size, a twin record per key for duplicate inserts,
// and the model. Odd keys are always absent and fall between the nodes.
class Sequence
{
  public:
    explicit Sequence(int size)
    {
        for (int i = 1; i <= size; ++i) {
            items_.push_back(std::make_unique<Item>(2 * i));
            twins_.push_back(std::make_unique<Item>(2 * i));
        }
    }

    int size() const { return static_cast<int>(items_.size()); }
    const std::set<int> &model() const { return model_; }
    const std::array<long, kUnlinkKinds> &unlinks() const { return unlinks_; }

    // Inserts record i (0-based); a record already in the tree is inserted again as its twin,
    // which must be refused without a write.
    void insert(int i)
    {
        const bool fresh = model_.count(2 * (i + 1)) == 0;
        Item *item =
            fresh ? items_[static_cast<size_t>(i)].get() : twins_[static_cast<size_t>(i)].get();
        snapshot_if(!fresh);
        const int before = height_;
        int hc = -1;
        e_avl_node *r = e_avl_insert(nullptr, 0, &root_, &item->node, &hc, compare_items);
        ASSERT_EQ(r, fresh ? &item->node : nullptr);
        if (fresh) {
            model_.insert(2 * (i + 1));
        }
        check_after(before, hc, +1);
        expect_unchanged_if(!fresh);
    }

    // Deletes key (odd keys, and keys already deleted, are absent).
    void erase(int key)
    {
        const Descent d = descend(root_, key);
        ++unlinks_[d.kind];
        const bool present = model_.erase(key) == 1;
        ASSERT_EQ(present, d.kind != kAbsent);
        snapshot_if(!present);
        Item probe(key);
        const int before = height_;
        int hc = -1;
        g_calls = 0;
        e_avl_node *r = e_avl_delete(nullptr, 0, &root_, &probe.node, &hc, compare_counting);
        ASSERT_EQ(g_calls, d.nodes) << "comparator calls against the path length";
        if (present) {
            Item *item = items_[static_cast<size_t>(key / 2 - 1)].get();
            ASSERT_EQ(r, &item->node);
            ASSERT_EQ(fields_of(r), (Fields{0, 0, 2, 0})) << "detached header";
            ASSERT_TRUE(item->canaries_intact());
        } else {
            ASSERT_EQ(r, nullptr);
        }
        check_after(before, hc, -1);
        expect_unchanged_if(!present);
    }

  private:
    void check_after(int before, int hc, int direction)
    {
        height_ = height(root_);
        const int change = (height_ - before) * direction;
        ASSERT_TRUE(change == 0 || change == 1)
            << "height went from " << before << " to " << height_;
        ASSERT_EQ(hc, change) << "height_changed";
        ASSERT_TRUE(check_tree(root_, static_cast<long>(model_.size())));
        auto it = model_.begin();
        for (e_avl_node *n = e_avl_get_first(root_); n != nullptr; n = e_avl_get_next_threaded(n)) {
            ASSERT_TRUE(it != model_.end() && *it == key_of(n))
                << "threads disagree with the model";
            ++it;
        }
        ASSERT_TRUE(it == model_.end()) << "threads end early";
    }

    // Refused inserts and deletes of absent keys write no header at all.
    void snapshot_if(bool wanted)
    {
        snapshot_.clear();
        if (wanted) {
            for (const auto &item : items_) {
                snapshot_.push_back(item->node);
            }
            twin_snapshot_ = std::vector<e_avl_node>();
            for (const auto &item : twins_) {
                twin_snapshot_.push_back(item->node);
            }
        }
    }

    void expect_unchanged_if(bool wanted)
    {
        if (!wanted) {
            return;
        }
        for (size_t i = 0; i < items_.size(); ++i) {
            ASSERT_EQ(std::memcmp(&snapshot_[i], &items_[i]->node, sizeof(e_avl_node)), 0)
                << "node " << items_[i]->key << " written";
            ASSERT_EQ(std::memcmp(&twin_snapshot_[i], &twins_[i]->node, sizeof(e_avl_node)), 0)
                << "refused twin " << twins_[i]->key << " written";
        }
    }

    std::vector<std::unique_ptr<Item>> items_;
    std::vector<std::unique_ptr<Item>> twins_;
    std::set<int> model_;
    e_avl_node *root_ = nullptr;
    int height_ = 0;
    std::array<long, kUnlinkKinds> unlinks_{};
    std::vector<e_avl_node> snapshot_;
    std::vector<e_avl_node> twin_snapshot_;
};

void add_unlinks(std::array<long, kUnlinkKinds> &total, const Sequence &s)
{
    for (size_t k = 0; k < total.size(); ++k) {
        total[k] += s.unlinks()[k];
    }
}

void expect_every_unlink_reached(const std::array<long, kUnlinkKinds> &total)
{
    for (size_t k = 0; k < total.size(); ++k) {
        EXPECT_GT(total[k], 0) << "no delete met: " << kUnlinkNames[k];
    }
}

} // namespace

// Random inserts (fresh, duplicate, re-insertion of detached nodes) and deletes (present and
// absent keys) on trees of up to a few hundred nodes.
TEST(DifferentialTest, RandomInsertsAndDeletesMatchStdSet)
{
    std::array<long, kUnlinkKinds> total{};
    const std::vector<Seed> seeds = test_seeds(1000, 100);
    for (const Seed &seed : seeds) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        // Mostly small trees, where every case is near the root, some of a few hundred nodes.
        const int size = 1 + static_cast<int>(rng() % (seed.round % 4 == 0 ? 300 : 40));
        Sequence s(size);
        // A bias toward inserts grows the tree, then one toward deletes shrinks it again.
        for (int phase = 0; phase < 2; ++phase) {
            const unsigned insert_share = phase == 0 ? 65 : 35;
            for (int step = 0; step < 2 * size + 4; ++step) {
                const unsigned pick = static_cast<unsigned>(s.size());
                if (rng() % 100 < insert_share) {
                    ASSERT_NO_FATAL_FAILURE(s.insert(static_cast<int>(rng() % pick)));
                } else {
                    // One delete in five asks for a key that lies between the nodes or past them.
                    const int key = rng() % 5 == 0 ? static_cast<int>(rng() % (2 * pick + 3))
                                                   : 2 * (1 + static_cast<int>(rng() % pick));
                    ASSERT_NO_FATAL_FAILURE(s.erase(key));
                }
            }
        }
        add_unlinks(total, s);
    }
    if (seeds.size() > 1) {
        expect_every_unlink_reached(total);
    }
}

// Build a tree, delete every node in some order, insert the detached nodes again and delete
// them once more, for sizes from 1 to a few thousand.
TEST(DifferentialTest, DeletingEveryNodeInAnyOrderEmptiesTheTree)
{
    struct Run {
        int size;
        int order;  // random, ascending, descending, random, ...
        int passes; // each pass inserts every node (detached ones again) and deletes them all
    };
    std::vector<Run> runs;
    const auto add = [&runs](int size, int orders, int passes) {
        for (int order = 0; order < orders; ++order) {
            runs.push_back({size, order, passes});
        }
    };
    for (int size = 1; size <= 24; ++size) {
        add(size, 6, 2);
    }
    // Larger trees are checked after every operation too, so fewer sequences keep the time down.
    add(100, 3, 2);
    add(300, 3, 1);
    add(1000, 1, 1);
    add(2000, 1, 1);
    std::array<long, kUnlinkKinds> total{};
    const std::vector<Seed> seeds = test_seeds(5000, static_cast<unsigned>(runs.size()));
    for (const Seed &seed : seeds) {
        const auto &[size, order, passes] = runs[seed.round % runs.size()];
        {
            SCOPED_TRACE("size " + std::to_string(size) + ", order " + std::to_string(order) +
                         ", " + seed_trace(seed));
            std::mt19937 rng(seed.value);
            Sequence s(size);
            std::vector<int> indices(static_cast<size_t>(size));
            std::iota(indices.begin(), indices.end(), 0);
            for (int pass = 0; pass < passes; ++pass) {
                std::shuffle(indices.begin(), indices.end(), rng);
                for (int i : indices) {
                    ASSERT_NO_FATAL_FAILURE(s.insert(i));
                }
                if (order % 3 == 1) {
                    std::sort(indices.begin(), indices.end());
                } else if (order % 3 == 2) {
                    std::sort(indices.rbegin(), indices.rend());
                } else {
                    std::shuffle(indices.begin(), indices.end(), rng);
                }
                for (int i : indices) {
                    ASSERT_NO_FATAL_FAILURE(s.erase(2 * (i + 1)));
                }
                ASSERT_TRUE(s.model().empty());
                ASSERT_NO_FATAL_FAILURE(s.erase(2)); // the empty tree
            }
            add_unlinks(total, s);
        }
    }
    if (seeds.size() > 1) {
        expect_every_unlink_reached(total);
    }
}
