// SPDX-License-Identifier: MIT
// The set's algebra members through pomel_avl::par against the same members without a policy:
// twin sets of twin records (the same keys inserted in the same order, so the same shapes), the
// member without a policy on one, the member with the policy on the other inside a task arena,
// then every record's links (as record numbers), thread state and balance compared, the checker
// and the kept counts. A comparison that throws in a task leaves both sets valid with every
// record in exactly one of them; the safe-link checks run before any task.
#include "../algebra/algebra_support.h"
#include "cxx_support.h"
#include "death_support.h"
#include "pomel_avl/parallel.hpp"

#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

using namespace avltest;

namespace
{

// Records of keys ka (the set a) then kb (the set b), in one array, so that a record's number is
// its index; inserted in the order given.
template <class Set> struct Twin {
    std::vector<Item> items;
    Set a;
    Set b;

    Twin(const std::vector<int> &ka, const std::vector<int> &kb) : items(ka.size() + kb.size())
    {
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].key = i < ka.size() ? ka[i] : kb[i - ka.size()];
            (i < ka.size() ? a : b).insert(items[i]);
        }
    }
    long number(const e_avl_node *node) const
    {
        return node == nullptr ? -1 : static_cast<long>(item_of(node) - items.data());
    }
};

template <class Set> testing::AssertionResult same_records(const Twin<Set> &s, const Twin<Set> &p)
{
    for (size_t i = 0; i < s.items.size(); ++i) {
        const e_avl_node &x = s.items[i].node;
        const e_avl_node &y = p.items[i].node;
        if (s.number(x.left) != p.number(y.left) || s.number(x.right) != p.number(y.right) ||
            x.right_thread != y.right_thread || x.balance != y.balance) {
            return testing::AssertionFailure() << "record " << i << " (key " << s.items[i].key
                                               << ") differs between the two runs";
        }
    }
    if (s.number(s.a.root()) != p.number(p.a.root()) ||
        s.number(s.b.root()) != p.number(p.b.root())) {
        return testing::AssertionFailure() << "the roots differ";
    }
    for (const Set *set : {&p.a, &p.b}) {
        const e_avl_check_result r = set->check(set->size());
        if (r.code != E_AVL_CHECK_OK) {
            return testing::AssertionFailure() << "checker: " << r.message;
        }
    }
    if (s.a.size() != p.a.size() || s.b.size() != p.b.size()) {
        return testing::AssertionFailure() << "the sizes differ";
    }
    return testing::AssertionSuccess();
}

// (size of a, size of b, key range): both ways round, from equal sizes to 1:1000.
struct Sizes {
    size_t na;
    size_t nb;
    int range;
};
const Sizes kSizes[] = {{0, 500, 1000},     {500, 0, 1000},     {3000, 3000, 6000},
                        {3000, 3000, 1000}, {20000, 20, 40000}, {20, 20000, 40000}};
const pomel_avl::parallel_policy kPolicies[] = {pomel_avl::par, pomel_avl::parallel_policy{0},
                                                pomel_avl::parallel_policy{3}};

template <class Set> class PolicyMemberTest : public testing::Test
{
};
using Sets = testing::Types<ItemSet, CountedItemSet, ItemMultiset, CountedItemMultiset>;
// The type's name in the test's: gtest's default is a number, which clang warns of as an empty
// variadic argument.
struct Names {
    template <class Set> static std::string GetName(int)
    {
        return std::string(Set::unique_keys ? "Set" : "Multiset") +
               (Set::constant_time_size ? "Counted" : "");
    }
};
TYPED_TEST_SUITE(PolicyMemberTest, Sets, Names);

// Runs member without a policy on one twin and with each policy on another, on 4 threads.
template <class Set, class Sequential, class Parallel>
void each_case(Sequential sequential, Parallel parallel)
{
    tbb::task_arena arena(4);
    std::mt19937 rng(20261226);
    for (const Sizes &sizes : kSizes) {
        const std::vector<int> ka = random_keys(rng, sizes.na, sizes.range);
        const std::vector<int> kb = random_keys(rng, sizes.nb, sizes.range);
        for (const pomel_avl::parallel_policy &policy : kPolicies) {
            SCOPED_TRACE("sizes " + std::to_string(sizes.na) + ", " + std::to_string(sizes.nb) +
                         ", grain " + std::to_string(policy.grain_height));
            Twin<Set> s(ka, kb);
            Twin<Set> p(ka, kb);
            sequential(s);
            arena.execute([&] { parallel(p, policy); });
            ASSERT_TRUE(same_records(s, p));
        }
    }
}

TYPED_TEST(PolicyMemberTest, MergeLeavesTheTreesOfTheMergeWithoutAPolicy)
{
    each_case<TypeParam>([](Twin<TypeParam> &t) { t.a.merge(t.b); },
                         [](Twin<TypeParam> &t, const pomel_avl::parallel_policy &policy) {
                             t.a.merge(policy, t.b);
                         });
}

TYPED_TEST(PolicyMemberTest, AssignSortedBuildsTheTreeOfAssignSorted)
{
    // The records of b, sorted, replace a's (each set's records are the twin's own).
    auto sorted_b = [](Twin<TypeParam> &t) {
        std::vector<std::reference_wrapper<Item>> records(t.b.begin(), t.b.end());
        t.b.clear();
        return records;
    };
    each_case<TypeParam>(
        [&](Twin<TypeParam> &t) {
            const auto range = sorted_b(t);
            t.a.assign_sorted(range.begin(), range.end());
        },
        [&](Twin<TypeParam> &t, const pomel_avl::parallel_policy &policy) {
            const auto range = sorted_b(t);
            t.a.assign_sorted(policy, range.begin(), range.end());
        });
}

template <class Set> class PolicyFilterTest : public testing::Test
{
};
using UniqueSets = testing::Types<ItemSet, CountedItemSet>;
TYPED_TEST_SUITE(PolicyFilterTest, UniqueSets, Names);

TYPED_TEST(PolicyFilterTest, IntersectionAndDifferenceHandOverWhatTheSequentialOnesHandOver)
{
    for (const bool common : {true, false}) {
        SCOPED_TRACE(common ? "intersect_with" : "subtract");
        std::vector<int> handed_sequential;
        std::vector<int> handed_parallel;
        std::mutex lock;
        each_case<TypeParam>(
            [&](Twin<TypeParam> &t) {
                auto take = [&](Item &item) { handed_sequential.push_back(item.key); };
                common ? t.a.intersect_with(t.b, take) : t.a.subtract(t.b, take);
            },
            [&](Twin<TypeParam> &t, const pomel_avl::parallel_policy &policy) {
                auto take = [&](Item &item) {
                    EXPECT_FALSE(item.node.left != nullptr || item.node.right != nullptr);
                    std::lock_guard<std::mutex> hold(lock);
                    handed_parallel.push_back(item.key);
                };
                common ? t.a.intersect_with(policy, t.b, take) : t.a.subtract(policy, t.b, take);
            });
        // The parallel runs hand over what their sequential twins did, in some order.
        std::sort(handed_sequential.begin(), handed_sequential.end());
        std::sort(handed_parallel.begin(), handed_parallel.end());
        EXPECT_FALSE(handed_sequential.empty());
        EXPECT_EQ(handed_sequential, handed_parallel);
    }
}

TYPED_TEST(PolicyFilterTest, InsertBatchLinksWhatInsertBatchLinks)
{
    // The batch's records lie in the array in range order, so of a key repeated in the batch
    // the first in the range (insert_batch's choice) is also the lowest address (the policy's).
    tbb::task_arena arena(4);
    std::mt19937 rng(7);
    for (const Sizes &sizes : kSizes) {
        const std::vector<int> kb = random_keys(rng, sizes.nb, sizes.range);
        const std::vector<int> ka = random_keys(rng, sizes.na, sizes.range);
        for (const pomel_avl::parallel_policy &policy : kPolicies) {
            Twin<TypeParam> s(ka, {});
            Twin<TypeParam> p(ka, {});
            std::vector<Item> batch_s(kb.size());
            std::vector<Item> batch_p(kb.size());
            for (size_t i = 0; i < kb.size(); ++i) {
                batch_s[i].key = batch_p[i].key = kb[i];
            }
            std::vector<std::reference_wrapper<Item>> range_s(batch_s.begin(), batch_s.end());
            std::vector<std::reference_wrapper<Item>> range_p(batch_p.begin(), batch_p.end());
            const size_t linked_s = s.a.insert_batch(range_s.begin(), range_s.end());
            size_t linked_p = 0;
            arena.execute(
                [&] { linked_p = p.a.insert_batch(policy, range_p.begin(), range_p.end()); });
            EXPECT_EQ(linked_s, linked_p);
            ASSERT_EQ(s.a.check(s.a.size()).code, E_AVL_CHECK_OK);
            ASSERT_EQ(p.a.check(p.a.size()).code, E_AVL_CHECK_OK);
            EXPECT_EQ(s.a.size(), p.a.size());
            EXPECT_EQ(keys_of(s.a), keys_of(p.a));
            for (size_t i = 0; i < kb.size(); ++i) {
                // A record refused by one is refused by the other, and left detached.
                EXPECT_EQ(s.a.find(kb[i]) != s.a.end() && &*s.a.find(kb[i]) == &batch_s[i],
                          p.a.find(kb[i]) != p.a.end() && &*p.a.find(kb[i]) == &batch_p[i]);
            }
        }
    }
}

// A comparison that throws at its n-th call, counted across threads.
std::atomic<long> calls_left{-1};
struct Fragile {
    int key = 0;
    e_avl_node node{};
    explicit Fragile(int k = 0) : key(k) {}
};
struct throwing_less {
    bool operator()(int a, int b) const
    {
        if (calls_left.fetch_sub(1) == 0) {
            throw std::runtime_error("comparison");
        }
        return a < b;
    }
};
using FragileSet = pomel_avl::set<Fragile, &Fragile::node, pomel_avl::key_member<&Fragile::key>,
                                  throwing_less, pomel_avl::constant_time_size<true>>;

TEST(PolicyMemberThrowTest, AThrowInAnyTaskLeavesEveryRecordInExactlyOneValidSet)
{
    tbb::task_arena arena(4);
    const size_t n = 4000;
    for (long at : {0L, 1L, 50L, 500L, 2000L}) {
        SCOPED_TRACE("throw at call " + std::to_string(at));
        std::vector<Fragile> records(2 * n);
        FragileSet a;
        FragileSet b;
        calls_left = -1;
        for (size_t i = 0; i < 2 * n; ++i) {
            records[i].key = static_cast<int>((i * 7919) % (3 * n / 2));
            (i < n ? a : b).insert(records[i]);
        }
        const size_t total = a.size() + b.size();
        calls_left = at;
        bool threw = false;
        arena.execute([&] {
            try {
                a.merge(pomel_avl::parallel_policy{0}, b);
            } catch (const std::runtime_error &) {
                threw = true;
            }
        });
        calls_left = -1;
        EXPECT_TRUE(threw);
        ASSERT_EQ(a.check(a.size()).code, E_AVL_CHECK_OK);
        ASSERT_EQ(b.check(b.size()).code, E_AVL_CHECK_OK);
        size_t in_a = 0;
        size_t in_b = 0;
        for (Fragile &record : records) {
            const bool found_a = a.find(record.key) != a.end() && &*a.find(record.key) == &record;
            const bool found_b = b.find(record.key) != b.end() && &*b.find(record.key) == &record;
            EXPECT_FALSE(found_a && found_b);
            in_a += found_a;
            in_b += found_b;
        }
        EXPECT_EQ(in_a, a.size());
        EXPECT_EQ(in_b, b.size());
        EXPECT_EQ(in_a + in_b, total);
        a.clear();
        b.clear();
    }
}

TEST(PolicyMemberDeathTest, TheSafeLinkChecksRunBeforeAnyTask)
{
    use_threadsafe_death_tests();
    std::vector<SafeItem> items(100);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].key = static_cast<int>(i);
    }
    std::vector<std::reference_wrapper<SafeItem>> range(items.begin(), items.end());
    std::swap(range[10], range[11]);
    EXPECT_DEATH(
        {
            SafeSet s;
            s.assign_sorted(pomel_avl::par, range.begin(), range.end());
        },
        "assign_sorted of a range out of order");
    std::swap(range[10], range[11]);
    range[20] = range[30];
    EXPECT_DEATH(
        {
            SafeSet s;
            s.insert_batch(pomel_avl::par, range.begin(), range.end());
        },
        "inserting a record whose hook is already linked");
}

} // namespace
