// Randomised sequences of inserts and deletes checked against std::set, with the invariant
// checker after every operation.
#include "tree_support.h"

#include <cstdlib>
#include <random>
#include <set>

using namespace avltest;

namespace
{

// Applies the same random inserts and deletes to a tree and a std::set, which predicts after each
// step whether a node is returned, and the size and order of the keys. A round creates one item
// per key, and that item goes in and out of the tree repeatedly. A seed from the environment
// replaces the seed of each round.
unsigned seed_from_env(unsigned fallback)
{
    const char *s = std::getenv("POMEL_AVL_SEED");
    return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fallback;
}

} // namespace

TEST(DifferentialTest, RandomInsertsAndDeletesMatchStdSet)
{
    for (unsigned round = 0; round < 200; ++round) {
        const unsigned seed = seed_from_env(1000 + round);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (set POMEL_AVL_SEED to replay)");
        std::mt19937 rng(seed);
        const int range = 1 + static_cast<int>(rng() % 300);
        std::vector<std::unique_ptr<Item>> items;
        for (int k = 0; k < range; ++k) {
            items.push_back(std::make_unique<Item>(k));
        }
        std::set<int> model;
        e_avl_node *root = nullptr;
        for (int step = 0; step < 4 * range; ++step) {
            const int k = static_cast<int>(rng() % static_cast<unsigned>(range));
            const int before = height(root);
            int hc = -1;
            if (rng() % 2 == 0) {
                // On a duplicate, the node passed in is the one already linked, so insertion must
                // leave its header alone.
                e_avl_node *r = e_avl_insert(
                    nullptr, 0, &root, &items[static_cast<size_t>(k)]->node, &hc, compare_items);
                const bool fresh = model.insert(k).second;
                ASSERT_EQ(r, fresh ? &items[static_cast<size_t>(k)]->node : nullptr);
            } else {
                // Only the key matches; the pointer returned must be the stored item's.
                Item key(k);
                e_avl_node *r = e_avl_delete(nullptr, 0, &root, &key.node, &hc, compare_items);
                const bool present = model.erase(k) == 1;
                ASSERT_EQ(r, present ? &items[static_cast<size_t>(k)]->node : nullptr);
                if (present) {
                    ASSERT_EQ(fields_of(r), (Fields{0, 0, 2, 0}));
                }
            }
            // One operation moves the height by at most one level, and the flag reports growth and
            // shrinkage alike as 1.
            ASSERT_EQ(hc, std::abs(height(root) - before));
            ASSERT_TRUE(check_tree(root, static_cast<long>(model.size())));
            ASSERT_EQ(keys_by_threads(root), std::vector<int>(model.begin(), model.end()));
        }
    }
}
