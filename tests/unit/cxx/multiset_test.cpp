// SPDX-License-Identifier: MIT
// pomel_avl::multiset: random sequences against std::multiset, record for record (equal keys
// keep their insertion order in both), with the checker after every step; equal keys in
// insertion order through every way of reading them; the checker's non-decreasing order; and a
// throwing comparison that leaves the tree as it was.
#include "capture_stdout.h"
#include "cxx_support.h"
#include "death_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#if __cplusplus >= 202002L
#include <ranges>
#endif
#include <set>
#include <string>

using namespace avltest;

namespace
{

static_assert(!ItemMultiset::unique_keys && ItemSet::unique_keys);
static_assert(
    std::is_same_v<decltype(std::declval<ItemMultiset &>().insert(std::declval<Item &>())),
                   ItemMultiset::iterator>);
#if __cplusplus >= 202002L
static_assert(std::ranges::bidirectional_range<ItemMultiset>);
static_assert(std::ranges::common_range<const ItemMultiset>);
static_assert(!std::ranges::sized_range<ItemMultiset>);
static_assert(std::ranges::sized_range<CountedItemMultiset>);
#endif

// The model: std::multiset orders by key alone and keeps equal keys in insertion order.
struct KeyLess {
    bool operator()(const Item *a, const Item *b) const { return a->key < b->key; }
};
using Model = std::multiset<Item *, KeyLess>;

// At most limit records, so that a broken step ends in a list that matches no expected one
// instead of a hang.
constexpr size_t kLimit = 1000;
template <class It> std::vector<Item *> records(It first, It last)
{
    std::vector<Item *> out;
    for (; first != last && out.size() <= kLimit; ++first) {
        out.push_back(&*first);
    }
    return out;
}
std::vector<Item *> records(Model::iterator first, Model::iterator last)
{
    return std::vector<Item *>(first, last);
}
Item *record_or_null(ItemMultiset &s, ItemMultiset::iterator it)
{
    return it != s.end() ? &*it : nullptr;
}
Item *record_or_null(const Model &m, Model::const_iterator it)
{
    return it != m.end() ? *it : nullptr;
}

// Every record of the multiset in order, forwards, backwards by -- from end() and by the reverse
// iterators, against the model.
testing::AssertionResult same_records(ItemMultiset &s, const Model &model)
{
    const std::vector<Item *> want(model.begin(), model.end());
    if (records(s.begin(), s.end()) != want) {
        return testing::AssertionFailure() << "forward iteration differs";
    }
    std::vector<Item *> back;
    for (auto it = s.end(); it != s.begin() && back.size() <= kLimit;) {
        --it;
        back.push_back(&*it);
    }
    std::reverse(back.begin(), back.end());
    if (back != want) {
        return testing::AssertionFailure() << "-- from end() differs";
    }
    std::vector<Item *> reversed = records(s.rbegin(), s.rend());
    std::reverse(reversed.begin(), reversed.end());
    if (reversed != want) {
        return testing::AssertionFailure() << "reverse iteration differs";
    }
    return testing::AssertionSuccess();
}

} // namespace

TEST(MultisetDifferentialTest, RandomOperationsMatchStdMultiset)
{
    for (const avltest::Seed &seed : avltest::test_seeds(7000, 60)) {
        SCOPED_TRACE(avltest::seed_trace(seed));
        std::mt19937 rng(seed.value);
        // Few keys for many records, so that most keys are shared by several records.
        const int records_in_pool = 1 + static_cast<int>(rng() % 120);
        const int keys = 1 + static_cast<int>(rng() % static_cast<unsigned>(records_in_pool));
        std::vector<std::unique_ptr<Item>> pool;
        std::vector<bool> linked(static_cast<size_t>(records_in_pool), false);
        for (int i = 0; i < records_in_pool; ++i) {
            pool.push_back(
                std::make_unique<Item>(static_cast<int>(rng() % static_cast<unsigned>(keys))));
        }
        Model model;
        CountedItemMultiset counted;
        ItemMultiset s;
        auto unlink_in_model = [&](Item *item) {
            auto range = model.equal_range(item);
            model.erase(std::find(range.first, range.second, item));
            const auto at = std::find_if(pool.begin(), pool.end(),
                                         [item](const auto &p) { return p.get() == item; });
            linked[static_cast<size_t>(at - pool.begin())] = false;
        };
        for (int step = 0; step < 5 * records_in_pool; ++step) {
            const size_t i = rng() % static_cast<unsigned>(records_in_pool);
            Item &item = *pool[i];
            const int probe = static_cast<int>(rng() % static_cast<unsigned>(keys + 2)) - 1;
            switch (rng() % 6) {
            case 0:
            case 1:
                if (!linked[i]) {
                    ASSERT_EQ(&*s.insert(item), &item);
                    model.insert(&item);
                    linked[i] = true;
                }
                break;
            case 2:
                if (linked[i]) {
                    ASSERT_TRUE(s.erase(item));
                    unlink_in_model(&item);
                    ASSERT_EQ(fields_of(&item.node).right_thread, 2); // detached
                }
                break;
            case 3: {
                Item key(probe);
                const size_t want = model.count(&key);
                const std::vector<Item *> gone =
                    records(model.lower_bound(&key), model.upper_bound(&key));
                ASSERT_EQ(s.erase(probe), want);
                for (Item *g : gone) {
                    unlink_in_model(g);
                }
                break;
            }
            case 4:
                if (!model.empty()) {
                    // Erase through an iterator at a random place; it answers the next record.
                    auto at = model.begin();
                    std::advance(at, static_cast<long>(rng() % model.size()));
                    Item *victim = *at;
                    Item *next = std::next(at) != model.end() ? *std::next(at) : nullptr;
                    ASSERT_EQ(record_or_null(s, s.erase(s.iterator_to(*victim))), next);
                    unlink_in_model(victim);
                }
                break;
            default: {
                Item key(probe);
                ASSERT_EQ(s.count(probe), model.count(&key));
                ASSERT_EQ(s.contains(probe), model.count(&key) != 0);
                ASSERT_EQ(record_or_null(s, s.lower_bound(probe)),
                          record_or_null(model, model.lower_bound(&key)));
                ASSERT_EQ(record_or_null(s, s.upper_bound(probe)),
                          record_or_null(model, model.upper_bound(&key)));
                // find gives the first record of the key.
                auto first = model.lower_bound(&key);
                ASSERT_EQ(record_or_null(s, s.find(probe)),
                          first != model.end() && (*first)->key == probe ? *first : nullptr);
                auto range = s.equal_range(probe);
                auto want = model.equal_range(&key);
                ASSERT_EQ(records(range.first, range.second), records(want.first, want.second));
                break;
            }
            }
            ASSERT_EQ(s.check(model.size()).code, E_AVL_CHECK_OK);
            ASSERT_TRUE(check_structure(s.root(), static_cast<long>(model.size())));
            ASSERT_TRUE(same_records(s, model));
        }
        // The counted multiset takes the model's records in a fresh order of insertion and
        // keeps their count through erasure by key.
        for (Item *item : model) {
            item->node = e_avl_node{};
        }
        s = ItemMultiset();
        for (Item *item : model) {
            counted.insert(*item);
        }
        ASSERT_EQ(counted.size(), model.size());
        ASSERT_EQ(counted.check(model.size()).code, E_AVL_CHECK_OK);
        if (!model.empty()) {
            const int k = (*model.begin())->key;
            Item key(k);
            const size_t want = model.count(&key);
            ASSERT_EQ(counted.erase(k), want);
            ASSERT_EQ(counted.size(), model.size() - want);
        }
    }
}

TEST(MultisetTest, EqualKeysKeepInsertionOrder)
{
    // Insertion orders that put the equal keys at the root, in a left and in a right subtree,
    // and through every rotation; each record's tag is the order in which its key came.
    const std::vector<std::vector<int>> orders = {
        {5, 5, 5, 5, 5, 5, 5},          {1, 2, 3, 2, 2, 1, 3, 2, 1},
        {9, 8, 7, 7, 6, 7, 5, 7, 4, 7}, {3, 1, 3, 2, 3, 1, 3, 2, 3},
        {4, 2, 6, 4, 4, 2, 6, 4, 4, 4}, {2, 1, 6, 4, 8, 4, 4, 5, 4, 3, 4},
    };
    for (const auto &keys : orders) {
        SCOPED_TRACE(testing::PrintToString(keys));
        std::vector<std::unique_ptr<Item>> items;
        ItemMultiset s;
        for (int k : keys) {
            items.push_back(std::make_unique<Item>(k));
            s.insert(*items.back());
            ASSERT_EQ(s.check(items.size()).code, E_AVL_CHECK_OK);
        }
        // The expected order: by key, and by insertion among equal keys. (No std::stable_sort:
        // libstdc++ 12's temporary buffer trips clang's deprecation warning.)
        std::vector<int> distinct(keys);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::vector<Item *> want;
        for (int k : distinct) {
            for (auto &item : items) {
                if (item->key == k) {
                    want.push_back(item.get());
                }
            }
        }
        EXPECT_EQ(records(s.begin(), s.end()), want);
        std::vector<Item *> walked;
        s.walk([&](Item &item) { walked.push_back(&item); });
        EXPECT_EQ(walked, want);
        Model model(want.begin(), want.end());
        EXPECT_TRUE(same_records(s, model));
        for (int k : keys) {
            auto range = s.equal_range(k);
            const auto first =
                std::find_if(want.begin(), want.end(), [k](const Item *i) { return i->key == k; });
            EXPECT_EQ(&*s.find(k), *first);
            EXPECT_EQ(
                records(range.first, range.second),
                std::vector<Item *>(first, std::find_if(first, want.end(), [k](const Item *i) {
                                        return i->key != k;
                                    })));
        }
        // Erasing each record in turn takes that very one, whichever its place among equals.
        for (size_t i = 0; i < items.size(); ++i) {
            Item *victim = items[(i * 5) % items.size()].get();
            if (fields_of(&victim->node).right_thread == 2) {
                continue;
            }
            ASSERT_TRUE(s.erase(*victim));
            want.erase(std::find(want.begin(), want.end(), victim));
            ASSERT_EQ(s.check(want.size()).code, E_AVL_CHECK_OK);
            ASSERT_EQ(records(s.begin(), s.end()), want);
        }
    }
}

namespace
{

// The comparisons of an insertion, as (new key, tree key), in the order made.
thread_local std::vector<std::pair<int, int>> g_compared;
struct LoggingLess {
    bool operator()(int a, int b) const
    {
        g_compared.emplace_back(a, b);
        return a < b;
    }
};
using LoggingMultiset =
    pomel_avl::multiset<Item, &Item::node, pomel_avl::key_member<&Item::key>, LoggingLess>;

// The links, state and balance of every record of a pool, links as indices into the pool (-1
// for NULL), so that trees over two pools compare node by node.
std::vector<std::vector<long>> link_table(const std::vector<std::unique_ptr<Item>> &pool)
{
    std::map<const e_avl_node *, long> index{{nullptr, -1}};
    for (size_t i = 0; i < pool.size(); ++i) {
        index[&pool[i]->node] = static_cast<long>(i);
    }
    auto at = [&index](const e_avl_node *node) {
        const auto found = index.find(node);
        return found != index.end() ? found->second : -2;
    };
    std::vector<std::vector<long>> table;
    for (const auto &item : pool) {
        const e_avl_node &n = item->node;
        table.push_back({at(n.left), at(n.right), n.right_thread, n.balance});
    }
    return table;
}

} // namespace

TEST(MultisetTest, InsertionMakesTheTreeAndTheCallsOfTheThreeWayInsertion)
{
    // Twin pools: one linked by the multiset, whose root slot was handed out so that every
    // insertion descends, the other by the set's three-way insertion with "not less" read as
    // "greater", which goes right past equal keys as the multiset must. Each insertion must
    // compare the same keys in the same order and leave the same links, threads and balances.
    struct Run {
        unsigned seed;
        int records;
        int keys;
    };
    const Run runs[] = {{1, 40, 1}, {2, 200, 3}, {3, 300, 20}, {4, 300, 300}, {5, 700, 40}};
    for (const Run &run : runs) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        std::mt19937 rng(run.seed);
        std::vector<std::unique_ptr<Item>> pool, twin_pool;
        LoggingMultiset s;
        static_cast<void>(s.root_slot());
        e_avl_node *twin = nullptr;
        for (int i = 0; i < run.records; ++i) {
            const int key = static_cast<int>(rng() % static_cast<unsigned>(run.keys));
            pool.push_back(std::make_unique<Item>(key));
            twin_pool.push_back(std::make_unique<Item>(key));
            g_compared.clear();
            s.insert(*pool.back());
            const std::vector<std::pair<int, int>> compared = g_compared;
            g_compared.clear();
            int height_changed = -1;
            pomel_avl::internal::e_avl_insert(
                &twin, &twin_pool.back()->node, &height_changed, [](const void *a, const void *b) {
                    return LoggingLess{}(key_of(static_cast<const e_avl_node *>(a)),
                                         key_of(static_cast<const e_avl_node *>(b)))
                               ? E_AVL_LESS
                               : E_AVL_GREATER;
                });
            ASSERT_EQ(compared, g_compared) << "insertion " << i;
            ASSERT_EQ(link_table(pool), link_table(twin_pool)) << "insertion " << i;
        }
        ASSERT_EQ(s.check(pool.size()).code, E_AVL_CHECK_OK);
    }
}

TEST(MultisetDeathTest, AnInsertionWhoseGrowthMeetsABalanceOutOfRangeAborts)
{
    // 40(20(10,30),60(50,70)) with one balance set out of range on the way of the growth; the
    // multiset's root slot was handed out, so that every insertion descends. Equal keys go right.
    use_threadsafe_death_tests();
    struct Case {
        const char *name;
        int corrupt_key;
        int corrupt_to;
        int key;
    };
    const Case cases[] = {
        {"root at +2, right side grows", 40, 2, 80},
        {"root at -2, left side grows", 40, -2, 5},
        {"inner node at 3, right side grows through an equal key", 60, 3, 70},
        {"inner node at -128, right side grows", 20, -128, 25},
        {"inner node at +2, left side grows", 20, 2, 5},
        {"the leaf's parent at -2, its right side grows by an equal key", 10, -2, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, Item> items;
        ItemMultiset s;
        static_cast<void>(s.root_slot());
        for (int k : {40, 20, 60, 10, 30, 50, 70}) {
            s.insert(items.emplace(k, Item(k)).first->second);
        }
        ASSERT_EQ(shape(s.root()), "40(20(10,30),60(50,70))");
        items.at(c.corrupt_key).node.balance = static_cast<int8_t>(c.corrupt_to);
        Item fresh(c.key);
        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                s.insert(fresh);
            },
            testing::KilledBySignal(SIGABRT), kBalanceOutOfRange);
    }
}

TEST(MultisetTest, CheckerAcceptsEqualKeysAndReportsADescent)
{
    std::vector<std::unique_ptr<Item>> items;
    ItemMultiset s;
    for (int k : {3, 3, 1, 3, 5, 3, 1}) {
        items.push_back(std::make_unique<Item>(k));
        s.insert(*items.back());
    }
    EXPECT_EQ(s.check(7).code, E_AVL_CHECK_OK);
    EXPECT_EQ(s.check(6).code, E_AVL_CHECK_COUNT);
    // The unique set's checker refuses the same tree: its order must ascend strictly.
    EXPECT_EQ(ItemSet(s.root()).check().code, E_AVL_CHECK_ORDER);
    // A key changed under the tree: the record after it now orders before it.
    Item &last_three = *std::prev(s.upper_bound(3));
    last_three.key = 6;
    const e_avl_check_result r = s.check(7);
    EXPECT_EQ(r.code, E_AVL_CHECK_ORDER);
    EXPECT_EQ(r.node, &items[4]->node); // the 5
    last_three.key = 3;
    // A broken structure is reported before the order is looked at.
    e_avl_node *root = s.root();
    root->balance = static_cast<int8_t>(root->balance == 0 ? 1 : 0);
    EXPECT_EQ(s.check(7).code, E_AVL_CHECK_BALANCE);
}

namespace
{

// Throws at the armed call of the comparison.
struct Boom {
};
thread_local int g_countdown = 0;
thread_local int g_calls = 0;
struct FusedLess {
    bool operator()(int a, int b) const
    {
        ++g_calls;
        if (--g_countdown == 0) {
            throw Boom{};
        }
        return a < b;
    }
};
using FusedMultiset = pomel_avl::multiset<Item, &Item::node, pomel_avl::key_member<&Item::key>,
                                          FusedLess, pomel_avl::constant_time_size<true>>;

} // namespace

TEST(MultisetTest, AThrowingComparisonLeavesTheTreeAsItWas)
{
    const std::vector<int> keys = {4, 2, 6, 4, 4, 1, 3, 5, 7, 4, 2, 6, 4};
    struct Operation {
        const char *name;
        std::function<void(FusedMultiset &, std::vector<std::unique_ptr<Item>> &, Item &)> run;
    };
    const Operation operations[] = {
        {"insert", [](FusedMultiset &s, auto &, Item &spare) { s.insert(spare); }},
        {"erase a record among equals",
         [](FusedMultiset &s, auto &items, Item &) { s.erase(*items[4]); }},
        {"erase through an iterator",
         [](FusedMultiset &s, auto &items, Item &) { s.erase(s.iterator_to(*items[3])); }},
        {"step back among equals",
         [](FusedMultiset &s, auto &items, Item &) {
             auto it = s.iterator_to(*items[9]);
             --it;
         }},
        {"equal_range", [](FusedMultiset &s, auto &, Item &) { s.equal_range(4); }},
        {"count", [](FusedMultiset &s, auto &, Item &) { s.count(4); }},
        {"find", [](FusedMultiset &s, auto &, Item &) { s.find(4); }},
    };
    for (const Operation &op : operations) {
        // A clean run counts the comparisons.
        auto build = [&](std::vector<std::unique_ptr<Item>> &items, FusedMultiset &s) {
            g_countdown = -1;
            for (int k : keys) {
                items.push_back(std::make_unique<Item>(k));
                s.insert(*items.back());
            }
        };
        std::vector<std::unique_ptr<Item>> counted_items;
        FusedMultiset counted;
        build(counted_items, counted);
        Item spare_counted(4);
        g_calls = 0;
        op.run(counted, counted_items, spare_counted);
        const int calls = g_calls;
        ASSERT_GT(calls, 0) << op.name;
        for (int k = 1; k <= calls; ++k) {
            SCOPED_TRACE(std::string(op.name) + ", throw at call " + std::to_string(k));
            std::vector<std::unique_ptr<Item>> items;
            FusedMultiset s;
            build(items, s);
            Item spare(4);
            const std::vector<Item *> before = records(s.begin(), s.end());
            const std::string shape_before = shape(s.root());
            g_countdown = k;
            EXPECT_THROW(op.run(s, items, spare), Boom);
            g_countdown = -1;
            EXPECT_EQ(shape(s.root()), shape_before);
            EXPECT_EQ(records(s.begin(), s.end()), before);
            EXPECT_EQ(s.size(), keys.size());
            EXPECT_EQ(s.check(keys.size()).code, E_AVL_CHECK_OK);
        }
    }
}

TEST(MultisetTest, WalkHoldingVisitsEachRecordOnceWhileItsVisitErases)
{
    const std::vector<int> keys = {2, 2, 2, 1, 3, 2, 2, 3, 3, 1, 2, 4, 2};
    enum class Erase { none, own, every_other_own, next, own_and_next };
    for (Erase erase :
         {Erase::none, Erase::own, Erase::every_other_own, Erase::next, Erase::own_and_next}) {
        SCOPED_TRACE(static_cast<int>(erase));
        std::vector<std::unique_ptr<Item>> items;
        ItemMultiset s;
        for (int k : keys) {
            items.push_back(std::make_unique<Item>(k));
            s.insert(*items.back());
        }
        std::vector<Item *> order = records(s.begin(), s.end());
        std::map<Item *, int> held;
        int holding = 0;
        int most_held = 0;
        std::vector<Item *> visited;
        std::vector<Item *> erased;
        int visits = 0;
        const bool completed = s.walk_holding(
            [&](Item &item) {
                EXPECT_EQ(held[&item], 1) << "visited a record it does not hold";
                visited.push_back(&item);
                ++visits;
                auto next = std::next(s.iterator_to(item));
                Item *after = next != s.end() ? &*next : nullptr;
                const bool own = erase == Erase::own || erase == Erase::own_and_next ||
                                 (erase == Erase::every_other_own && visits % 2 == 0);
                if ((erase == Erase::next || erase == Erase::own_and_next) && after != nullptr) {
                    EXPECT_TRUE(s.erase(*after));
                    erased.push_back(after);
                }
                if (own) {
                    EXPECT_TRUE(s.erase(item));
                    erased.push_back(&item);
                }
                EXPECT_EQ(s.check().code, E_AVL_CHECK_OK);
            },
            [&](Item &item) {
                ++held[&item];
                most_held = std::max(most_held, ++holding);
            },
            [&](Item &item) {
                --held[&item];
                --holding;
            });
        EXPECT_TRUE(completed);
        EXPECT_EQ(holding, 0);
        EXPECT_LE(most_held, 2);
        for (const auto &h : held) {
            EXPECT_EQ(h.second, 0);
        }
        // Every record in order once, but those erased before their turn.
        std::vector<Item *> want;
        for (Item *item : order) {
            const auto gone = std::find(erased.begin(), erased.end(), item);
            const auto seen = std::find(visited.begin(), visited.end(), item);
            if (gone == erased.end() || seen != visited.end()) {
                want.push_back(item);
            }
        }
        if (erase == Erase::own_and_next) {
            // Erasing both goes on after the records equivalent to the second: the visits are
            // still in order, each once.
            EXPECT_TRUE(
                std::is_sorted(visited.begin(), visited.end(),
                               [](const Item *a, const Item *b) { return a->key < b->key; }));
            EXPECT_EQ(std::set<Item *>(visited.begin(), visited.end()).size(), visited.size());
        } else {
            EXPECT_EQ(visited, want);
        }
        EXPECT_EQ(s.check(order.size() - erased.size()).code, E_AVL_CHECK_OK);
    }
}

// A visit that answers false ends the walk there, with the record visited and the one held
// ahead of it both released; an empty multiset calls nothing.
TEST(MultisetTest, WalkHoldingStopsAtTheVisitThatSaysSo)
{
    struct Case {
        std::vector<int> keys;
        int stop_at; // the visit that answers false, 0: none
        const char *log;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{1, 2, 2}, 0, "h0 h1 v0 r0 h2 v1 r1 v2 r2"},
        {{1, 2, 2}, 1, "h0 h1 v0 r0 r1"},
        {{1, 2, 2}, 2, "h0 h1 v0 r0 h2 v1 r1 r2"},
        {{1, 2, 2}, 3, "h0 h1 v0 r0 h2 v1 r1 v2 r2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys) + " stop at " + std::to_string(c.stop_at));
        std::vector<std::unique_ptr<Item>> items;
        ItemMultiset s;
        for (int k : c.keys) {
            items.push_back(std::make_unique<Item>(k));
            s.insert(*items.back());
        }
        // Records named by their place in key order (the keys are inserted in that order).
        auto name = [&](const Item &item) {
            for (size_t i = 0; i < items.size(); ++i) {
                if (items[i].get() == &item) {
                    return std::to_string(i);
                }
            }
            return std::string("?");
        };
        std::string log;
        auto note = [&](char what, const Item &item) {
            log += (log.empty() ? "" : " ") + std::string(1, what) + name(item);
        };
        int visits = 0;
        const bool completed = s.walk_holding(
            [&](Item &item) {
                note('v', item);
                return ++visits != c.stop_at;
            },
            [&](Item &item) { note('h', item); }, [&](Item &item) { note('r', item); });
        EXPECT_EQ(completed, c.stop_at == 0);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(s.check(c.keys.size()).code, E_AVL_CHECK_OK);
    }
}

TEST(MultisetTest, DumpListsEveryRecordInOrder)
{
    std::vector<std::unique_ptr<Item>> items;
    ItemMultiset s;
    for (int k : {2, 2, 1, 2, 3, 2, 1}) {
        items.push_back(std::make_unique<Item>(k));
        s.insert(*items.back());
    }
    const std::string out = capture_stdout([&] { s.dump(); }).text;
    std::string want = "\nNode     Left     Right    Balance";
    for (Item &item : s) {
        char line[128];
        std::snprintf(line, sizeof line, "\n%8p %8p %8p %d", static_cast<void *>(&item.node),
                      static_cast<void *>(item.node.left), static_cast<void *>(item.node.right),
                      static_cast<int>(item.node.balance));
        want += line;
    }
    EXPECT_EQ(out, want);
}

TEST(MultisetTest, AThrowingWalkCallbackLeavesNoHoldUnreleased)
{
    enum class Thrower { visit, hold, release };
    for (Thrower thrower : {Thrower::visit, Thrower::hold, Thrower::release}) {
        for (int at = 1; at <= 12; ++at) {
            SCOPED_TRACE(std::to_string(static_cast<int>(thrower)) + " throws at call " +
                         std::to_string(at));
            std::vector<std::unique_ptr<Item>> items;
            ItemMultiset s;
            for (int k : {2, 1, 2, 2, 3, 2}) {
                items.push_back(std::make_unique<Item>(k));
                s.insert(*items.back());
            }
            std::map<Item *, int> held;
            int calls = 0;
            auto maybe_throw = [&](Thrower who) {
                if (who == thrower && ++calls == at) {
                    throw Boom{};
                }
            };
            bool thrown = false;
            try {
                s.walk_holding(
                    [&](Item &item) {
                        // A visit of a 2 erases its own record and the next.
                        if (item.key == 2) {
                            auto next = std::next(s.iterator_to(item));
                            if (next != s.end()) {
                                s.erase(next);
                            }
                            s.erase(item);
                        }
                        maybe_throw(Thrower::visit);
                    },
                    [&](Item &item) {
                        maybe_throw(Thrower::hold);
                        ++held[&item];
                    },
                    [&](Item &item) {
                        --held[&item];
                        maybe_throw(Thrower::release);
                    });
            } catch (const Boom &) {
                thrown = true;
            }
            for (const auto &h : held) {
                EXPECT_EQ(h.second, 0);
            }
            EXPECT_EQ(s.check().code, E_AVL_CHECK_OK);
            if (!thrown) {
                break; // fewer calls than at: every later at runs the same way
            }
        }
    }
}
