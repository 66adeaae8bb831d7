// SPDX-License-Identifier: MIT
// Random sequences of the set's operations against std::set<int>, with the invariant checker
// after every mutation and every lookup compared with the model.
#include "cxx_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

namespace
{

// Integer keys under std::less are ordered by the descents themselves, by the sign and width of
// the key type, so every kind of integer gets a run whose keys span its whole range: negative
// and positive, and unsigned values above the signed range.
template <class K> struct IntegerRecord {
    K key{};
    int id = 0;
    pomel_avl::set_hook node;
};

template <class K> class IntegerKeyTest : public testing::Test
{
};
using IntegerKeyTypes = testing::Types<int8_t, int32_t, int64_t, uint16_t, uint32_t, uint64_t>;
// The key type's sign and width in the test's name (gtest's default, a number, is an empty
// variadic argument that clang warns of).
struct IntegerKeyNames {
    template <class K> static std::string GetName(int)
    {
        return (std::is_signed_v<K> ? "int" : "uint") + std::to_string(8 * sizeof(K));
    }
};
TYPED_TEST_SUITE(IntegerKeyTest, IntegerKeyTypes, IntegerKeyNames);

template <class K> std::vector<K> spread_keys(std::mt19937_64 &rng, size_t count)
{
    std::set<K> keys{std::numeric_limits<K>::min(), std::numeric_limits<K>::max(), K(0), K(1),
                     K(std::numeric_limits<K>::max() / 2 + 1)};
    while (keys.size() < count) {
        keys.insert(static_cast<K>(rng()));
    }
    return std::vector<K>(keys.begin(), keys.end());
}

} // namespace

TYPED_TEST(IntegerKeyTest, InsertionAndDeletionOrderEveryIntegerAsStdSetDoes)
{
    using K = TypeParam;
    using Record = IntegerRecord<K>;
    using Set = pomel_avl::set<Record, &Record::node, pomel_avl::key_member<&Record::key>>;
    for (const avltest::Seed &seed : avltest::test_seeds(200, 20)) {
        SCOPED_TRACE(avltest::seed_trace(seed));
        std::mt19937_64 rng(seed.value);
        const std::vector<K> keys = spread_keys<K>(rng, 120);
        // Each key has a record and a twin with the same key, which is offered while the
        // record is in the set and must be refused.
        std::vector<Record> records(keys.size()), twins(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            records[i].key = twins[i].key = keys[i];
        }
        std::set<K> model;
        Set s;
        for (size_t step = 0; step < 4 * keys.size(); ++step) {
            const size_t i = rng() % records.size();
            Record &r = records[i];
            if (rng() % 3 != 0) {
                const bool present = model.count(r.key) == 1;
                const auto [at, inserted] = s.insert(present ? twins[i] : r);
                ASSERT_EQ(inserted, !present);
                ASSERT_EQ(&*at, &r);
                model.insert(r.key);
            } else {
                ASSERT_EQ(s.erase_key(r.key), model.erase(r.key) == 1 ? &r : nullptr);
            }
            ASSERT_EQ(s.check(model.size()).code, E_AVL_CHECK_OK);
            std::vector<K> in_order;
            for (const Record &each : s) {
                in_order.push_back(each.key);
            }
            ASSERT_EQ(in_order, std::vector<K>(model.begin(), model.end()));
        }
        s.clear();
    }
}

TYPED_TEST(IntegerKeyTest, MultisetInsertionPutsEveryRecordAfterTheRecordsEqualToIt)
{
    using K = TypeParam;
    using Record = IntegerRecord<K>;
    using Multiset =
        pomel_avl::multiset<Record, &Record::node, pomel_avl::key_member<&Record::key>>;
    for (const avltest::Seed &seed : avltest::test_seeds(200, 20)) {
        SCOPED_TRACE(avltest::seed_trace(seed));
        std::mt19937_64 rng(seed.value);
        const std::vector<K> keys = spread_keys<K>(rng, 24);
        std::vector<Record> records(200);
        std::vector<std::pair<K, int>> model; // (key, id), each after the equal keys before it
        Multiset s;
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].key = keys[rng() % keys.size()];
            records[i].id = static_cast<int>(i);
            s.insert(records[i]);
            const auto after_equals =
                std::upper_bound(model.begin(), model.end(), records[i].key,
                                 [](K key, const std::pair<K, int> &e) { return key < e.first; });
            model.emplace(after_equals, records[i].key, records[i].id);
            ASSERT_EQ(s.check(model.size()).code, E_AVL_CHECK_OK);
            std::vector<std::pair<K, int>> in_order;
            for (const Record &each : s) {
                in_order.emplace_back(each.key, each.id);
            }
            ASSERT_EQ(in_order, model);
        }
        s.clear();
    }
}
