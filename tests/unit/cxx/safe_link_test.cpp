// SPDX-License-Identifier: MIT
// Safe-link mode: a set_hook knows whether it is linked, and each misuse stops the process with
// one message naming it (in every build type, through basic_set_hook<true>); the checks' helpers
// (the safe destructor and clear()) leave every hook detached; with the mode off the hook is the
// bare header.
#include "cxx_support.h"
#include "death_support.h"
#include "tree_probe.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace avltest;

namespace
{

static_assert(sizeof(pomel_avl::set_hook) == sizeof(e_avl_node) &&
              sizeof(pomel_avl::basic_set_hook<true>) == 24 &&
              std::is_standard_layout_v<pomel_avl::basic_set_hook<true>>);
static_assert(std::is_trivially_destructible_v<pomel_avl::basic_set_hook<false>> &&
              !std::is_trivially_destructible_v<pomel_avl::basic_set_hook<true>>);
static_assert(std::is_convertible_v<pomel_avl::set_hook *, e_avl_node *>);
// The default follows NDEBUG.
#ifdef NDEBUG
static_assert(std::is_same_v<pomel_avl::set_hook, pomel_avl::basic_set_hook<false>>);
#else
static_assert(std::is_same_v<pomel_avl::set_hook, pomel_avl::basic_set_hook<true>>);
#endif
// A set with an unchecked hook keeps nothing but the root and the bottom of its right spine, and
// destroys nothing.
struct PlainItem {
    int key = 0;
    pomel_avl::basic_set_hook<false> hook;
};
using PlainSet =
    pomel_avl::set<PlainItem, &PlainItem::hook, pomel_avl::key_member<&PlainItem::key>>;
static_assert(SafeSet::safe_link && !PlainSet::safe_link && !ItemSet::safe_link);
static_assert(std::is_trivially_destructible_v<PlainSet> && sizeof(PlainSet) == sizeof(ItemSet));
static_assert(!std::is_trivially_destructible_v<SafeSet>);

void no_core_dump()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

bool detached(const SafeItem &i)
{
    return !i.hook.is_linked() && i.hook.left == nullptr && i.hook.right == nullptr &&
           i.hook.right_thread == 2 && i.hook.balance == 0;
}

// A misuse and the message that must come with its SIGABRT.
struct Misuse {
    const char *name;
    std::function<void()> run;
    const char *message;
};

void expect_each_stops_with_its_message(const std::vector<Misuse> &cases)
{
    use_threadsafe_death_tests();
    for (const Misuse &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                no_core_dump();
                write_coverage_on_abort();
                c.run();
            },
            testing::KilledBySignal(SIGABRT), c.message);
    }
}

// Each misuse below is the one statement of its function, three lines below the constant that
// names its line, so that a test can tell that the abort names this file, that line and that
// function: the caller's call, not the header's check. (Kept as written, so that the lines
// stay where the constants say.)
// clang-format off
constexpr int kInsertLine = __LINE__ + 3;
void insert_linked_here(SafeSet &s, SafeItem &a)
{
    s.insert(a);
}
constexpr int kCommitLinkedLine = __LINE__ + 3;
void commit_linked_here(SafeSet &s, SafeItem &a, const SafeSet::insert_commit_data &data)
{
    s.insert_commit(a, data);
}
constexpr int kCommitStaleLine = __LINE__ + 3;
void commit_stale_here(SafeSet &s, SafeItem &a, const SafeSet::insert_commit_data &data)
{
    s.insert_commit(a, data);
}
constexpr int kEraseLine = __LINE__ + 3;
void erase_unlinked_here(SafeSet &s, SafeItem &a)
{
    s.erase(a);
}
constexpr int kEraseIteratorLine = __LINE__ + 3;
void erase_iterator_here(SafeSet &s, SafeSet::const_iterator it)
{
    s.erase(it);
}
constexpr int kEraseRangeLine = __LINE__ + 3;
void erase_range_here(SafeSet &s, SafeSet::const_iterator first)
{
    s.erase(first, s.cend());
}
constexpr int kWalkLine = __LINE__ + 3;
void walk_erasing_here(SafeSet &s)
{
    s.walk([&](SafeItem &i) { s.erase(i); });
}
constexpr int kWalkHoldingLine = __LINE__ + 3;
void walk_holding_erasing_next_here(SafeSet &s)
{
    s.walk_holding([](SafeItem &) {}, [&](SafeItem &i) { s.erase(i); }, [](SafeItem &) {});
}
constexpr int kDisposeLine = __LINE__ + 3;
void dispose_reinserting_here(SafeSet &s)
{
    s.clear_and_dispose([&](SafeItem &i) { s.insert(i); });
}
// clang-format on

// The death-test pattern of an abort at this file's line, in function, with message.
std::string at_caller(int line, const char *function, const char *message)
{
    return "safe_link_test\\.cpp:" + std::to_string(line) + ": .*" + function + ".*: Assertion `" +
           message;
}

constexpr char kStaleCommit[] =
    "Assertion `committing an insert_check whose set changed since \\(or another set's\\)' "
    "failed";

} // namespace

TEST(SafeLinkTest, HooksStartDetachedAndTellWhetherTheyAreLinked)
{
    SafeItem a(1);
    EXPECT_TRUE(detached(a));
    {
        SafeSet s;
        ASSERT_TRUE(s.insert(a).second);
        EXPECT_TRUE(a.hook.is_linked());
        // A copy of a linked record is not in any tree; assignment leaves the links alone.
        SafeItem copy(a);
        EXPECT_TRUE(detached(copy));
        copy = a;
        EXPECT_TRUE(detached(copy));
        a = copy;
        EXPECT_TRUE(a.hook.is_linked());
        EXPECT_EQ(s.check(1).code, E_AVL_CHECK_OK);
        EXPECT_TRUE(s.erase(a));
        EXPECT_TRUE(detached(a));
        s.insert(a);
    } // the safe set's destructor detaches a, so that a may die after it
    EXPECT_TRUE(detached(a));
}

TEST(SafeLinkTest, ClearAndClearAndDisposeDetachEveryHook)
{
    std::vector<std::unique_ptr<SafeItem>> items;
    SafeSet s;
    for (int k : {5, 3, 8, 1, 4, 7, 9}) {
        items.push_back(std::make_unique<SafeItem>(k));
        s.insert(*items.back());
    }
    s.clear();
    EXPECT_TRUE(s.empty());
    for (auto &i : items) {
        EXPECT_TRUE(detached(*i)) << i->key;
        s.insert(*i); // and each goes in again
    }
    EXPECT_EQ(s.check(7).code, E_AVL_CHECK_OK);
    int disposed = 0;
    s.clear_and_dispose([&](SafeItem &i) {
        EXPECT_TRUE(detached(i));
        ++disposed;
    });
    EXPECT_EQ(disposed, 7);
    EXPECT_TRUE(s.empty());
}

TEST(SafeLinkDeathTest, EachMisuseStopsWithItsMessage)
{
    expect_each_stops_with_its_message({
        {"inserting a record twice",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             s.insert(a);
         },
         "inserting a record whose hook is already linked"},
        {"inserting a record that another set holds",
         [] {
             SafeSet first;
             SafeSet second;
             SafeItem a(1);
             first.insert(a);
             second.insert(a);
         },
         "inserting a record whose hook is already linked"},
        {"committing a linked record",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             SafeSet::insert_commit_data data;
             s.insert_check(2, data);
             s.insert_commit(a, data);
         },
         "inserting a record whose hook is already linked"},
        {"erasing a record never inserted",
         [] {
             SafeSet s;
             SafeItem a(1);
             SafeItem b(2);
             s.insert(a);
             s.erase(b);
         },
         "erasing a record whose hook is not linked"},
        {"erasing a record twice through an iterator",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             auto it = s.begin();
             s.erase(a);
             s.erase(it);
         },
         "erasing a record whose hook is not linked"},
        {"erasing end()",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             s.erase(s.end());
         },
         "erasing end\\(\\), which names no record"},
        {"destroying a linked record",
         [] {
             SafeSet s;
             auto *a = new SafeItem(1);
             s.insert(*a);
             delete a;
         },
         "destroying a record whose hook is still linked"},
        {"a range-for erasing its current record",
         [] {
             SafeSet s;
             SafeItem a(1);
             SafeItem b(2);
             s.insert(a);
             s.insert(b);
             for (SafeItem &i : s) {
                 s.erase(i);
             }
         },
         "advancing an iterator whose record was erased"},
        {"stepping back from an erased record",
         [] {
             SafeSet s;
             SafeItem a(1);
             SafeItem b(2);
             s.insert(a);
             s.insert(b);
             auto it = s.find(2);
             s.erase(b);
             --it;
         },
         "moving back an iterator whose record was erased"},
        {"a plain walk whose visit erases its record",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             s.walk([&](SafeItem &i) { s.erase(i); });
         },
         "a walk's visit erased the record it was handed"},
    });
}

// A multiset refuses no key, so only the hook's state stops a record linked twice.
TEST(SafeLinkDeathTest, EachMultisetMisuseStopsWithItsMessage)
{
    using SafeMultiset =
        pomel_avl::multiset<SafeItem, &SafeItem::hook, pomel_avl::key_member<&SafeItem::key>>;
    expect_each_stops_with_its_message({
        {"inserting a record twice",
         [] {
             SafeMultiset s;
             SafeItem a(1);
             s.insert(a);
             s.insert(a);
         },
         "inserting a record whose hook is already linked"},
        {"erasing a record never inserted, beside records of its key",
         [] {
             SafeMultiset s;
             SafeItem a(1);
             SafeItem b(1);
             s.insert(a);
             s.erase(b);
         },
         "erasing a record whose hook is not linked"},
        {"stepping back from an erased record among equals",
         [] {
             SafeMultiset s;
             SafeItem a(1);
             SafeItem b(1);
             s.insert(a);
             s.insert(b);
             auto it = s.iterator_to(b);
             s.erase(b);
             --it;
         },
         "moving back an iterator whose record was erased"},
    });
}

TEST(SafeLinkTest, UncheckedHooksAllowWhatTheCheckedOnesStopAt)
{
    // The same misuse that needs no tree surgery, with the mode off: erasing a record that is
    // not in the set answers false, and a range-for that erases its record ends after it.
    PlainSet s;
    PlainItem a{1, {}};
    PlainItem b{2, {}};
    PlainItem stranger{3, {}};
    s.insert(a);
    s.insert(b);
    EXPECT_FALSE(s.erase(stranger));
    int visited = 0;
    for (PlainItem &i : s) {
        ++visited;
        s.erase(i);
    }
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(s.size(), 1u);
    s.clear(); // O(1): b keeps its stale links
    EXPECT_TRUE(b.hook.is_linked());
}

TEST(InsertCommitDeathTest, AWayDownThatEndsAtNoEmptyLinkStopsBeforeAnyWrite)
{
    // Checked with the mode off too: the replay tests each link it passes anyway.
    expect_each_stops_with_its_message({
        {"data never filled in, in a non-empty set",
         [] {
             PlainSet s;
             PlainItem a{1, {}};
             PlainItem b{2, {}};
             s.insert(a);
             PlainSet::insert_commit_data never_filled;
             s.insert_commit(b, never_filled);
         },
         "position_ends_at_an_empty_link"},
        {"the same data committed twice",
         [] {
             // 20 over 10 and 30: 25 becomes 30's left child, and no rotation moves it.
             PlainSet s;
             PlainItem items[4] = {{20, {}}, {10, {}}, {30, {}}, {25, {}}};
             s.insert(items[0]);
             s.insert(items[1]);
             s.insert(items[2]);
             PlainSet::insert_commit_data data;
             ASSERT_TRUE(s.insert_check(25, data).second);
             s.insert_commit(items[3], data);
             PlainItem again{25, {}};
             s.insert_commit(again, data);
         },
         "position_ends_at_an_empty_link"},
        {"data from a deeper tree, after erasures",
         [] {
             PlainSet s;
             PlainItem items[7] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}};
             for (PlainItem &i : items) {
                 s.insert(i);
             }
             PlainSet::insert_commit_data data;
             PlainItem late{8, {}};
             ASSERT_TRUE(s.insert_check(late.key, data).second);
             s.erase(items[6]);
             s.erase(items[5]);
             s.erase(items[4]);
             s.insert_commit(late, data);
         },
         "position_passes_through_nodes"},
    });
}

TEST(SafeLinkDeathTest, AnAbortNamesTheCallersFileLineAndFunction)
{
    // Every member that makes a safe-link check takes its caller's place as a defaulted last
    // argument; the standard assertion failure then names it, with the usual message.
    use_threadsafe_death_tests();
    struct Case {
        const char *name;
        std::function<void()> run;
        std::string pattern;
    };
    const Case cases[] = {
        {"insert",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             insert_linked_here(s, a);
         },
         at_caller(kInsertLine, "insert_linked_here",
                   "inserting a record whose hook is already linked")},
        {"insert_commit of a linked record",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             SafeSet::insert_commit_data data;
             s.insert_check(2, data);
             commit_linked_here(s, a, data);
         },
         at_caller(kCommitLinkedLine, "commit_linked_here",
                   "inserting a record whose hook is already linked")},
        {"insert_commit after a change",
         [] {
             SafeSet s;
             SafeItem a(1);
             SafeItem b(2);
             SafeSet::insert_commit_data data;
             s.insert_check(2, data);
             s.insert(a);
             commit_stale_here(s, b, data);
         },
         at_caller(kCommitStaleLine, "commit_stale_here",
                   "committing an insert_check whose set changed since")},
        {"erase",
         [] {
             SafeSet s;
             SafeItem a(1);
             erase_unlinked_here(s, a);
         },
         at_caller(kEraseLine, "erase_unlinked_here", "erasing a record whose hook is not linked")},
        {"erase(end())",
         [] {
             SafeSet s;
             erase_iterator_here(s, s.cend());
         },
         at_caller(kEraseIteratorLine, "erase_iterator_here", "erasing end")},
        {"erase(first, last)",
         [] {
             SafeSet s;
             SafeItem items[3] = {SafeItem(1), SafeItem(2), SafeItem(3)};
             for (SafeItem &i : items) {
                 s.insert(i);
             }
             auto it = s.find(2);
             s.erase(items[1]);
             erase_range_here(s, it);
         },
         at_caller(kEraseRangeLine, "erase_range_here",
                   "erasing a record whose hook is not linked")},
        {"walk",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             walk_erasing_here(s);
         },
         at_caller(kWalkLine, "walk_erasing_here", "a walk's visit erased the record")},
        {"walk_holding",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             walk_holding_erasing_next_here(s);
         },
         at_caller(kWalkHoldingLine, "walk_holding_erasing_next_here",
                   "a hold or release of walk_holding erased the record the walk holds next")},
        {"clear_and_dispose",
         [] {
             SafeSet s;
             SafeItem a(1);
             s.insert(a);
             dispose_reinserting_here(s);
         },
         at_caller(kDisposeLine, "dispose_reinserting_here",
                   "a disposer of clear_and_dispose changed the set being cleared")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                no_core_dump();
                write_coverage_on_abort();
                c.run();
            },
            testing::KilledBySignal(SIGABRT), c.pattern);
    }
}

TEST(InsertCommitDeathTest, SafeLinkStopsACommitAfterAnyChangeSinceItsCheck)
{
    // Each change here leaves an empty link where the way down ends, or even the very tree the
    // check saw: the way down alone cannot tell, the set's change count can.
    struct Records {
        SafeItem items[8] = {SafeItem(10), SafeItem(20), SafeItem(30), SafeItem(40),
                             SafeItem(50), SafeItem(60), SafeItem(25), SafeItem(70)};
        SafeSet s;
        SafeSet::insert_commit_data data;
        Records()
        {
            for (int i = 0; i < 6; ++i) {
                s.insert(items[i]);
            }
            EXPECT_TRUE(s.insert_check(25, data).second);
        }
    };
    expect_each_stops_with_its_message({
        {"an insertion elsewhere",
         [] {
             Records r;
             r.s.insert(r.items[7]);
             r.s.insert_commit(r.items[6], r.data);
         },
         kStaleCommit},
        {"an erasure elsewhere",
         [] {
             Records r;
             r.s.erase(r.items[5]);
             r.s.insert_commit(r.items[6], r.data);
         },
         kStaleCommit},
        {"an insertion erased again: the same tree",
         [] {
             Records r;
             r.s.insert(r.items[7]);
             r.s.erase(r.items[7]);
             r.s.insert_commit(r.items[6], r.data);
         },
         kStaleCommit},
        {"a clear and the same records inserted again",
         [] {
             Records r;
             r.s.clear();
             for (int i = 0; i < 6; ++i) {
                 r.s.insert(r.items[i]);
             }
             r.s.insert_commit(r.items[6], r.data);
         },
         kStaleCommit},
        {"a swap there and back",
         [] {
             Records r;
             SafeSet other;
             r.s.swap(other);
             r.s.swap(other);
             r.s.insert_commit(r.items[6], r.data);
         },
         kStaleCommit},
        {"the data of another set with the same tree",
         [] {
             Records r;
             SafeItem copies[6] = {SafeItem(10), SafeItem(20), SafeItem(30),
                                   SafeItem(40), SafeItem(50), SafeItem(60)};
             SafeSet twin;
             for (SafeItem &i : copies) {
                 twin.insert(i);
             }
             twin.insert_commit(r.items[6], r.data);
         },
         kStaleCommit},
        {"data never filled in, in an empty set",
         [] {
             SafeSet s;
             SafeItem a(1);
             SafeSet::insert_commit_data never_filled;
             s.insert_commit(a, never_filled);
         },
         kStaleCommit},
        {"the same data committed twice",
         [] {
             Records r;
             r.s.insert_commit(r.items[6], r.data);
             SafeItem again(25);
             r.s.insert_commit(again, r.data);
         },
         kStaleCommit},
    });
}

TEST(InsertCommitDeathTest, SafeLinkStopsEveryCommitAfterOneToThreeUnrelatedChanges)
{
    // Random trees of keys from 1 to 60, a check for an absent key, then one to three
    // insertions of other absent keys or erasures of present ones. Without the changes the
    // commit links the record in order; with them it stops, every time.
    use_threadsafe_death_tests();
    for (const Seed &seed : test_seeds(9100, 48)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        std::vector<int> keys(60);
        std::iota(keys.begin(), keys.end(), 1);
        std::shuffle(keys.begin(), keys.end(), rng);
        const std::size_t present = 1 + rng() % 40;
        const int checked = keys[present];
        std::vector<int> changes; // a key to insert, or minus a key to erase
        const std::size_t count = 1 + rng() % 3;
        for (std::size_t i = 0; i < count; ++i) {
            changes.push_back(rng() % 2 == 0 ? keys[present + 1 + i] : -keys[rng() % present]);
        }
        auto run = [&](bool change) {
            SafeItem items[61]; // items[k] has key k
            for (int k = 0; k <= 60; ++k) {
                items[k].key = k;
            }
            SafeSet s;
            for (std::size_t i = 0; i < present; ++i) {
                s.insert(items[keys[i]]);
            }
            SafeSet::insert_commit_data data;
            ASSERT_TRUE(s.insert_check(checked, data).second);
            if (change) {
                for (int c : changes) {
                    if (c > 0) {
                        s.insert(items[c]);
                    } else if (items[-c].hook.is_linked()) {
                        s.erase(items[-c]);
                    } else {
                        s.insert(items[-c]); // erased already: insert it again
                    }
                }
            }
            s.insert_commit(items[checked], data);
            EXPECT_EQ(s.check(present + 1).code, E_AVL_CHECK_OK);
            EXPECT_EQ(found(s, checked), &items[checked]);
            s.clear();
        };
        run(false);
        EXPECT_EXIT(
            {
                no_core_dump();
                write_coverage_on_abort();
                run(true);
            },
            testing::KilledBySignal(SIGABRT), kStaleCommit);
    }
}
