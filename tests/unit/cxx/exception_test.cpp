// SPDX-License-Identifier: MIT
// Exceptions from the user's code pass through the set: a comparison or key extractor that
// throws at any position of a descent leaves the tree exactly as it was; a throwing visit, hold
// or release leaves no hold unreleased; a throwing disposer leaves the records not yet handed
// over in the set, as a valid tree.
#include "cxx_support.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace avltest;

namespace
{

// Carries the number of the call that threw, so a test can confirm that the exception it caught is
// the one it armed.
struct Boom {
    int call;
};

// Throws Boom at the k-th call of the armed site (comparison or key extraction).
enum class Site { none, compare, key };
// The countdown decides when to throw and calls counts the calls seen. Starting the countdown at
// -1 moves it away from 0, so the fuse counts without throwing.
struct Fuse {
    Site site = Site::none;
    int countdown = 0;
    int calls = 0;
};
// FusedKey and FusedLess have no state of their own, so the fuse reaches them through this
// variable. Its default, Site::none, matches neither of them, so trees can be built and checked
// without a throw.
thread_local Fuse g_fuse;

// With a countdown of 3, the first two calls lower it to 1 and the third reaches 0 and throws
// Boom{3}. Later calls take it below 0, so one arming throws once.
void tick(Site site)
{
    if (g_fuse.site == site) {
        ++g_fuse.calls;
        if (--g_fuse.countdown == 0) {
            throw Boom{g_fuse.calls};
        }
    }
}

struct FusedKey {
    const int &operator()(const Item &item) const
    {
        tick(Site::key);
        return item.key;
    }
};
struct FusedLess {
    bool operator()(int a, int b) const
    {
        tick(Site::compare);
        return a < b;
    }
};
using FusedSet =
    pomel_avl::set<Item, &Item::node, FusedKey, FusedLess, pomel_avl::constant_time_size<true>>;

// The set is the last member and so is destroyed first, while the records it links still exist.
// by_key finds a record without a search in the set, so fetching an operand makes no calls that
// the fuse would count.
struct Tree {
    std::vector<std::unique_ptr<Item>> items;
    std::map<int, Item *> by_key;
    FusedSet set;
    explicit Tree(const std::vector<int> &keys)
    {
        for (int k : keys) {
            items.push_back(std::make_unique<Item>(k));
            by_key[k] = items.back().get();
            set.insert(*items.back());
        }
    }
};

// The first 15 keys fill four levels without a rotation; 1 and 12 then start a fifth, so descents
// differ in length. 2, 13, 33 and 51 are missing and serve as absent keys below.
const std::vector<int> kKeys = {50, 20, 80, 10, 30, 60, 90, 5, 15, 25, 35, 55, 65, 85, 95, 1, 12};

struct Operation {
    const char *name;
    std::function<void(Tree &, Item &spare)> run;
};

const Operation kOperations[] = {
    {"insert a new key", [](Tree &t, Item &spare) { t.set.insert(spare); }},
    {"insert a taken key",
     [](Tree &t, Item &) {
         // The key is taken, so the insertion either refuses this local record or throws; in
         // neither case is it linked when it goes out of scope.
         Item twin(35);
         t.set.insert(twin);
     }},
    {"insert_check",
     [](Tree &t, Item &) {
         FusedSet::insert_commit_data data;
         t.set.insert_check(33, data);
     }},
    {"erase a record", [](Tree &t, Item &) { t.set.erase(*t.by_key[95]); }},
    {"erase through an iterator",
     [](Tree &t, Item &) { t.set.erase(t.set.iterator_to(*t.by_key[20])); }},
    {"erase_key", [](Tree &t, Item &) { t.set.erase_key(1); }},
    {"erase_key, absent", [](Tree &t, Item &) { t.set.erase_key(2); }},
    {"find", [](Tree &t, Item &) { t.set.find(12); }},
    {"lower_bound", [](Tree &t, Item &) { t.set.lower_bound(13); }},
    {"upper_bound", [](Tree &t, Item &) { t.set.upper_bound(65); }},
    {"equal_range", [](Tree &t, Item &) { t.set.equal_range(25); }},
    {"predecessor", [](Tree &t, Item &) { t.set.predecessor(51); }},
    {"step back",
     [](Tree &t, Item &) {
         // Stepping back runs the user's code as well: the test requires each operation to make at
         // least one call at both sites. The exception is caught to look at the iterator, then
         // rethrown for the caller to count.
         auto it = t.set.iterator_to(*t.by_key[55]);
         try {
             --it;
         } catch (const Boom &) {
             EXPECT_EQ(it->key, 55); // the iterator did not move
             throw;
         }
     }},
    {"erase a range", [](Tree &t, Item &) { t.set.erase(t.set.find(20), t.set.find(30)); }},
};

} // namespace

TEST(CxxExceptionTest, AThrowAtEveryPositionOfADescentLeavesTheTreeAsItWas)
{
    for (Site site : {Site::compare, Site::key}) {
        for (const Operation &op : kOperations) {
            // A clean run counts the calls of the site.
            Tree counted(kKeys);
            Item spare_counted(33);
            // The run with -1 gives the number of calls, and the loop below then throws at each of
            // them in turn. The same keys build the same tree, so call k falls at the same point
            // of the descent.
            g_fuse = Fuse{site, -1, 0};
            op.run(counted, spare_counted);
            const int calls = g_fuse.calls;
            g_fuse = Fuse{};
            ASSERT_GT(calls, 0) << op.name;
            for (int k = 1; k <= calls; ++k) {
                SCOPED_TRACE(std::string(op.name) + (site == Site::key ? ", key" : ", compare") +
                             ", throw at call " + std::to_string(k));
                Tree t(kKeys);
                Item spare(33);
                // Recognizable values are put in the unlinked header. If the insertion wrote to it
                // before the throwing call, the final check for 7 would fail.
                spare.node = e_avl_node{&spare.node, &spare.node, 7, 5};
                const std::string before = shape(t.set.root());
                g_fuse = Fuse{site, k, 0};
                bool thrown = false;
                try {
                    op.run(t, spare);
                } catch (const Boom &boom) {
                    thrown = true;
                    EXPECT_EQ(boom.call, k);
                }
                // Disarmed before the checks, so that a comparison or key extraction made by them
                // cannot throw.
                g_fuse = Fuse{};
                // An erased range keeps the records erased before the throwing comparison
                // (20, the first of [20, 30), or none) and every other one.
                if (std::string(op.name) == "erase a range") {
                    EXPECT_TRUE(thrown);
                    std::vector<int> all = kKeys;
                    std::sort(all.begin(), all.end());
                    std::vector<int> without_20 = all;
                    without_20.erase(std::find(without_20.begin(), without_20.end(), 20));
                    // The operation includes the two find calls, and a throw there leaves all the
                    // keys. Once the erasure has begun, 20 may be gone, but 25 must still be there
                    // whenever a comparison throws.
                    const std::vector<int> left = keys_of(t.set);
                    EXPECT_TRUE(left == all || left == without_20);
                    EXPECT_EQ(t.set.size(), left.size());
                    EXPECT_TRUE(check_tree(t.set.root(), static_cast<long>(left.size())));
                    continue;
                }
                EXPECT_TRUE(thrown);
                EXPECT_EQ(shape(t.set.root()), before);
                EXPECT_TRUE(check_tree(t.set.root(), static_cast<long>(kKeys.size())));
                EXPECT_EQ(t.set.size(), kKeys.size());
                EXPECT_EQ(fields_of(&spare.node).right_thread, 7); // the new record untouched
            }
        }
    }
}

TEST(CxxExceptionTest, ThrowingWalkCallbacksLeaveNoHoldUnreleased)
{
    enum class Thrower { visit, hold, release };
    for (Thrower thrower : {Thrower::visit, Thrower::hold, Thrower::release}) {
        for (int at = 1; at <= 7; ++at) {
            SCOPED_TRACE(std::to_string(static_cast<int>(thrower)) + " throws at call " +
                         std::to_string(at));
            Tree t({4, 2, 6, 1, 3, 5, 7});
            std::map<int, int> held; // holds minus releases per key
            int calls = 0;
            auto maybe_throw = [&](Thrower who) {
                // The first condition guards the count, so calls of the other two callbacks do not
                // add to it. Seven records give each callback at least seven calls, so each value
                // of `at` must lead to a throw.
                if (who == thrower && ++calls == at) {
                    throw Boom{at};
                }
            };
            bool thrown = false;
            try {
                t.set.walk_holding([&](Item &) { maybe_throw(Thrower::visit); },
                                   [&](Item &i) {
                                       maybe_throw(Thrower::hold);
                                       ++held[i.key]; // a hold that threw holds nothing
                                   },
                                   [&](Item &i) {
                                       // The release is counted before it may throw, the reverse
                                       // of the hold above: a release that throws has still let
                                       // go, and a second one for the same record would make the
                                       // balance -1.
                                       --held[i.key];
                                       maybe_throw(Thrower::release);
                                   });
            } catch (const Boom &) {
                thrown = true;
            }
            EXPECT_TRUE(thrown);
            for (const auto &[key, balance] : held) {
                EXPECT_EQ(balance, 0) << "record " << key;
            }
            EXPECT_TRUE(check_tree(t.set.root(), 7));
        }
    }
}

TEST(CxxExceptionTest, AComparisonThrowingAfterAnErasureInTheHoldingWalkReleasesAll)
{
    // The walk's visit erases its record, so the walk compares to find the next one; a throw
    // there leaves the erasures done, the tree valid, and every hold released.
    for (int at = 1; at <= 6; ++at) {
        SCOPED_TRACE("throw at comparison " + std::to_string(at));
        Tree t({4, 2, 6, 1, 3, 5, 7});
        int balance = 0;
        g_fuse = Fuse{Site::compare, at, 0};
        // The visit erases the record it was given, which the walk holds at that moment. One
        // balance for all records is enough here, since the hold and release callbacks themselves
        // do not throw.
        EXPECT_THROW(t.set.walk_holding([&](Item &i) { t.set.erase(i); },
                                        [&](Item &) { ++balance; }, [&](Item &) { --balance; }),
                     Boom);
        g_fuse = Fuse{};
        EXPECT_EQ(balance, 0);
        // The expected size is read from the set, because the number of erasures completed depends
        // on which comparison threw.
        EXPECT_TRUE(check_tree(t.set.root(), static_cast<long>(t.set.size())));
    }
}

TEST(CxxExceptionTest, AThrowingVisitLeavesThePlainWalkAndTheTree)
{
    Tree t({2, 1, 3});
    std::vector<int> visited;
    EXPECT_THROW(t.set.walk([&](const Item &i) {
        record_call(visited, i.key);
        if (i.key == 2) {
            throw Boom{2};
        }
    }),
                 Boom);
    // The walk goes in key order and ends at the throw: 1 and 2 were visited, 3 was not.
    EXPECT_EQ(visited, (std::vector<int>{1, 2}));
    EXPECT_TRUE(check_tree(t.set.root(), 3));
}

TEST(CxxExceptionTest, AThrowingDisposerLeavesTheRestAsAValidTree)
{
    const std::vector<int> keys = {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    for (int at = 1; at <= static_cast<int>(keys.size()); ++at) {
        SCOPED_TRACE("disposer throws at record " + std::to_string(at));
        CountedItemSet s;
        for (int k : keys) {
            // The set does not own its records; they come from new and are freed by the disposers
            // below.
            ASSERT_TRUE(s.insert(*new Item(k)).second);
        }
        std::vector<int> disposed;
        int calls = 0;
        try {
            s.clear_and_dispose([&](Item &i) {
                record_call(disposed, i.key);
                EXPECT_EQ(fields_of(&i.node), (Fields{0, 0, 2, 0}));
                delete &i; // handed over: freed even by the disposer that throws
                // The record is already freed when this throws, so the set must have unlinked it
                // before calling the disposer; otherwise the remaining tree would lead to freed
                // memory.
                if (++calls == at) {
                    throw Boom{at};
                }
            });
            ADD_FAILURE() << "no exception";
        } catch (const Boom &) {
        }
        // The first `at` records, in order, were handed over; the rest are a valid tree.
        std::vector<int> expected_disposed;
        std::vector<int> expected_left;
        // With `at` equal to 3, records 1 to 3 were handed over, the throwing one included, and 4
        // to 15 remain. With 15 nothing remains and the set must be empty.
        for (int k = 1; k <= 15; ++k) {
            (k <= at ? expected_disposed : expected_left).push_back(k);
        }
        EXPECT_EQ(disposed, expected_disposed);
        EXPECT_EQ(keys_of(s), expected_left);
        EXPECT_EQ(s.size(), expected_left.size());
        EXPECT_TRUE(check_tree(s.root(), static_cast<long>(expected_left.size())));
        // A second call takes up the records that the throw left behind and frees them, which
        // shows that the set can still be used after the exception.
        s.clear_and_dispose([](Item &i) { delete &i; });
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.size(), 0u);
    }
}
