// SPDX-License-Identifier: MIT
// Bidirectional iteration: --end() is the last record, -- is a keyed descent with one comparison
// per level, reverse iterators stand on their records, and in C++20 the set models the range
// concepts (sized only when it keeps a count).
#include "cxx_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#if __cplusplus >= 202002L
#include <ranges>
#endif

using namespace avltest;

namespace
{

// Pins the iterator types at compile time, then walks real trees and compares what comes out with
// a sorted copy of the keys or with a std::set fed the same operations. The tests own the items on
// the heap and the sets link them through the node member, so an item has to stay alive while its
// set is being used. Tests of cost order their sets with a comparator that bumps a shared
// per-thread counter, which has to be zeroed just before the step being measured, since insertions
// count too.
static_assert(std::is_same_v<std::iterator_traits<ItemSet::reverse_iterator>::iterator_category,
                             std::bidirectional_iterator_tag>);
static_assert(std::is_same_v<ItemSet::const_reverse_iterator::reference, const Item &>);
static_assert(std::is_convertible_v<ItemSet::reverse_iterator, ItemSet::const_reverse_iterator>);
// ++ calls no user code; -- compares, so it may throw.
static_assert(noexcept(++std::declval<ItemSet::iterator &>()) &&
              !noexcept(--std::declval<ItemSet::iterator &>()));

#if __cplusplus >= 202002L
static_assert(std::bidirectional_iterator<ItemSet::iterator>);
static_assert(std::bidirectional_iterator<ItemSet::const_iterator>);
static_assert(std::bidirectional_iterator<ItemSet::reverse_iterator>);
static_assert(std::ranges::bidirectional_range<ItemSet>);
static_assert(std::ranges::bidirectional_range<const ItemSet>);
// begin() and end() share one type, which the classic algorithms taking an iterator pair need.
static_assert(std::ranges::common_range<ItemSet>);
static_assert(!std::ranges::random_access_range<ItemSet>);
// size() counts in O(n) without the option: not a sized range. With it, sized.
static_assert(!std::ranges::sized_range<ItemSet>);
static_assert(std::ranges::sized_range<CountedItemSet>);
static_assert(std::ranges::sized_range<const CountedItemSet>);
#endif

// Counts the comparisons of a set over Item.
thread_local int g_less_calls = 0;
// The count lives outside the comparator because operator() is const and the set is given only the
// type, so a test has no object of its own to read it from.
struct CountingLess {
    bool operator()(int a, int b) const
    {
        ++g_less_calls;
        return a < b;
    }
};
using CountingSet =
    pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>, CountingLess>;

// Owns the items while a set links them. Each sits behind a unique_ptr, so its address stays the
// same when the vector grows and moves its elements.
struct Records {
    std::vector<std::unique_ptr<Item>> items;
    template <class Set> void fill(Set &s, const std::vector<int> &keys)
    {
        for (int k : keys) {
            items.push_back(std::make_unique<Item>(k));
            // The insertion happens inside the expectation and is evaluated once. Keys must be
            // distinct and absent from the set, or the expectation fails. It reads .second, so
            // this helper suits sets and not multisets, whose insert returns a plain iterator.
            EXPECT_TRUE(s.insert(*items.back()).second);
        }
    }
};

} // namespace

TEST(CxxIteratorTest, BackwardsMirrorsForwardsWhateverTheShape)
{
    struct Case {
        const char *name;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"one record", {7}},
        {"two, root first", {1, 2}},
        {"two, root last", {2, 1}},
        {"ascending inserts", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"descending inserts", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"mixed", {50, 20, 80, 10, 30, 60, 90, 5, 15, 25, 35, 55}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ItemSet s;
        Records r;
        r.fill(s, c.keys);
        std::vector<int> sorted(c.keys);
        std::sort(sorted.begin(), sorted.end());
        const std::vector<int> reversed(sorted.rbegin(), sorted.rend());

        EXPECT_EQ(std::prev(s.end())->key, sorted.back());
        std::vector<int> by_decrement;
        // The decrement sits in the body, before the dereference, because the walk starts at
        // end(), which has no record. For {2, 1} it reads 2, then 1, and stops as the iterator
        // equals begin().
        for (auto it = s.end(); it != s.begin();) {
            by_decrement.push_back((--it)->key);
        }
        EXPECT_EQ(by_decrement, reversed);
        std::vector<int> by_reverse;
        for (auto it = s.crbegin(); it != s.crend(); ++it) {
            by_reverse.push_back(it->key);
        }
        EXPECT_EQ(by_reverse, reversed);
        EXPECT_EQ(std::vector<int>(reversed), [&] {
            std::vector<int> v;
            std::for_each(std::make_reverse_iterator(s.end()),
                          std::make_reverse_iterator(s.begin()),
                          [&](const Item &i) { record_call(v, i.key); });
            return v;
        }());
        // Postfix forms, and -- from rend() back to the first record.
        auto it = s.end();
        EXPECT_TRUE(it-- == s.end());
        EXPECT_EQ(it->key, sorted.back());
        auto rit = s.rend();
        --rit;
        EXPECT_EQ(rit->key, sorted.front());
        // base() lies one place after the record a reverse iterator names. With the single key 7,
        // rit names 7 and its base is end(), which is also next(begin()).
        EXPECT_TRUE(rit.base() == std::next(s.begin()));
        EXPECT_TRUE(s.rend().base() == s.begin());
        EXPECT_TRUE(s.rbegin().base() == s.end());
        // A reverse iterator built from a forward one names the record before it.
        EXPECT_TRUE(ItemSet::reverse_iterator(s.end()) == s.rbegin());
        EXPECT_TRUE(ItemSet::reverse_iterator(s.begin()) == s.rend());
        EXPECT_TRUE(check_tree(s.root(), static_cast<long>(c.keys.size())));
    }
}

TEST(CxxIteratorTest, StepBackComparesNothingIntoALeftSubtreeAtMostOnePerLevelElse)
{
    CountingSet s;
    Records r;
    std::vector<int> keys;
    for (int k = 1; k <= 100; ++k) {
        // 101 is prime, so k * 7 % 101 takes each value from 1 to 100 once, in scattered order: 7,
        // 14, ... 98, then 105 % 101 = 4. The set therefore refuses none of them.
        keys.push_back(k * 7 % 101);
    }
    r.fill(s, keys);
    // The height is the limit for a step that has to descend from the root, at one comparison per
    // level.
    const int h = height(s.root());
    g_less_calls = 0;
    int steps = 0;
    for (auto it = s.begin(); it != s.end(); ++it) {
        ++steps;
    }
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(g_less_calls, 0);
    int into_left_subtrees = 0;
    for (auto it = s.end(); it != s.begin();) {
        // Must be read before the decrement moves the iterator. The end() test comes first so that
        // the node is not read where there is no record.
        const bool has_left = it != s.end() && it->node.left != nullptr;
        g_less_calls = 0;
        --it;
        if (has_left) {
            ++into_left_subtrees;
            EXPECT_EQ(g_less_calls, 0) << "into the left subtree, at " << it->key;
        } else {
            // Only the first step, from end(), lands on the last record, and it must cost nothing.
            // Other steps from a record without a left child may cost up to the height.
            EXPECT_LE(g_less_calls, it == std::prev(s.end()) ? 0 : h) << "at " << it->key;
        }
    }
    // Keeps the zero-comparison check above from passing merely because few steps went through it.
    EXPECT_GT(into_left_subtrees, 30);
    // The last record by --end() is found without a comparison.
    g_less_calls = 0;
    EXPECT_EQ(std::prev(s.end())->key, 100);
    EXPECT_EQ(g_less_calls, 0);
}

// A step back from the first record reaches end(): a client asks for a record's predecessor
// without comparing the iterator with begin() first. In a multiset the first record's
// equivalents follow it.
template <class Set> void expect_step_back_from_first_ends(const std::vector<int> &keys)
{
    // Filled by hand and not through Records, because insert returns a pair for a set but an
    // iterator for a multiset; here the result is ignored.
    std::vector<std::unique_ptr<Item>> items;
    Set s;
    for (const int key : keys) {
        items.push_back(std::make_unique<Item>(key));
        s.insert(*items.back());
    }
    auto it = s.begin();
    --it;
    EXPECT_TRUE(it == s.end()) << keys.size() << " records";
    // and from end() back to the last again
    --it;
    // max_element is dereferenced, so keys must not be empty. For {1, 3, 1, 1, 2} the record
    // reached is 3.
    EXPECT_EQ(it->key, *std::max_element(keys.begin(), keys.end()));
}

TEST(CxxIteratorTest, StepBackFromTheFirstRecordReachesEnd)
{
    std::vector<int> many(100);
    std::iota(many.begin(), many.end(), 0);
    // The fixed seed repeats the same order on each run with a given standard library.
    std::shuffle(many.begin(), many.end(), std::mt19937(3));
    for (const std::vector<int> &keys : {std::vector<int>{7}, std::vector<int>{2, 1}, many}) {
        expect_step_back_from_first_ends<ItemSet>(keys);
    }
    // Both lists have several records equal to the smallest key, so a descent by key alone meets
    // equivalents of the first record that must not be taken for its predecessor.
    for (const std::vector<int> &keys :
         {std::vector<int>{5, 5, 5}, std::vector<int>{1, 3, 1, 1, 2}}) {
        expect_step_back_from_first_ends<ItemMultiset>(keys);
    }
}

TEST(CxxIteratorTest, BackwardsAndRangeErasureMatchStdSetOverRandomRuns)
{
    for (const Seed &seed : test_seeds(1300, 20)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        ItemSet s;
        std::vector<std::unique_ptr<Item>> items;
        std::set<int> model;
        for (int step = 0; step < 300; ++step) {
            const int key = static_cast<int>(rng() % 200);
            switch (rng() % 4) {
            case 0:
            case 1:
                // The model decides first, so an item is created only for an absent key and the
                // set must then accept it.
                if (model.insert(key).second) {
                    items.push_back(std::make_unique<Item>(key));
                    ASSERT_TRUE(s.insert(*items.back()).second);
                }
                break;
            case 2:
                // Both erasures run once inside the assertion. A null result from the set has to
                // coincide with the model removing nothing.
                ASSERT_EQ(s.erase_key(key) != nullptr, model.erase(key) == 1);
                break;
            default: {
                // The width is 0 to 19, so the bounds are never reversed and an empty range occurs
                // too. Key 198 with width 10 gives 208, above the largest key of 199, so the range
                // runs to end().
                const int end_key = key + static_cast<int>(rng() % 20);
                const auto after = s.erase(s.lower_bound(key), s.lower_bound(end_key));
                model.erase(model.lower_bound(key), model.lower_bound(end_key));
                // Nothing in [key, end_key) is left in the model, so its lower bound for key is
                // the first survivor after the gap, which is what the set's erase must return.
                const auto model_after = model.lower_bound(key);
                // Agreement on end() is settled before either iterator is dereferenced.
                ASSERT_EQ(after == s.end(), model_after == model.end());
                if (after != s.end()) {
                    ASSERT_EQ(after->key, *model_after);
                }
            }
            }
            std::vector<int> backwards;
            for (auto it = s.end(); it != s.begin();) {
                backwards.push_back((--it)->key);
            }
            ASSERT_EQ(backwards, std::vector<int>(model.rbegin(), model.rend())) << "step " << step;
            std::vector<int> reversed;
            for (auto it = s.rbegin(); it != s.rend(); ++it) {
                reversed.push_back(it->key);
            }
            ASSERT_EQ(reversed, backwards);
        }
        ASSERT_TRUE(check_tree(s.root(), static_cast<long>(model.size())));
    }
}

TEST(CxxIteratorTest, StandardAlgorithmsRunBothWays)
{
    ItemSet s;
    Records r;
    r.fill(s, {8, 3, 10, 1, 6, 14, 4, 7, 13});
    // The reverse search stops at the first match it meets, so it yields the largest even key.
    auto last_even =
        std::find_if(s.rbegin(), s.rend(), [](const Item &i) { return i.key % 2 == 0; });
    ASSERT_TRUE(last_even != s.rend());
    EXPECT_EQ(last_even->key, 14);
    std::vector<int> tail;
    // In order the keys are 1, 3, 4, 6, 7, 8, 10, 13, 14; three steps back from end() stand on 10.
    std::transform(std::prev(s.end(), 3), s.end(), std::back_inserter(tail),
                   [](const Item &i) { return i.key; });
    EXPECT_EQ(tail, (std::vector<int>{10, 13, 14}));
    // The upper bound of 10 stands on 13, so the distance counts 4, 6, 7, 8 and 10.
    EXPECT_EQ(std::distance(s.lower_bound(4), s.upper_bound(10)), 5);
#if __cplusplus >= 202002L
    // clang before 15 cannot compile libstdc++'s view adaptors at all (whatever the range); the
    // concepts above hold for it all the same.
#if !defined(__clang__) || __clang_major__ >= 15
    std::vector<int> evens;
    // views::reverse needs a bidirectional range beneath it, and the filter passes that property
    // on from the set.
    for (const Item &i : s | std::views::filter([](const Item &i) { return i.key % 2 == 0; }) |
                             std::views::reverse) {
        evens.push_back(i.key);
    }
    EXPECT_EQ(evens, (std::vector<int>{14, 10, 8, 6, 4}));
#endif
    EXPECT_EQ(std::ranges::distance(s), 9);
    // The projection makes the algorithm compare the int keys, so Item needs no ordering of its
    // own.
    EXPECT_EQ(std::ranges::max_element(s, {}, &Item::key)->key, 14);
    CountedItemSet counted;
    Records rc;
    rc.fill(counted, {3, 1, 2});
    // Compiles only for a sized range, so it takes the set that keeps a count.
    EXPECT_EQ(std::ranges::size(counted), 3u);
#endif
}
