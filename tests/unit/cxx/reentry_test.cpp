// SPDX-License-Identifier: MIT
// Callbacks that re-enter the set that handed them a record: a walk's visit, a holding walk's
// visit, hold and release, and clear_and_dispose's disposer. What each may change it changes in
// every mode, with no record lost; what each must not change stops the process, in safe-link
// mode or, where a record would otherwise be lost, in every mode.
#include "cxx_support.h"
#include "death_support.h"

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

using namespace avltest;

namespace
{

// Records owned here, each findable by key whether it is in the set or not.
template <class Set> struct Records {
    using Rec = typename Set::record_type;
    std::map<int, std::unique_ptr<Rec>> all;
    Set set;

    explicit Records(const std::vector<int> &keys)
    {
        for (int k : keys) {
            EXPECT_TRUE(set.insert(add(k)).second);
        }
    }
    // A new record, in no set.
    Rec &add(int key) { return *(all[key] = std::make_unique<Rec>(key)); }
    Rec &operator[](int key) { return *all.at(key); }
    ~Records() { set.clear(); }
};

// The same tests over an unchecked set (a plain e_avl_node hook) and a safe-link one.
template <class Set> class ReentryTest : public testing::Test
{
};
using BothModes = testing::Types<ItemSet, SafeSet>;
struct ModeNames {
    template <class Set> static std::string GetName(int)
    {
        return Set::safe_link ? "SafeLink" : "Unchecked";
    }
};
TYPED_TEST_SUITE(ReentryTest, BothModes, ModeNames);

void no_core_dump()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A re-entry that must stop the process, and the message it must stop with.
struct Stop {
    const char *name;
    std::function<void()> run;
};

void expect_each_stops(const std::vector<Stop> &cases, const char *message)
{
    use_threadsafe_death_tests();
    for (const Stop &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                no_core_dump();
                write_coverage_on_abort();
                c.run();
            },
            testing::KilledBySignal(SIGABRT), message);
    }
}

// clear_and_dispose of the set of 1, 2, 3 and 4, the disposer called as dispose(set, record,
// late), late being a record in no set.
template <class Set, class Dispose> void clear_with(Dispose dispose)
{
    Records<Set> r({1, 2, 3, 4});
    auto &late = r.add(10);
    r.set.clear_and_dispose([&](auto &i) { dispose(r.set, i, late); });
}

constexpr char kDisposerChangedTheSet[] =
    "Assertion `a disposer of clear_and_dispose changed the set being cleared' failed";
constexpr char kHoldErasedNext[] =
    "Assertion `a hold or release of walk_holding erased the record the walk holds next' failed";

} // namespace

TYPED_TEST(ReentryTest, WalkVisitInsertsAndErasesOtherRecords)
{
    // The walk goes on by the thread of the record it handed over: it visits 35, inserted after
    // 30, and not 60, erased before it got there.
    Records<TypeParam> r({10, 20, 30, 40, 50, 60, 70});
    r.add(35);
    r.add(5);
    std::vector<int> visited;
    EXPECT_TRUE(r.set.walk([&](auto &i) {
        record_call(visited, i.key);
        if (i.key == 30) {
            EXPECT_TRUE(r.set.insert(r[35]).second);
            EXPECT_TRUE(r.set.insert(r[5]).second);
            EXPECT_TRUE(r.set.erase(r[60]));
            EXPECT_TRUE(r.set.erase(r[20]));
            EXPECT_EQ(r.set.check(7).code, E_AVL_CHECK_OK);
        }
    }));
    EXPECT_EQ(visited, (std::vector<int>{10, 20, 30, 35, 40, 50, 70}));
    EXPECT_EQ(keys_of(r.set), (std::vector<int>{5, 10, 30, 35, 40, 50, 70}));
}

TYPED_TEST(ReentryTest, HoldingWalkCallbacksInsertAndEraseOtherRecords)
{
    struct Case {
        const char *name;
        char callback; // 'v' visit, 'h' hold, 'r' release: the one that changes the set
        int at;        // the key whose callback does it
        std::vector<int> inserts, erases;
        std::vector<int> visited;
    };
    const Case cases[] = {
        // hold(30) runs before 30's visit: 35 then follows 30, and 50 is gone before the walk
        // reaches it.
        {"hold inserts after, erases ahead", 'h', 30, {35}, {50}, {10, 20, 30, 35, 40, 60}},
        // release(20) runs once 30 is held: the walk goes on from 30, so 25 comes too late.
        {"release erases its own, inserts behind", 'r', 20, {25}, {20}, {10, 20, 30, 40, 50, 60}},
        {"release erases ahead", 'r', 10, {}, {40, 50}, {10, 20, 30, 60}},
        // visit erases its own record: the walk goes on from 40's key, at 45.
        {"visit erases its own and the next", 'v', 40, {45}, {40, 50}, {10, 20, 30, 40, 45, 60}},
        {"hold of the first inserts before it", 'h', 10, {5}, {}, {10, 20, 30, 40, 50, 60}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Records<TypeParam> r({10, 20, 30, 40, 50, 60});
        for (int k : c.inserts) {
            r.add(k);
        }
        std::map<int, int> holds; // key: holds minus releases
        std::vector<int> visited;
        auto change = [&](char who, const auto &i) {
            if (who != c.callback || i.key != c.at) {
                return;
            }
            for (int k : c.inserts) {
                EXPECT_TRUE(r.set.insert(r[k]).second);
            }
            for (int k : c.erases) {
                EXPECT_TRUE(r.set.erase(r[k]));
            }
            EXPECT_EQ(r.set.check().code, E_AVL_CHECK_OK);
        };
        EXPECT_TRUE(r.set.walk_holding(
            [&](auto &i) {
                EXPECT_EQ(holds[i.key], 1) << "visit of an unheld " << i.key;
                record_call(visited, i.key);
                change('v', i);
            },
            [&](auto &i) {
                ++holds[i.key];
                change('h', i);
            },
            [&](auto &i) {
                --holds[i.key];
                change('r', i);
            }));
        EXPECT_EQ(visited, c.visited);
        // Left: the six, with the insertions and without the erasures.
        std::set<int> model{10, 20, 30, 40, 50, 60};
        model.insert(c.inserts.begin(), c.inserts.end());
        for (int k : c.erases) {
            model.erase(k);
        }
        const std::vector<int> left(model.begin(), model.end());
        EXPECT_EQ(keys_of(r.set), left);
        EXPECT_EQ(r.set.check(left.size()).code, E_AVL_CHECK_OK);
        for (const auto &[key, count] : holds) {
            EXPECT_EQ(count, 0) << key;
        }
    }
}

TYPED_TEST(ReentryTest, DisposerMayLookUpAndFillAnotherSetWithNoRecordLost)
{
    // The set being cleared reads as empty to its disposers: lookups and erasures find nothing.
    // Each record goes to the other set; when a disposer throws, the records not yet handed
    // over stay: every record is in exactly one of the two sets.
    for (int throw_at : {0, 4}) {
        SCOPED_TRACE(throw_at);
        Records<TypeParam> r({4, 2, 6, 1, 3, 5, 7});
        TypeParam other;
        auto dispose = [&](auto &i) {
            EXPECT_TRUE(r.set.empty());
            EXPECT_EQ(r.set.find(i.key), r.set.end());
            EXPECT_EQ(r.set.erase_key(7), nullptr);
            if (i.key < 7) {
                EXPECT_FALSE(r.set.erase(r[7])); // not handed over yet, so still linked
            }
            EXPECT_TRUE(other.insert(i).second);
            if (i.key == throw_at) {
                throw std::runtime_error("disposer");
            }
        };
        if (throw_at == 0) {
            r.set.clear_and_dispose(dispose);
        } else {
            EXPECT_THROW(r.set.clear_and_dispose(dispose), std::runtime_error);
        }
        const std::vector<int> kept =
            throw_at == 0 ? std::vector<int>{} : std::vector<int>{5, 6, 7};
        const std::vector<int> moved =
            throw_at == 0 ? std::vector<int>{1, 2, 3, 4, 5, 6, 7} : std::vector<int>{1, 2, 3, 4};
        EXPECT_EQ(keys_of(r.set), kept);
        EXPECT_EQ(keys_of(other), moved);
        EXPECT_EQ(r.set.check(kept.size()).code, E_AVL_CHECK_OK);
        EXPECT_EQ(other.check(moved.size()).code, E_AVL_CHECK_OK);
        other.clear();
    }
}

TYPED_TEST(ReentryTest, DisposerInsertingIntoTheSetItClearsStopsInEveryMode)
{
    // The records not yet handed over could not be relinked beside a record inserted
    // meanwhile, should a later disposer throw: the insertion stops the process as soon as its
    // disposer returns or throws, before any record can be lost.
    using Rec = typename TypeParam::record_type;
    expect_each_stops(
        {
            {"a disposer puts its record back",
             [] {
                 clear_with<TypeParam>([](TypeParam &s, Rec &i, Rec &) {
                     if (i.key == 2) {
                         s.insert(i);
                     }
                 });
             }},
            {"a disposer inserts a new record and a later one throws",
             [] {
                 clear_with<TypeParam>([](TypeParam &s, Rec &i, Rec &late) {
                     if (i.key == 2) {
                         s.insert(late);
                     }
                     if (i.key == 3) {
                         throw std::runtime_error("disposer");
                     }
                 });
             }},
            {"a disposer inserts and throws",
             [] {
                 clear_with<TypeParam>([](TypeParam &s, Rec &i, Rec &late) {
                     if (i.key == 1) {
                         s.insert(late);
                         throw std::runtime_error("disposer");
                     }
                 });
             }},
        },
        kDisposerChangedTheSet);
}

TYPED_TEST(ReentryTest, ClonerLinkingIntoTheSetBeingFilledStopsInEveryMode)
{
    // The set being filled is empty while its clones are made; a record linked into it then
    // would be overwritten by the copied shape and lost, so the process stops instead.
    using Rec = typename TypeParam::record_type;
    expect_each_stops({{"a cloner inserts a record into the set it fills",
                        [] {
                            Records<TypeParam> source({1, 2, 3});
                            TypeParam target;
                            std::vector<std::unique_ptr<Rec>> clones;
                            Rec stray(10);
                            target.clone_from(
                                source.set,
                                [&](const Rec &r) -> Rec & {
                                    if (r.key == 2) {
                                        target.insert(stray);
                                    }
                                    clones.push_back(std::make_unique<Rec>(r.key));
                                    return *clones.back();
                                },
                                [](Rec &) {});
                        }}},
                      "Assertion `a cloner of clone_from linked a record into the set being "
                      "filled' failed");
}

TEST(SafeLinkReentryDeathTest, WhatACallbackMustNotChangeStops)
{
    expect_each_stops(
        {
            {"a disposer inserts a record and erases it again",
             [] {
                 clear_with<SafeSet>([](SafeSet &s, SafeItem &i, SafeItem &late) {
                     if (i.key == 2) {
                         s.insert(late);
                         s.erase(late);
                     }
                 });
             }},
            {"a disposer clears the set",
             [] { clear_with<SafeSet>([](SafeSet &s, SafeItem &, SafeItem &) { s.clear(); }); }},
        },
        kDisposerChangedTheSet);
    expect_each_stops(
        {
            {"hold erases the record it is handed",
             [] {
                 Records<SafeSet> r({1, 2, 3});
                 r.set.walk_holding([](SafeItem &) {},
                                    [&](SafeItem &i) {
                                        if (i.key == 2) {
                                            r.set.erase(i);
                                        }
                                    },
                                    [](SafeItem &) {});
             }},
            {"hold erases the first record",
             [] {
                 Records<SafeSet> r({1, 2, 3});
                 r.set.walk_holding([](SafeItem &) {}, [&](SafeItem &i) { r.set.erase(i); },
                                    [](SafeItem &) {});
             }},
            {"release erases the record held next",
             [] {
                 Records<SafeSet> r({1, 2, 3});
                 r.set.walk_holding([](SafeItem &) {}, [](SafeItem &) {},
                                    [&](SafeItem &i) {
                                        if (i.key == 1) {
                                            r.set.erase(r[2]);
                                        }
                                    });
             }},
            {"release clears the set",
             [] {
                 Records<SafeSet> r({1, 2, 3});
                 r.set.walk_holding([](SafeItem &) {}, [](SafeItem &) {},
                                    [&](SafeItem &) { r.set.clear(); });
             }},
        },
        kHoldErasedNext);
    expect_each_stops({{"a walk's visit clears the set",
                        [] {
                            Records<SafeSet> r({1, 2, 3});
                            r.set.walk([&](SafeItem &) { r.set.clear(); });
                        }}},
                      "Assertion `a walk's visit erased the record it was handed");
}

TEST(ReentryTest, UncheckedHoldErasingTheRecordHeldNextHandsItOverAndGoesOn)
{
    // With the mode off nothing stops it: the visit is handed 3, no longer in the set, and the
    // walk goes on after 3's key. No record is lost and every hold is released.
    Records<ItemSet> r({1, 2, 3, 4, 5});
    std::vector<int> visited;
    int holds = 0;
    EXPECT_TRUE(r.set.walk_holding(
        [&](Item &i) {
            record_call(visited, i.key);
            if (i.key == 3) {
                EXPECT_EQ(fields_of(&i.node), (Fields{0, 0, 2, 0}));
            }
        },
        [&](Item &i) {
            ++holds;
            if (i.key == 3) {
                EXPECT_TRUE(r.set.erase(i));
            }
        },
        [&](Item &) { --holds; }));
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(holds, 0);
    EXPECT_EQ(keys_of(r.set), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(r.set.check(4).code, E_AVL_CHECK_OK);
}
