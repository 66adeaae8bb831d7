// SPDX-License-Identifier: MIT
// The members with std::set's meanings: insert naming the record present, find-or-insert in one
// descent (insert_check/insert_commit), equal_range, count, erase of a range, size() with and
// without a kept count, and the branch-free three-way comparison for scalar keys.
#include "cxx_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>

using namespace avltest;

namespace
{

struct Records {
    std::vector<std::unique_ptr<Item>> items;
    Item &make(int key)
    {
        items.push_back(std::make_unique<Item>(key));
        return *items.back();
    }
    template <class Set> void fill(Set &s, const std::vector<int> &keys)
    {
        for (int k : keys) {
            EXPECT_TRUE(s.insert(make(k)).second);
        }
    }
};

int key_or_none(ItemSet::const_iterator it, const ItemSet &s)
{
    return it != s.end() ? it->key : -1;
}

} // namespace

TEST(CxxMembersTest, LookupsByKeyAnswerIteratorsAndCounts)
{
    ItemSet s;
    Records r;
    r.fill(s, {40, 10, 70, 20, 60, 30, 50});
    const ItemSet &cs = s;
    struct Case {
        int key;
        size_t count;
        int lower, upper; // -1: end()
    };
    const Case cases[] = {
        {5, 0, 10, 10},  {10, 1, 10, 20}, {35, 0, 40, 40},
        {40, 1, 40, 50}, {70, 1, 70, -1}, {75, 0, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        EXPECT_EQ(cs.count(c.key), c.count);
        EXPECT_EQ(cs.contains(c.key), c.count == 1);
        EXPECT_EQ(key_or_none(cs.find(c.key), cs), c.count == 1 ? c.key : -1);
        const auto [first, last] = cs.equal_range(c.key);
        EXPECT_EQ(key_or_none(first, cs), c.lower);
        EXPECT_EQ(key_or_none(last, cs), c.upper);
        EXPECT_EQ(std::distance(first, last), static_cast<long>(c.count));
        EXPECT_TRUE(first == cs.lower_bound(c.key) && last == cs.upper_bound(c.key));
    }
}

TEST(CxxMembersTest, FindOrInsertInOneDescent)
{
    struct Case {
        const char *name;
        std::vector<int> keys;
        int key;
        bool present;
    };
    const Case cases[] = {
        {"empty set", {}, 5, false},
        {"left of the root", {5}, 3, false},
        {"right of the root, taking its thread", {5}, 8, false},
        {"a rotation follows", {1, 2}, 3, false},
        {"a double rotation follows", {5, 2, 8, 1, 4}, 3, false},
        {"deep in a larger tree", {50, 20, 80, 10, 30, 60, 90, 5, 15, 25, 35}, 27, false},
        {"present at the root", {5, 2, 8}, 5, true},
        {"present at a leaf", {5, 2, 8}, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ItemSet checked;
        ItemSet plain; // the same keys through insert, for the shape to match
        Records r;
        r.fill(checked, c.keys);
        r.fill(plain, c.keys);
        ItemSet::insert_commit_data data;
        const auto [it, absent] = checked.insert_check(c.key, data);
        EXPECT_EQ(absent, !c.present);
        if (c.present) {
            ASSERT_TRUE(it != checked.end());
            EXPECT_EQ(it->key, c.key);
            continue;
        }
        EXPECT_TRUE(it == checked.end());
        Item &record = r.make(c.key);
        Item &twin = r.make(c.key);
        EXPECT_EQ(&*checked.insert_commit(record, data), &record);
        plain.insert(twin);
        EXPECT_EQ(shape(checked.root()), shape(plain.root()));
        EXPECT_TRUE(check_tree(checked.root(), static_cast<long>(c.keys.size() + 1)));
    }
}

TEST(CxxMembersTest, FindOrInsertMatchesStdSetOverRandomRuns)
{
    for (const avltest::Seed &seed : avltest::test_seeds(900, 20)) {
        SCOPED_TRACE(avltest::seed_trace(seed));
        std::mt19937 rng(seed.value);
        CountedItemSet s;
        std::set<int> model;
        Records r;
        for (int step = 0; step < 400; ++step) {
            const int key = static_cast<int>(rng() % 300);
            CountedItemSet::insert_commit_data data;
            const auto [it, absent] = s.insert_check(key, data);
            ASSERT_EQ(absent, model.count(key) == 0);
            if (absent) {
                ASSERT_EQ(s.insert_commit(r.make(key), data)->key, key);
                model.insert(key);
            } else {
                ASSERT_EQ(it->key, key);
                if (rng() % 2 == 0) {
                    ASSERT_TRUE(s.erase(it) == s.upper_bound(key));
                    model.erase(key);
                }
            }
            ASSERT_EQ(s.size(), model.size());
            ASSERT_TRUE(check_tree(s.root(), static_cast<long>(model.size())));
        }
        ASSERT_EQ(keys_of(s), std::vector<int>(model.begin(), model.end()));
    }
}

TEST(CxxMembersTest, InsertNamesTheRecordPresent)
{
    ItemSet s;
    Records r;
    r.fill(s, {2, 1, 3});
    Item &twin = r.make(3);
    const auto [it, inserted] = s.insert(twin);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->key, 3);
    EXPECT_NE(&*it, &twin);
    EXPECT_TRUE(check_tree(s.root(), 3));
}

TEST(CxxMembersTest, EraseOfARangeTakesExactlyThoseRecords)
{
    struct Case {
        const char *name;
        int first, last; // keys; 0: end()
        std::vector<int> left;
    };
    const Case cases[] = {
        {"empty range", 3, 3, {1, 2, 3, 4, 5, 6, 7}},
        {"a prefix", 1, 4, {4, 5, 6, 7}},
        {"the middle", 3, 6, {1, 2, 6, 7}},
        {"a suffix", 5, 0, {1, 2, 3, 4}},
        {"everything", 1, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountedItemSet s;
        Records r;
        r.fill(s, {4, 2, 6, 1, 3, 5, 7});
        const auto last = c.last == 0 ? s.end() : s.find(c.last);
        const auto after = s.erase(s.find(c.first), last);
        EXPECT_TRUE(after == last);
        EXPECT_EQ(keys_of(s), c.left);
        EXPECT_EQ(s.size(), c.left.size());
        EXPECT_TRUE(check_tree(s.root(), static_cast<long>(c.left.size())));
        // Erased one by one, records are detached; the whole set goes as clear() does.
        for (const auto &item : r.items) {
            const bool kept = std::count(c.left.begin(), c.left.end(), item->key) == 1;
            if (!kept && !c.left.empty()) {
                EXPECT_EQ(fields_of(&item->node), (Fields{0, 0, 2, 0})) << item->key;
            }
        }
    }
}

TEST(CxxMembersTest, SizeCountsOrIsKept)
{
    static_assert(!ItemSet::constant_time_size && CountedItemSet::constant_time_size);
    static_assert(sizeof(CountedItemSet) == sizeof(ItemSet) + sizeof(std::size_t));
    ItemSet counted_by_walk;
    CountedItemSet kept;
    Records r;
    std::vector<Item *> a;
    std::vector<Item *> b;
    for (int k = 0; k < 50; ++k) {
        a.push_back(&r.make(k));
        b.push_back(&r.make(k));
    }
    for (int k = 0; k < 50; k += 2) {
        counted_by_walk.insert(*a[static_cast<size_t>(k)]);
        kept.insert(*b[static_cast<size_t>(k)]);
    }
    kept.insert(*b[0]); // refused: not counted
    kept.erase_key(7);  // absent: not counted
    EXPECT_EQ(counted_by_walk.size(), 25u);
    EXPECT_EQ(kept.size(), 25u);
    kept.erase_key(10);
    kept.erase(*b[12]);
    kept.erase(kept.begin());
    EXPECT_EQ(kept.size(), 22u);
    CountedItemSet moved(std::move(kept));
    EXPECT_EQ(moved.size(), 22u);
    EXPECT_EQ(kept.size(), 0u); // NOLINT(bugprone-use-after-move): a moved-from set is empty
    CountedItemSet adopted(counted_by_walk.root());
    EXPECT_EQ(adopted.size(), 25u);
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
}

namespace
{

thread_local int g_calls = 0;
struct CountingIntLess {
    bool operator()(int a, int b) const
    {
        ++g_calls;
        return a < b;
    }
};
struct CountingStringLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        ++g_calls;
        return a < b;
    }
};
struct Named {
    std::string name;
    e_avl_node node{};
};

} // namespace

TEST(CxxMembersTest, SearchesCompareScalarKeysBothWaysEverythingElseShortCircuits)
{
    // A search with scalar keys makes both comparisons at every level, branch-free; with strings
    // the second only when the first says "not less". The trees are 2(1,3) and b(a,c).
    using IntSet =
        pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>, CountingIntLess>;
    using StringSet = pomel_avl::set<Named, &Named::node, pomel_avl::key_member<&Named::name>,
                                     CountingStringLess>;
    IntSet ints;
    Records r;
    r.fill(ints, {2, 1, 3});
    g_calls = 0;
    EXPECT_EQ(ints.find(1)->key, 1);
    EXPECT_EQ(g_calls, 4);
    StringSet strings;
    Named b{"b"};
    Named a{"a"};
    Named c{"c"};
    strings.insert(b);
    strings.insert(a);
    strings.insert(c);
    g_calls = 0;
    EXPECT_EQ(strings.find(std::string("c"))->name, "c"); // b: less, 1 call; c: equal, 2 calls
    EXPECT_EQ(g_calls, 3);
    g_calls = 0;
    EXPECT_EQ(ints.find(3)->key, 3); // 2 calls at 2 although the first said "less"
    EXPECT_EQ(g_calls, 4);
    // The mutating descents branch on the answer anyway: they short-circuit even for scalars.
    Item &zero = r.make(0);
    g_calls = 0;
    // 3, the last record, kept from its insertion: not after it; then 2: less, 1: less.
    EXPECT_TRUE(ints.insert(zero).second);
    EXPECT_EQ(g_calls, 3);
    g_calls = 0;
    EXPECT_EQ(ints.erase_key(0), &zero); // 2: less, 1: less, 0: not less, not greater
    EXPECT_EQ(g_calls, 4);
    // A refused insertion names the record present from its own descent, with no second one:
    // 2: not less, greater; 3: not less, not greater.
    Item &three = *ints.find(3);
    Item &another_three = r.make(3);
    g_calls = 0;
    const auto [present, inserted] = ints.insert(another_three);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(&*present, &three);
    EXPECT_EQ(g_calls, 4);
    // Find-or-insert: the check compares as insertion does (2: greater; 3: greater), the commit
    // not at all.
    Item &four = r.make(4);
    IntSet::insert_commit_data where;
    g_calls = 0;
    ASSERT_TRUE(ints.insert_check(4, where).second);
    EXPECT_EQ(g_calls, 4);
    g_calls = 0;
    EXPECT_EQ(&*ints.insert_commit(four, where), &four);
    EXPECT_EQ(g_calls, 0);
}
