// SPDX-License-Identifier: MIT
// Random sequences of the set's operations against std::set<int>, with the invariant checker
// after every mutation and every lookup compared with the model.
#include "cxx_support.h"
#include "tree_probe.h"

#include <cstdlib>
#include <random>
#include <set>

using namespace avltest;

namespace
{

int key_or_none(const Item *item) { return item != nullptr ? item->key : -1; }
int key_or_none(ItemSet::iterator it) { return it != ItemSet::iterator() ? it->key : -1; }
int key_or_none(std::set<int>::const_iterator it, const std::set<int> &model)
{
    return it != model.end() ? *it : -1;
}

} // namespace

TEST(CxxDifferentialTest, RandomOperationsMatchStdSet)
{
    for (const avltest::Seed &seed : avltest::test_seeds(5000, 100)) {
        SCOPED_TRACE(avltest::seed_trace(seed));
        std::mt19937 rng(seed.value);
        const int range = 1 + static_cast<int>(rng() % 200);
        // Every key has one record; probes go one past each end of the key range.
        std::vector<std::unique_ptr<Item>> items;
        for (int k = 0; k < range; ++k) {
            items.push_back(std::make_unique<Item>(2 * k));
        }
        std::set<int> model;
        ItemSet s;
        for (int step = 0; step < 4 * range; ++step) {
            const int k = static_cast<int>(rng() % static_cast<unsigned>(range));
            Item &item = *items[static_cast<size_t>(k)];
            const int probe = static_cast<int>(rng() % static_cast<unsigned>(2 * range + 2)) - 1;
            switch (rng() % 4) {
            case 0:
                ASSERT_EQ(s.insert(item).second, model.insert(item.key).second);
                break;
            case 1: {
                Item *erased = s.erase_key(item.key);
                ASSERT_EQ(erased, model.erase(item.key) == 1 ? &item : nullptr);
                break;
            }
            case 2:
                ASSERT_EQ(s.erase(item), model.erase(item.key) == 1);
                break;
            default: {
                // A lookup step: every keyed query of the probe.
                const bool present = model.count(probe) == 1;
                ASSERT_EQ(key_or_none(s.find(probe)), present ? probe : -1);
                ASSERT_EQ(s.contains(probe), present);
                ASSERT_EQ(key_or_none(s.lower_bound(probe)),
                          key_or_none(model.lower_bound(probe), model));
                ASSERT_EQ(key_or_none(s.upper_bound(probe)),
                          key_or_none(model.upper_bound(probe), model));
                ASSERT_EQ(key_or_none(s.successor(probe)),
                          key_or_none(model.upper_bound(probe), model));
                auto below = model.lower_bound(probe);
                ASSERT_EQ(key_or_none(s.predecessor(probe)),
                          below == model.begin() ? -1 : *std::prev(below));
                break;
            }
            }
            ASSERT_TRUE(check_tree(s.root(), static_cast<long>(model.size())));
            ASSERT_EQ(s.check(model.size()).code, E_AVL_CHECK_OK);
            ASSERT_EQ(keys_of(s), std::vector<int>(model.begin(), model.end()));
            ASSERT_EQ(key_or_none(s.first()), model.empty() ? -1 : *model.begin());
            ASSERT_EQ(key_or_none(s.last()), model.empty() ? -1 : *model.rbegin());
        }
        // Walk order and iteration agree.
        std::vector<int> walked;
        ASSERT_TRUE(s.walk([&](const Item &i) { avltest::record_call(walked, i.key); }));
        ASSERT_EQ(walked, keys_of(s));
    }
}
