// SPDX-License-Identifier: MIT
// The set algebra of the C++ set and multiset (split_lower, split_upper, extract, splice, the
// join-based merge, intersect_with, subtract, assign_sorted, append_sorted, insert_batch) against
// the std algorithms on sorted vectors of the same records: std::set_union, std::merge,
// std::set_intersection, std::set_difference and std::partition_point, over size ratios from 1:1
// to 1:10^4 (and one at 1:10^6), record for record, with the checker, the structure check and a
// thread walk after every operation. Then comparisons that throw at every call of each operation,
// which must leave every record in exactly one valid set (or handed to the disposer), and the
// misuses that stop the process.
#include "cxx_support.h"
#include "death_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

using namespace avltest;

namespace
{

using Records = std::vector<Item *>;

bool key_less(const Item *a, const Item *b) { return a->key < b->key; }

// The records of a tree by threads from its first node, at most limit of them (a cycle of
// threads then shows as a list that matches none expected).
Records thread_walk(e_avl_node *root, size_t limit)
{
    Records out;
    for (e_avl_node *node = pomel_avl::internal::e_avl_get_first(root);
         node != nullptr && out.size() < limit; node = pomel_avl::internal::e_avl_step(node)) {
        out.push_back(item_of(node));
    }
    return out;
}

// The set holds exactly these records in this order: the checker under the set's order (with
// the count), the structure check (canaries, threads, balances), the thread walk, and size().
template <class Set> testing::AssertionResult holds(const Set &s, const Records &expected)
{
    const e_avl_check_result r = s.check(expected.size());
    if (r.code != E_AVL_CHECK_OK) {
        return testing::AssertionFailure() << "checker: " << r.message;
    }
    testing::AssertionResult structure =
        check_structure(s.root(), static_cast<long>(expected.size()));
    if (!structure) {
        return structure;
    }
    const Records walked = thread_walk(s.root(), expected.size() + 1);
    if (walked != expected) {
        size_t i = 0;
        while (i < walked.size() && i < expected.size() && walked[i] == expected[i]) {
            ++i;
        }
        return testing::AssertionFailure()
               << "records differ at index " << i << " of " << expected.size() << " (walked "
               << walked.size() << ")";
    }
    if (s.size() != expected.size()) {
        return testing::AssertionFailure()
               << "size() " << s.size() << ", expected " << expected.size();
    }
    return testing::AssertionSuccess();
}

// Records that a set owns nothing of: allocated here, linked by the tests.
struct Arena {
    std::vector<std::unique_ptr<Item>> items;
    Item *make(int key)
    {
        items.push_back(std::make_unique<Item>(key));
        return items.back().get();
    }
};

// A sorted vector of records, as the set under test must hold them: keys from keys (a set keeps
// the first of equal keys; a multiset all, in their order there), linked into s by insert.
template <class Set> Records fill(Set &s, Arena &arena, const std::vector<int> &keys)
{
    Records model;
    for (int k : keys) {
        Item *item = arena.make(k);
        if constexpr (Set::unique_keys) {
            if (s.insert(*item).second) {
                model.push_back(item);
            }
        } else {
            s.insert(*item);
            model.push_back(item);
        }
    }
    std::stable_sort(model.begin(), model.end(), key_less);
    return model;
}

std::vector<int> random_keys(std::mt19937 &rng, size_t count, int range)
{
    std::uniform_int_distribution<int> key(0, range - 1);
    std::vector<int> keys(count);
    for (int &k : keys) {
        k = key(rng);
    }
    return keys;
}

template <class Set> class SetAlgebraTest : public testing::Test
{
};
using SetTypes = testing::Types<ItemSet, CountedItemSet, ItemMultiset, CountedItemMultiset>;
struct SetNames {
    template <class Set> static std::string GetName(int)
    {
        return std::string(Set::unique_keys ? "Set" : "Multiset") +
               (Set::constant_time_size ? "Counted" : "");
    }
};
TYPED_TEST_SUITE(SetAlgebraTest, SetTypes, SetNames);

// Sizes (n, m) of the two sets: every ratio from 1:1 to 1:10^4, either set the larger.
struct Sizes {
    size_t n;
    size_t m;
};
const Sizes kSizes[] = {{3000, 3000}, {6000, 2000}, {20000, 2000}, {20000, 200},
                        {20000, 20},  {20000, 2},   {2, 20000},    {200, 20000},
                        {0, 500},     {500, 0},     {1, 1}};

TYPED_TEST(SetAlgebraTest, AMergeOfASetWithItselfChangesNothing)
{
    using Set = TypeParam;
    std::mt19937 rng(21500);
    Arena arena;
    Set a;
    const Records ma = fill(a, arena, random_keys(rng, 40, Set::unique_keys ? 80 : 10));
    a.merge(a);
    ASSERT_TRUE(holds(a, ma));
    a.merge(std::move(a));
    ASSERT_TRUE(holds(a, ma));
}

TYPED_TEST(SetAlgebraTest, UnionIntersectionAndDifferenceMatchTheStdAlgorithms)
{
    using Set = TypeParam;
    for (const Seed &seed : test_seeds(21000, 3)) {
        for (const Sizes &sizes : kSizes) {
            SCOPED_TRACE(seed_trace(seed) + ", n " + std::to_string(sizes.n) + ", m " +
                         std::to_string(sizes.m));
            std::mt19937 rng(seed.value);
            // Keys from a range twice the larger size (a multiset: half of it), so that about
            // half the smaller set's keys are in the larger.
            const size_t larger = std::max(sizes.n, sizes.m);
            const int range = static_cast<int>(Set::unique_keys ? 2 * larger : larger / 2 + 1);
            Arena arena;
            Set a;
            Set b;
            Records ma = fill(a, arena, random_keys(rng, sizes.n, range));
            Records mb = fill(b, arena, random_keys(rng, sizes.m, range));
            ASSERT_TRUE(holds(a, ma));
            ASSERT_TRUE(holds(b, mb));

            // Union: a set keeps its own record of a shared key and leaves the other's in b; a
            // multiset takes everything, b's after a's among equal keys.
            Records merged;
            Records stayed;
            if constexpr (Set::unique_keys) {
                std::set_union(ma.begin(), ma.end(), mb.begin(), mb.end(),
                               std::back_inserter(merged), key_less);
                std::set_intersection(mb.begin(), mb.end(), ma.begin(), ma.end(),
                                      std::back_inserter(stayed), key_less);
            } else {
                std::merge(ma.begin(), ma.end(), mb.begin(), mb.end(), std::back_inserter(merged),
                           key_less);
            }
            a.merge(b);
            ASSERT_TRUE(holds(a, merged));
            ASSERT_TRUE(holds(b, stayed));

            {
                // Intersection and difference of the union with a fresh set of the same keys
                // as the old b, and of b itself: the records kept are a's. In a multiset the
                // std algorithms pair equivalent records: the first min(c, d) of the c records
                // of a key held d times are the common ones.
                Set c;
                Records mc = fill(c, arena, random_keys(rng, sizes.m, range));
                // x's records whose key mc holds, and the others.
                auto against_c = [&mc](const Records &x) {
                    std::pair<Records, Records> parts;
                    std::set_intersection(x.begin(), x.end(), mc.begin(), mc.end(),
                                          std::back_inserter(parts.first), key_less);
                    std::set_difference(x.begin(), x.end(), mc.begin(), mc.end(),
                                        std::back_inserter(parts.second), key_less);
                    return parts;
                };
                const auto [kept, gone] = against_c(merged);
                Set d;
                Records md = fill(d, arena, random_keys(rng, sizes.n, range));
                const auto [taken, left] = against_c(md);

                // The records handed over, as a multiset of records (a set's disposers run in
                // no fixed order).
                const auto as_bag = [](Records r) {
                    std::sort(r.begin(), r.end());
                    return r;
                };
                Records disposed;
                a.intersect_with(c, [&](Item &item) {
                    EXPECT_TRUE(pomel_avl::internal::e_avl_is_detached(&item.node));
                    disposed.push_back(&item);
                });
                ASSERT_TRUE(holds(a, kept));
                ASSERT_TRUE(holds(c, mc));
                EXPECT_EQ(as_bag(disposed), as_bag(gone));

                disposed.clear();
                d.subtract(c, [&](Item &item) {
                    EXPECT_TRUE(pomel_avl::internal::e_avl_is_detached(&item.node));
                    disposed.push_back(&item);
                });
                ASSERT_TRUE(holds(d, left));
                ASSERT_TRUE(holds(c, mc));
                EXPECT_EQ(as_bag(disposed), as_bag(taken));
            }
        }
    }
}

// A multiset's pairing at its edges, on both of its paths: keys past either end of the other
// set, runs longer on either side, a multiset against itself. Each case: this multiset's keys,
// other's, and the keys intersect_with and subtract leave (records named by their place in
// this multiset's keys, so that the test sees which of equal records stay).
TEST(MultisetAlgebraTest, EquivalentRecordsPairAsTheStdAlgorithmsPairThem)
{
    struct Case {
        std::vector<int> mine;
        std::vector<int> other;
        std::vector<size_t> kept_by_intersection; // places in mine
    };
    // mine has 15 records (height 4 or 5), so that an other of one record is much the smaller
    // and subtract erases one by one; the larger others take the list.
    const std::vector<int> mine = {1, 1, 2, 3, 3, 3, 5, 5, 6, 7, 7, 7, 7, 8, 9};
    const Case cases[] = {
        {mine, {20}, {}},
        {mine, {0}, {}},
        {mine, {3}, {3}},
        {mine, {3, 3, 3, 3, 7, 7, 20}, {3, 4, 5, 9, 10}},
        {mine, {0, 1, 1, 1, 4, 5, 9, 9, 9}, {0, 1, 6, 14}},
        {{2, 2}, {1, 2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {0, 1}},
        {{30}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.mine) + " against " +
                     testing::PrintToString(c.other));
        for (const bool intersect : {true, false}) {
            Arena arena;
            ItemMultiset a;
            ItemMultiset b;
            Records records;
            for (int k : c.mine) {
                records.push_back(arena.make(k));
                a.insert(*records.back());
            }
            const Records mb = fill(b, arena, c.other);
            Records kept;
            Records gone;
            for (size_t i = 0; i < records.size(); ++i) {
                const bool common =
                    std::find(c.kept_by_intersection.begin(), c.kept_by_intersection.end(), i) !=
                    c.kept_by_intersection.end();
                (common == intersect ? kept : gone).push_back(records[i]);
            }
            Records disposed;
            const auto dispose = [&](Item &item) { disposed.push_back(&item); };
            if (intersect) {
                a.intersect_with(b, dispose);
            } else {
                a.subtract(b, dispose);
            }
            EXPECT_TRUE(holds(a, kept)) << (intersect ? "intersect_with" : "subtract");
            EXPECT_TRUE(holds(b, mb));
            EXPECT_EQ(disposed, gone) << "handed over in order";
        }
    }
    // Against itself: intersect_with keeps everything, subtract hands everything over.
    Arena arena;
    ItemMultiset a;
    const Records ma = fill(a, arena, mine);
    a.intersect_with(a, [](Item &) { ADD_FAILURE() << "nothing to hand over"; });
    EXPECT_TRUE(holds(a, ma));
    Records disposed;
    a.subtract(a, [&](Item &item) { disposed.push_back(&item); });
    EXPECT_TRUE(holds(a, {}));
    EXPECT_EQ(disposed, ma);
}

TYPED_TEST(SetAlgebraTest, SplitsExtractsAndSplicesMatchPartitionPoint)
{
    using Set = TypeParam;
    for (const Seed &seed : test_seeds(21100, 4)) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{37}, size_t{5000}}) {
            SCOPED_TRACE(seed_trace(seed) + ", n " + std::to_string(n));
            std::mt19937 rng(seed.value);
            const int range = static_cast<int>(Set::unique_keys ? 2 * n + 2 : n / 4 + 2);
            Arena arena;
            Set s;
            Records model = fill(s, arena, random_keys(rng, n, range));
            std::uniform_int_distribution<int> key(-1, range);
            for (int round = 0; round < 12; ++round) {
                const int k = key(rng);
                const bool lower = round % 2 == 0;
                SCOPED_TRACE(std::string(lower ? "split_lower(" : "split_upper(") +
                             std::to_string(k) + ")");
                const auto cut = std::partition_point(model.begin(), model.end(), [&](Item *i) {
                    return lower ? i->key < k : i->key <= k;
                });
                const Records before(model.begin(), cut);
                const Records after(cut, model.end());
                Set tail = lower ? s.split_lower(k) : s.split_upper(k);
                ASSERT_TRUE(holds(s, before));
                ASSERT_TRUE(holds(tail, after));
                s.splice(tail);
                ASSERT_TRUE(holds(s, model));
                ASSERT_TRUE(holds(tail, {}));

                // extract by positions: a multiset tells equal keys apart by place.
                std::uniform_int_distribution<size_t> index(0, model.size());
                size_t i = index(rng);
                size_t j = index(rng);
                if (i > j) {
                    std::swap(i, j);
                }
                auto position = [&](size_t at) {
                    return at == model.size() ? s.cend() : s.iterator_to(*model[at]);
                };
                Set middle = s.extract(position(i), position(j));
                Records outer(model.begin(), model.begin() + static_cast<long>(i));
                outer.insert(outer.end(), model.begin() + static_cast<long>(j), model.end());
                ASSERT_TRUE(holds(s, outer));
                ASSERT_TRUE(holds(middle, Records(model.begin() + static_cast<long>(i),
                                                  model.begin() + static_cast<long>(j))));
                // Put back: the tail after the range leaves, the middle and the tail follow.
                Set rest = s.split_lower(j < model.size() ? model[j]->key : range + 1);
                if constexpr (!Set::unique_keys) {
                    // Equal keys may straddle the range's end: cut by place instead.
                    s.splice(rest);
                    rest = s.extract(position(j), s.cend());
                }
                s.splice(middle);
                s.splice(std::move(rest));
                ASSERT_TRUE(holds(s, model));
            }
        }
    }
}

TYPED_TEST(SetAlgebraTest, SortedBuildsAndBatchInsertionMatchAModel)
{
    using Set = TypeParam;
    for (const Seed &seed : test_seeds(21200, 4)) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{300}, size_t{4000}}) {
            for (size_t k : {size_t{0}, size_t{1}, size_t{40}, size_t{3000}}) {
                SCOPED_TRACE(seed_trace(seed) + ", n " + std::to_string(n) + ", k " +
                             std::to_string(k));
                std::mt19937 rng(seed.value);
                const int range = static_cast<int>(Set::unique_keys ? 2 * (n + k) + 2 : n / 2 + 4);
                Arena arena;

                // assign_sorted of a sorted run, replacing what the set held.
                Set s;
                fill(s, arena, random_keys(rng, 5, range));
                Records sorted;
                for (int key : random_keys(rng, n, range)) {
                    sorted.push_back(arena.make(key));
                }
                std::stable_sort(sorted.begin(), sorted.end(), key_less);
                if constexpr (Set::unique_keys) {
                    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                                             [](Item *x, Item *y) { return x->key == y->key; }),
                                 sorted.end());
                }
                auto deref = [](Records &r) {
                    std::vector<std::reference_wrapper<Item>> refs;
                    for (Item *i : r) {
                        refs.push_back(*i);
                    }
                    return refs;
                };
                auto sorted_refs = deref(sorted);
                s.assign_sorted(sorted_refs.begin(), sorted_refs.end());
                ASSERT_TRUE(holds(s, sorted));
                // The tag constructor builds the same set.
                {
                    Set t = [&] {
                        s.clear();
                        if constexpr (Set::unique_keys) {
                            return Set(pomel_avl::sorted_unique, sorted_refs.begin(),
                                       sorted_refs.end());
                        } else {
                            return Set(pomel_avl::sorted_equivalent, sorted_refs.begin(),
                                       sorted_refs.end());
                        }
                    }();
                    ASSERT_TRUE(holds(t, sorted));
                    s.swap(t);
                }

                // append_sorted of a sorted run after the maximum.
                const int top = sorted.empty() ? 0 : sorted.back()->key;
                Records run;
                for (int key : random_keys(rng, k, range)) {
                    run.push_back(arena.make(top + (Set::unique_keys ? 1 : 0) + key));
                }
                std::stable_sort(run.begin(), run.end(), key_less);
                if constexpr (Set::unique_keys) {
                    run.erase(std::unique(run.begin(), run.end(),
                                          [](Item *x, Item *y) { return x->key == y->key; }),
                              run.end());
                }
                auto run_refs = deref(run);
                s.append_sorted(run_refs.begin(), run_refs.end());
                Records model = sorted;
                model.insert(model.end(), run.begin(), run.end());
                ASSERT_TRUE(holds(s, model));

                // insert_batch of records in random order: a set keeps the first record of each
                // new key in range order, a multiset all, after the equal keys present.
                Records batch;
                for (int key : random_keys(rng, k, range + top)) {
                    batch.push_back(arena.make(key));
                }
                Records expected;
                Records fresh = batch;
                std::stable_sort(fresh.begin(), fresh.end(), key_less);
                if constexpr (Set::unique_keys) {
                    fresh.erase(std::unique(fresh.begin(), fresh.end(),
                                            [](Item *x, Item *y) { return x->key == y->key; }),
                                fresh.end());
                    std::set_union(model.begin(), model.end(), fresh.begin(), fresh.end(),
                                   std::back_inserter(expected), key_less);
                } else {
                    std::merge(model.begin(), model.end(), fresh.begin(), fresh.end(),
                               std::back_inserter(expected), key_less);
                }
                auto batch_refs = deref(batch);
                const size_t linked = s.insert_batch(batch_refs.begin(), batch_refs.end());
                EXPECT_EQ(linked, expected.size() - model.size());
                ASSERT_TRUE(holds(s, expected));
                for (Item *item : batch) {
                    const bool in =
                        std::binary_search(expected.begin(), expected.end(), item, key_less) &&
                        std::find(expected.begin(), expected.end(), item) != expected.end();
                    ASSERT_EQ(pomel_avl::internal::e_avl_is_detached(&item->node), !in)
                        << "key " << item->key;
                }
            }
        }
    }
}

// One case at 1:10^6: a million records built from a sorted run, one record merged in, split
// off, spliced back, intersected and subtracted.
TEST(SetAlgebraLargeTest, AMillionRecordsAgainstOne)
{
    constexpr int kN = 1000000;
    std::vector<Item> items(kN);
    Records model;
    for (int i = 0; i < kN; ++i) {
        items[static_cast<size_t>(i)].key = 2 * i;
        model.push_back(&items[static_cast<size_t>(i)]);
    }
    CountedItemSet big(pomel_avl::sorted_unique, items.begin(), items.end());
    ASSERT_TRUE(holds(big, model));
    Item one(777777);
    CountedItemSet small;
    small.insert(one);
    big.merge(small);
    model.insert(std::upper_bound(model.begin(), model.end(), &one, key_less), &one);
    ASSERT_TRUE(holds(big, model));
    ASSERT_TRUE(holds(small, {}));

    CountedItemSet tail = big.split_lower(777777);
    const auto cut =
        std::partition_point(model.begin(), model.end(), [](Item *i) { return i->key < 777777; });
    ASSERT_TRUE(holds(big, Records(model.begin(), cut)));
    ASSERT_TRUE(holds(tail, Records(cut, model.end())));
    big.splice(tail);
    ASSERT_TRUE(holds(big, model));

    Item probe(1000);
    small.insert(probe);
    size_t disposed = 0;
    big.subtract(small, [&](Item &item) {
        EXPECT_EQ(item.key, 1000);
        ++disposed;
    });
    EXPECT_EQ(disposed, 1u);
    model.erase(std::find(model.begin(), model.end(), &items[500]));
    ASSERT_TRUE(holds(big, model));
    big.intersect_with(small, [&](Item &) { ++disposed; });
    EXPECT_EQ(disposed, 1u + model.size());
    ASSERT_TRUE(holds(big, {}));
    ASSERT_TRUE(holds(small, {&probe}));
}

// ---- A comparison that throws ---------------------------------------------------------------

struct Boom {
};
struct Fuse {
    long countdown = 0; // 0: never throws
    long calls = 0;
};
thread_local Fuse g_fuse;
struct FusedLess {
    bool operator()(int a, int b) const
    {
        ++g_fuse.calls;
        if (g_fuse.countdown > 0 && --g_fuse.countdown == 0) {
            throw Boom{};
        }
        return a < b;
    }
};
template <class... Options>
using FusedSet =
    pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>, FusedLess, Options...>;
using Fused = FusedSet<pomel_avl::constant_time_size<true>>;
using FusedMulti = pomel_avl::multiset<Item, &Item::node, pomel_avl::key_member<&Item::key>,
                                       FusedLess, pomel_avl::constant_time_size<true>>;

// Every record of the case is in exactly one of the sets or was disposed of, the sets are valid
// and in order, and their counts are exact.
template <class Set>
testing::AssertionResult each_once(const std::vector<Item *> &all, std::vector<Set *> sets,
                                   const Records &disposed)
{
    std::multiset<Item *> seen(disposed.begin(), disposed.end());
    for (Set *s : sets) {
        const Records walked = thread_walk(s->root(), all.size() + 1);
        Records ordered = walked;
        std::stable_sort(ordered.begin(), ordered.end(), key_less);
        testing::AssertionResult valid = holds(*s, ordered);
        if (!valid) {
            return valid;
        }
        seen.insert(walked.begin(), walked.end());
    }
    for (Item *item : all) {
        if (seen.count(item) != 1) {
            return testing::AssertionFailure()
                   << "record " << item->key << " is in " << seen.count(item) << " places";
        }
    }
    if (seen.size() != all.size()) {
        return testing::AssertionFailure() << "records from nowhere";
    }
    return testing::AssertionSuccess();
}

template <class Set> void throw_at_every_call(bool with_equal_keys)
{
    struct Op {
        const char *name;
        std::function<void(Set &, Set &, Set &c, Records &batch, Records &disposed)> run;
    };
    std::vector<Op> ops = {
        {"merge", [](Set &a, Set &b, Set &, Records &, Records &) { a.merge(b); }},
        {"merge into the smaller", [](Set &a, Set &b, Set &, Records &, Records &) { b.merge(a); }},
        {"split_lower", [](Set &a, Set &, Set &c, Records &, Records &) { c = a.split_lower(40); }},
        {"split_upper", [](Set &a, Set &, Set &c, Records &, Records &) { c = a.split_upper(40); }},
        {"extract",
         [](Set &a, Set &, Set &c, Records &, Records &) {
             c = a.extract(std::next(a.begin(), 5), std::next(a.begin(), 30));
         }},
        {"insert_batch",
         [](Set &a, Set &, Set &, Records &batch, Records &) {
             std::vector<std::reference_wrapper<Item>> refs;
             for (Item *i : batch) {
                 refs.push_back(*i);
             }
             a.insert_batch(refs.begin(), refs.end());
         }},
    };
    ops.push_back({"intersect_with", [](Set &a, Set &b, Set &, Records &, Records &disposed) {
                       a.intersect_with(b, [&](Item &i) { disposed.push_back(&i); });
                   }});
    ops.push_back(
        {"intersect_with the larger", [](Set &a, Set &b, Set &, Records &, Records &disposed) {
             b.intersect_with(a, [&](Item &i) { disposed.push_back(&i); });
         }});
    // All of a handed over at once, the disposer burning the fuse: a set's lanes hold many
    // subtrees when it throws.
    ops.push_back(
        {"intersect_with an empty set", [](Set &a, Set &, Set &c, Records &, Records &disposed) {
             a.intersect_with(c, [&](Item &i) {
                 disposed.push_back(&i);
                 if (g_fuse.countdown > 0 && --g_fuse.countdown == 0) {
                     throw Boom{};
                 }
             });
         }});
    ops.push_back({"subtract", [](Set &a, Set &b, Set &, Records &, Records &disposed) {
                       a.subtract(b, [&](Item &i) { disposed.push_back(&i); });
                   }});
    // Three records against sixty: a multiset erases them one by one.
    ops.push_back({"subtract a few", [](Set &a, Set &b, Set &c, Records &, Records &disposed) {
                       c = b.extract(b.begin(), std::next(b.begin(), 3));
                       a.subtract(c, [&](Item &i) { disposed.push_back(&i); });
                   }});
    for (const Op &op : ops) {
        bool completed = false;
        for (long at = 1; !completed; ++at) {
            SCOPED_TRACE(std::string(op.name) + ", throw at call " + std::to_string(at));
            ASSERT_LT(at, 100000);
            Arena arena;
            std::vector<Item *> all;
            Set a;
            Set b;
            Set c;
            g_fuse = Fuse{};
            for (int i = 0; i < 60; ++i) {
                all.push_back(arena.make(with_equal_keys ? i / 3 * 3 : i * 2));
                a.insert(*all.back());
            }
            for (int i = 0; i < 20; ++i) {
                all.push_back(arena.make(with_equal_keys ? i * 5 : i * 5));
                b.insert(*all.back());
            }
            Records batch;
            for (int i = 0; i < 25; ++i) {
                batch.push_back(arena.make((i * 37) % 130));
                pomel_avl::internal::e_avl_mark_detached(&batch.back()->node);
            }
            Records disposed;
            g_fuse.countdown = at;
            try {
                op.run(a, b, c, batch, disposed);
                completed = true;
            } catch (const Boom &) {
            }
            g_fuse.countdown = 0;
            // The batch's records that no set holds are detached.
            std::vector<Item *> everything = all;
            Records loose;
            for (Item *item : batch) {
                if (pomel_avl::internal::e_avl_is_detached(&item->node)) {
                    loose.push_back(item);
                }
                everything.push_back(item);
            }
            Records nowhere = disposed;
            nowhere.insert(nowhere.end(), loose.begin(), loose.end());
            ASSERT_TRUE(each_once<Set>(everything, {&a, &b, &c}, nowhere));
        }
    }
}

TEST(SetAlgebraExceptionTest, AThrowAtEveryCallLeavesEachRecordInExactlyOneValidSet)
{
    throw_at_every_call<Fused>(false);
    throw_at_every_call<FusedMulti>(true);
}

TEST(SetAlgebraExceptionTest, ASplitThatThrowsChangesNothing)
{
    // Every comparison of a split comes before its first write: a throw at any of them leaves
    // the tree as it was, shape and all; the call after the last comparison completes.
    Arena arena;
    FusedSet<> s;
    Records model;
    for (int i = 0; i < 50; ++i) {
        model.push_back(arena.make(i));
        s.insert(*model.back());
    }
    const std::string before = shape(s.root());
    for (long at = 1;; ++at) {
        SCOPED_TRACE("throw at call " + std::to_string(at));
        ASSERT_LT(at, 64);
        g_fuse = Fuse{at, 0};
        try {
            FusedSet<> tail = s.split_lower(17);
            g_fuse = Fuse{};
            EXPECT_TRUE(holds(s, Records(model.begin(), model.begin() + 17)));
            EXPECT_TRUE(holds(tail, Records(model.begin() + 17, model.end())));
            EXPECT_GT(at, 1);
            break;
        } catch (const Boom &) {
        }
        g_fuse = Fuse{};
        EXPECT_EQ(shape(s.root()), before);
    }
}

// ---- Misuse -------------------------------------------------------------------------------

using SafeMultiset =
    pomel_avl::multiset<SafeItem, &SafeItem::hook, pomel_avl::key_member<&SafeItem::key>>;

template <class Set> void fill_safe(Set &s, std::vector<SafeItem> &items)
{
    for (SafeItem &item : items) {
        s.insert(item);
    }
}

TEST(SetAlgebraDeathTest, MisusesStopTheProcessWithTheirMessage)
{
    use_threadsafe_death_tests();
    auto dies = [](const std::function<void()> &run, const char *message) {
        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                run();
            },
            testing::KilledBySignal(SIGABRT), message);
    };
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(5)}, b{SafeItem(5), SafeItem(9)};
            SafeSet s, t;
            fill_safe(s, a);
            fill_safe(t, b);
            s.splice(t);
        },
        "algebra_test\\.cpp:[0-9]+: .*splice of a set whose keys do not all follow this set's");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(5)}, b{SafeItem(4), SafeItem(9)};
            SafeMultiset s, t;
            fill_safe(s, a);
            fill_safe(t, b);
            s.splice(t);
        },
        "splice of a set whose keys do not all follow this set's");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1)};
            SafeSet s;
            fill_safe(s, a);
            s.splice(s);
        },
        "splice of a set into itself");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(3), SafeItem(2)};
            SafeSet s;
            s.assign_sorted(a.begin(), a.end());
        },
        "algebra_test\\.cpp:[0-9]+: .*assign_sorted of a range out of order");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(1)};
            SafeSet s(pomel_avl::sorted_unique, a.begin(), a.end());
        },
        "assign_sorted of a range out of order");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(4)}, b{SafeItem(3)};
            SafeSet s;
            fill_safe(s, a);
            s.append_sorted(b.begin(), b.end());
        },
        "append_sorted of a range out of order or not after the last record");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(4)};
            SafeSet s;
            fill_safe(s, a);
            std::vector<std::reference_wrapper<SafeItem>> twice{a[0], a[0]};
            SafeSet t;
            t.insert_batch(twice.begin(), twice.end());
        },
        "inserting a record whose hook is already linked");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(4), SafeItem(6)};
            SafeSet s;
            fill_safe(s, a);
            s.extract(s.find(6), s.find(1));
        },
        "extract of a range whose ends are not records of this set, in order");
    dies(
        [] {
            std::vector<SafeItem> a{SafeItem(1), SafeItem(4)}, b{SafeItem(4)};
            SafeItem extra(7);
            SafeSet s, t;
            fill_safe(s, a);
            fill_safe(t, b);
            s.intersect_with(t, [&](SafeItem &) { s.insert(extra); });
        },
        "a disposer of intersect_with or subtract changed one of the two sets");
    // A multiset's, on either path of its subtract.
    for (const int others : {1, 40}) {
        dies(
            [others] {
                std::vector<SafeItem> a, b;
                for (int i = 0; i < 200; ++i) {
                    a.emplace_back(i / 2);
                }
                for (int i = 0; i < others; ++i) {
                    b.emplace_back(i);
                }
                SafeItem extra(7);
                SafeMultiset s, t;
                fill_safe(s, a);
                fill_safe(t, b);
                s.subtract(t, [&](SafeItem &) { t.insert(extra); });
            },
            "a disposer of intersect_with or subtract changed one of the two sets");
    }
}

// Every member that writes a tree counts a change of its set, so that an insert_check taken
// before it cannot commit after it: the commit stops the process in safe-link mode.
TEST(SetAlgebraDeathTest, EveryMemberThatWritesATreeMakesEarlierCommitDataStale)
{
    use_threadsafe_death_tests();
    struct Case {
        const char *name;
        bool in_other; // the data was taken on the other set
        std::function<void(SafeSet &, SafeSet &, std::vector<SafeItem> &)> run;
    };
    const Case cases[] = {
        {"split_lower", false, [](SafeSet &s, SafeSet &, auto &) { SafeSet t = s.split_lower(7); }},
        {"split_upper, the set cut off", false,
         [](SafeSet &s, SafeSet &t, auto &) { t = s.split_upper(7); }},
        {"extract", false,
         [](SafeSet &s, SafeSet &, auto &) { SafeSet t = s.extract(s.begin(), s.find(9)); }},
        {"splice", false, [](SafeSet &s, SafeSet &t, auto &) { s.splice(t); }},
        {"splice, the set emptied", true, [](SafeSet &s, SafeSet &t, auto &) { s.splice(t); }},
        {"merge", false, [](SafeSet &s, SafeSet &t, auto &) { s.merge(t); }},
        {"merge, the source", true, [](SafeSet &s, SafeSet &t, auto &) { s.merge(t); }},
        {"intersect_with", false,
         [](SafeSet &s, SafeSet &t, auto &) { s.intersect_with(t, [](SafeItem &) {}); }},
        {"subtract, the other set relinked", true,
         [](SafeSet &s, SafeSet &t, auto &) { s.subtract(t, [](SafeItem &) {}); }},
        {"assign_sorted", false,
         [](SafeSet &s, SafeSet &, auto &spare) { s.assign_sorted(spare.begin(), spare.end()); }},
        {"append_sorted", false,
         [](SafeSet &s, SafeSet &, auto &spare) { s.append_sorted(spare.begin(), spare.end()); }},
        {"insert_batch", false,
         [](SafeSet &s, SafeSet &, auto &spare) { s.insert_batch(spare.begin(), spare.end()); }},
    };
    // Takes insert_check data, runs the member, then commits with the data.
    auto commit_after = [](const Case &c) {
        std::vector<SafeItem> a{SafeItem(1), SafeItem(5), SafeItem(9)};
        std::vector<SafeItem> b{SafeItem(21), SafeItem(25)};
        std::vector<SafeItem> spare{SafeItem(31), SafeItem(33)};
        SafeItem late(3);
        SafeSet s;
        SafeSet t;
        fill_safe(s, a);
        fill_safe(t, b);
        SafeSet &target = c.in_other ? t : s;
        SafeSet::insert_commit_data data;
        if (!target.insert_check(c.in_other ? 23 : 3, data).second) {
            std::exit(1);
        }
        c.run(s, t, spare);
        target.insert_commit(late, data);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                commit_after(c);
            },
            testing::KilledBySignal(SIGABRT),
            "committing an insert_check whose set changed since \\(or another set's\\)");
    }
}

// An order that the unchecked set takes on trust: a run out of order is not caught, but a
// sorted one costs no comparison at all.
TEST(SetSortedBuildTest, MakesNoComparisonWithoutSafeLink)
{
    Arena arena;
    std::vector<std::reference_wrapper<Item>> refs;
    for (int i = 0; i < 100; ++i) {
        refs.push_back(*arena.make(i));
    }
    g_fuse = Fuse{};
    FusedSet<> s;
    s.assign_sorted(refs.begin(), refs.begin() + 60);
    s.append_sorted(refs.begin() + 60, refs.end());
    EXPECT_EQ(g_fuse.calls, 0);
    EXPECT_TRUE(s.check(100).code == E_AVL_CHECK_OK);
}

// Pointers to records walked as an iterator of the given category, each dereference a Record &;
// the one at bomb (if any) throws when dereferenced.
template <class Category> struct RecordIterator {
    using iterator_category = Category;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = Item *;
    using reference = Item &;
    Item *const *at;
    Item *const *bomb;
    Item &operator*() const
    {
        if (at == bomb) {
            throw Boom{};
        }
        return **at;
    }
    RecordIterator &operator++()
    {
        ++at;
        return *this;
    }
    RecordIterator operator++(int)
    {
        RecordIterator before = *this;
        ++at;
        return before;
    }
    bool operator==(const RecordIterator &o) const { return at == o.at; }
    bool operator!=(const RecordIterator &o) const { return at != o.at; }
    // Random access, for the category that has it.
    RecordIterator operator+(difference_type d) const { return RecordIterator{at + d, bomb}; }
    difference_type operator-(const RecordIterator &o) const { return at - o.at; }
    Item &operator[](difference_type d) const { return *(*this + d); }
};

// A forward range is built straight into a tree, an input range through a list of the records:
// the same tree, node for node, at every size up to a few full levels.
TEST(SetSortedBuildTest, InputAndForwardRangesBuildTheSameTree)
{
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Arena arena;
        Records a, b;
        for (int k = 1; k <= n; ++k) {
            a.push_back(arena.make(k));
            b.push_back(arena.make(k));
        }
        using Forward = RecordIterator<std::forward_iterator_tag>;
        using Input = RecordIterator<std::input_iterator_tag>;
        CountedItemSet from_forward;
        from_forward.assign_sorted(Forward{a.data(), nullptr}, Forward{a.data() + n, nullptr});
        ItemMultiset from_input;
        from_input.assign_sorted(Input{b.data(), nullptr}, Input{b.data() + n, nullptr});
        ASSERT_TRUE(holds(from_forward, a));
        ASSERT_TRUE(holds(from_input, b));
        EXPECT_EQ(shape(from_forward.root()), shape(from_input.root()));
        from_forward.clear();
        from_input.clear();
    }
}

// An iterator that throws in the middle of a build from a range: the set keeps what it held, and
// every record of the range is detached again, those whose hooks the build had written included.
template <class It> void throw_in_build_test()
{
    constexpr int n = 37;
    for (int at : {0, 1, 2, 5, 18, 30, 36}) {
        SCOPED_TRACE("throw at record " + std::to_string(at));
        Arena arena;
        CountedItemSet s;
        Records held{arena.make(-2), arena.make(-1)};
        s.insert(*held[0]);
        s.insert(*held[1]);
        Records range;
        for (int k = 1; k <= n; ++k) {
            range.push_back(arena.make(k));
            pomel_avl::internal::e_avl_mark_detached(&range.back()->node);
        }
        EXPECT_THROW(s.assign_sorted(It{range.data(), range.data() + at},
                                     It{range.data() + n, range.data() + at}),
                     Boom);
        ASSERT_TRUE(holds(s, held));
        for (Item *item : range) {
            EXPECT_EQ(fields_of(&item->node), (Fields{0, 0, 2, 0})) << "key " << item->key;
        }
    }
}

// A forward range is built node by node in order; a random-access one from the middle out, each
// level's middle record read before its halves are built, and the undo must still reach every
// hook the build wrote.
TEST(SetSortedBuildTest, AThrowingIteratorLeavesTheSetAsItWasAndTheRangeDetached)
{
    {
        SCOPED_TRACE("forward");
        throw_in_build_test<RecordIterator<std::forward_iterator_tag>>();
    }
    {
        SCOPED_TRACE("random access");
        throw_in_build_test<RecordIterator<std::random_access_iterator_tag>>();
    }
}

} // namespace
