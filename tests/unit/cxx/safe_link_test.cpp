// Safe-link mode: a set_hook knows whether it is linked, and each misuse stops the process with
// one message naming it (in every build type, through basic_set_hook<true>); the checks' helpers
// (the safe destructor and clear()) leave every hook detached; with the mode off the hook is the
// bare header.
#include "cxx_support.h"
#include "death_support.h"

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>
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
// A set with an unchecked hook keeps nothing but the root and destroys nothing.
struct PlainItem {
    int key = 0;
    pomel_avl::basic_set_hook<false> hook;
};
using PlainSet =
    pomel_avl::set<PlainItem, &PlainItem::hook, pomel_avl::key_member<&PlainItem::key>>;
static_assert(SafeSet::safe_link && !PlainSet::safe_link && !ItemSet::safe_link);
static_assert(std::is_trivially_destructible_v<PlainSet> && sizeof(PlainSet) == sizeof(void *));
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
