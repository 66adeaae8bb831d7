// SPDX-License-Identifier: MIT
// The bottom of the right spine that a set keeps between appends: every member that changes the
// tree, run between runs of push_back, insert(end(), record) and insert(record) of a new
// greatest key, leaves nothing stale behind. Each
// case fills a set by appends (a few, so that the kept window reaches the root, or enough that it
// is full and does not), changes it through one member near its end, then appends again, with the checker and the
// contents after every append. A member that kept a stale window would link the next record under
// a node that is no longer the last, or through a slot of a record no longer in the tree.
#include "cxx_support.h"
#include "death_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace avltest;

namespace
{

template <class S> class AppendWindowTest : public testing::Test
{
  protected:
    std::deque<Item> pool;
    int greatest = 0;

    Item &make(int key)
    {
        pool.emplace_back(key);
        return pool.back();
    }

    // n appends of keys 10 apart, through push_back and insert(end(), record) in turn.
    void fill(S &s, int n)
    {
        for (int i = 0; i < n; ++i) {
            append(s, i);
        }
    }
    void append(S &s, int i)
    {
        greatest = std::max(greatest, s.empty() ? 0 : s.last()->key) + 10;
        Item &r = make(greatest);
        switch (i % 4) {
        case 3:
            /* insert(record) of a new greatest key: through the window when one is kept. */
            if constexpr (S::unique_keys) {
                ASSERT_TRUE(s.insert(r).second);
            } else {
                ASSERT_EQ(&*s.insert(r), &r);
            }
            break;
        case 0:
            s.push_back(r);
            break;
        case 1:
            ASSERT_EQ(&*s.insert(s.end(), r), &r);
            break;
        default: {
            std::vector<std::reference_wrapper<Item>> range{r};
            s.insert(range.begin(), range.end());
            break;
        }
        }
    }

    // Appends after the change, each checked against the contents the change left.
    void appends_hold(S &s)
    {
        std::vector<int> expected = keys_of(s);
        for (int i = 0; i < 12; ++i) {
            ASSERT_NO_FATAL_FAILURE(append(s, i));
            expected.push_back(greatest);
            ASSERT_TRUE(check_tree(s.root(), static_cast<long>(expected.size())))
                << "after append " << i;
            ASSERT_EQ(keys_of(s), expected) << "after append " << i;
            if constexpr (S::constant_time_size) {
                ASSERT_EQ(s.size(), expected.size());
            }
        }
    }
};

using SetTypes = testing::Types<ItemSet, CountedItemSet, ItemMultiset>;
class SetNames
{
  public:
    template <class T> static std::string GetName(int)
    {
        if constexpr (std::is_same_v<T, ItemSet>) {
            return "set";
        } else if constexpr (std::is_same_v<T, CountedItemSet>) {
            return "counted_set";
        } else {
            return "multiset";
        }
    }
};
TYPED_TEST_SUITE(AppendWindowTest, SetTypes, SetNames);

} // namespace

TYPED_TEST(AppendWindowTest, EveryOtherChangeLeavesAppendsExact)
{
    using S = TypeParam;
    // The same records under another type of set, for merge from another type.
    using Other =
        pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>, std::less<int>>;
    auto *t = this;
    auto nothing = [](Item &) {};
    struct Case {
        const char *name;
        std::function<void(S &)> change;
    };
    const Case cases[] = {
        {"insert just before the last", [&](S &s) { s.insert(t->make(t->greatest - 5)); }},
        {"insert with a hint just before the last",
         [&](S &s) { s.insert(s.find(t->greatest), t->make(t->greatest - 5)); }},
        {"insert_check and insert_commit",
         [&](S &s) {
             if constexpr (S::unique_keys) {
                 typename S::insert_commit_data data;
                 ASSERT_TRUE(s.insert_check(t->greatest - 5, data).second);
                 s.insert_commit(t->make(t->greatest - 5), data);
             } else {
                 s.insert(t->make(t->greatest - 5));
             }
         }},
        {"insert of a range that is not after the last",
         [&](S &s) {
             std::vector<std::reference_wrapper<Item>> range{t->make(t->greatest - 5),
                                                             t->make(t->greatest - 15)};
             s.insert(range.begin(), range.end());
         }},
        {"push_front, until the root rotates",
         [&](S &s) {
             for (int key = -10; key > -400; key -= 10) {
                 s.push_front(t->make(key));
             }
         }},
        {"insert_before the last",
         [&](S &s) { s.insert_before(s.find(t->greatest), t->make(t->greatest - 5)); }},
        {"erase of the last record", [&](S &s) { ASSERT_TRUE(s.erase(*s.last())); }},
        {"erase at the last position", [&](S &s) { s.erase(s.find(t->greatest)); }},
        {"erase of a range to the end", [&](S &s) { s.erase(s.find(t->greatest - 30), s.end()); }},
        {"erase of the whole range", [&](S &s) { s.erase(s.begin(), s.end()); }},
        {"erase_key of the last key", [&](S &s) { ASSERT_NE(s.erase_key(t->greatest), nullptr); }},
        {"erase of the last key", [&](S &s) { ASSERT_EQ(s.erase(t->greatest), 1u); }},
        {"erase_and_dispose at the last position",
         [&](S &s) { s.erase_and_dispose(s.find(t->greatest), nothing); }},
        {"erase_and_dispose of a range to the end",
         [&](S &s) { s.erase_and_dispose(s.find(t->greatest - 20), s.end(), nothing); }},
        {"erase_and_dispose of the last key",
         [&](S &s) { ASSERT_EQ(s.erase_and_dispose(t->greatest, nothing), 1u); }},
        {"clear", [&](S &s) { s.clear(); }},
        {"clear_and_dispose", [&](S &s) { s.clear_and_dispose(nothing); }},
        {"a teardown, rebalanced",
         [&](S &s) {
             for (int i = 0; i < 5; ++i) {
                 s.unlink_leftmost_without_rebalance();
             }
             s.rebalance();
         }},
        {"rebalance", [&](S &s) { s.rebalance(); }},
        {"replace_node of the last records",
         [&](S &s) {
             for (int key = t->greatest; key > t->greatest - 40; key -= 10) {
                 s.replace_node(*s.find(key), t->make(key));
             }
         }},
        {"merge from another type of set",
         [&](S &s) {
             Other other;
             other.insert(t->make(t->greatest - 5));
             other.insert(t->make(t->greatest - 15));
             s.merge(other);
         }},
        {"merge from a set of the same type",
         [&](S &s) {
             S other;
             other.insert(t->make(t->greatest - 5));
             other.insert(t->make(t->greatest + 5));
             s.merge(other);
         }},
        {"merge into a set of the same type",
         [&](S &s) {
             S other;
             other.insert(t->make(t->greatest - 5));
             other.merge(s);
             s.swap(other);
         }},
        {"clone_from",
         [&](S &s) {
             S source;
             t->fill(source, 30);
             s.clone_from(
                 source, [&](const Item &r) -> Item & { return t->make(r.key); }, nothing);
         }},
        {"split_lower, the end cut off",
         [&](S &s) { static_cast<void>(s.split_lower(t->greatest - 30)); }},
        {"split_upper, most records cut off", [&](S &s) { static_cast<void>(s.split_upper(30)); }},
        {"extract of a range to the end",
         [&](S &s) { static_cast<void>(s.extract(s.find(t->greatest - 20), s.end())); }},
        {"splice of a set after it",
         [&](S &s) {
             S other;
             other.push_back(t->make(t->greatest + 5));
             other.push_back(t->make(t->greatest + 6));
             s.splice(other);
         }},
        {"splice into a set before it",
         [&](S &s) {
             S other;
             other.push_back(t->make(-10));
             other.splice(s);
             s.swap(other);
         }},
        {"intersect_with",
         [&](S &s) {
             if constexpr (S::unique_keys) {
                 S other;
                 other.insert(t->make(t->greatest));
                 other.insert(t->make(30));
                 s.intersect_with(other, nothing);
             } else {
                 s.erase(t->greatest);
             }
         }},
        {"subtract",
         [&](S &s) {
             if constexpr (S::unique_keys) {
                 S other;
                 other.insert(t->make(t->greatest));
                 s.subtract(other, nothing);
             } else {
                 s.erase(t->greatest);
             }
         }},
        {"assign_sorted",
         [&](S &s) {
             std::vector<std::reference_wrapper<Item>> range{t->make(1), t->make(2)};
             s.assign_sorted(range.begin(), range.end());
         }},
        {"append_sorted",
         [&](S &s) {
             std::vector<std::reference_wrapper<Item>> range{t->make(t->greatest + 1),
                                                             t->make(t->greatest + 2)};
             s.append_sorted(range.begin(), range.end());
         }},
        {"insert_batch",
         [&](S &s) {
             std::vector<std::reference_wrapper<Item>> range{t->make(t->greatest - 5),
                                                             t->make(t->greatest + 5)};
             s.insert_batch(range.begin(), range.end());
         }},
        {"swap with a set of other records",
         [&](S &s) {
             S other;
             t->fill(other, 40);
             s.swap(other);
         }},
        {"move assignment from a set of other records",
         [&](S &s) {
             S other;
             t->fill(other, 40);
             s = std::move(other);
         }},
        {"move construction into a set of other records",
         [&](S &s) {
             S moved(std::move(s));
             t->fill(moved, 40);
             s = std::move(moved);
         }},
        {"the C calls through the root slot",
         [&](S &s) {
             int hc;
             Item probe(t->greatest);
             ASSERT_NE(e_avl_delete(nullptr, 0, s.root_slot(), &probe.node, &hc, compare_items),
                       nullptr);
             Item &r = t->make(t->greatest - 5);
             ASSERT_EQ(e_avl_insert(nullptr, 0, s.root_slot(), &r.node, &hc, compare_items),
                       &r.node);
             if constexpr (S::constant_time_size) {
                 s.rebalance(); // which recounts
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A window that reaches the root, and one that is full below a longer spine.
        for (int records : {7, 600}) {
            SCOPED_TRACE(records);
            S s;
            this->greatest = 0;
            ASSERT_NO_FATAL_FAILURE(this->fill(s, records));
            ASSERT_NO_FATAL_FAILURE(c.change(s));
            ASSERT_TRUE(check_tree(s.root()));
            ASSERT_NO_FATAL_FAILURE(this->appends_hold(s));
        }
    }
}

TYPED_TEST(AppendWindowTest, ARootSlotKeptAndWrittenLaterLeavesAppendsExact)
{
    // Once the root slot is out, the set keeps no window: the caller may write through a slot
    // kept from an earlier call after any number of members, and appends still find the end.
    TypeParam s;
    ASSERT_NO_FATAL_FAILURE(this->fill(s, 40));
    e_avl_node **root_slot = s.root_slot();
    for (int round = 0; round < 20; ++round) {
        ASSERT_NO_FATAL_FAILURE(this->append(s, round));
        ASSERT_NO_FATAL_FAILURE(this->append(s, round + 1));
        // The last records out and one in their place: the bottom of the spine changes shape.
        int hc;
        for (int key = this->greatest; key > this->greatest - 30; key -= 10) {
            Item probe(key);
            ASSERT_NE(e_avl_delete(nullptr, 0, root_slot, &probe.node, &hc, compare_items),
                      nullptr);
        }
        Item &r = this->make(this->greatest - 25 + round % 3);
        ASSERT_EQ(e_avl_insert(nullptr, 0, root_slot, &r.node, &hc, compare_items), &r.node);
        if constexpr (TypeParam::constant_time_size) {
            s.rebalance();
        }
        ASSERT_TRUE(check_tree(s.root())) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(this->appends_hold(s)) << "round " << round;
    }
}

// run(s, other, late) on a set of 1..40 linked by appends, other holding 20, late 1000: a record
// in no set. In a death test's child.
void run_on_a_hot_window(void (*run)(ItemSet &s, ItemSet &other, Item &late))
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    write_coverage_on_abort();
    std::deque<Item> items;
    ItemSet s;
    ItemSet other;
    for (int key = 1; key <= 40; ++key) {
        items.emplace_back(key);
        s.push_back(items.back());
    }
    items.emplace_back(20);
    other.insert(items.back());
    items.emplace_back(1000);
    run(s, other, items.back());
}

TEST(AppendWindowDeathTest, AnAppendFromADisposerThatEmptiedTheSetStopsInEveryMode)
{
    // While the disposers of intersect_with, subtract and clear_and_dispose run, the set reads as
    // empty: an append from one links a first record, which the set sees when the disposer
    // returns, rather than the last of the tree put aside.
    use_threadsafe_death_tests();
    struct Case {
        const char *name;
        void (*run)(ItemSet &s, ItemSet &other, Item &late);
        const char *message;
    };
    const Case cases[] = {
        {"intersect_with",
         [](ItemSet &s, ItemSet &other, Item &late) {
             s.intersect_with(other, [&](Item &) { s.push_back(late); });
         },
         "a disposer of intersect_with or subtract changed one of the two sets"},
        {"subtract",
         [](ItemSet &s, ItemSet &other, Item &late) {
             s.subtract(other, [&](Item &) { s.push_back(late); });
         },
         "a disposer of intersect_with or subtract changed one of the two sets"},
        {"clear_and_dispose",
         [](ItemSet &s, ItemSet &, Item &late) {
             s.clear_and_dispose([&](Item &) { s.push_back(late); });
         },
         "a disposer of clear_and_dispose changed the set being cleared"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_on_a_hot_window(c.run), testing::KilledBySignal(SIGABRT), c.message);
    }
}

namespace
{

// The shape of a tree as keys, balances and thread states in preorder.
void shape_of(const e_avl_node *node, std::string &out)
{
    if (node == nullptr) {
        out += '.';
        return;
    }
    out += std::to_string(key_of(node)) + ':' + std::to_string(node->balance) +
           (node->right_thread == pomel_avl::internal::E_AVL_THREAD ? "t(" : "(");
    shape_of(node->left, out);
    shape_of(node->right_thread == pomel_avl::internal::E_AVL_THREAD ? nullptr : node->right, out);
    out += ')';
}
std::string shape_of(const e_avl_node *root)
{
    std::string out;
    shape_of(root, out);
    return out;
}

} // namespace

TYPED_TEST(AppendWindowTest, InsertionsOfGreaterKeysLeaveTheTreeOfTheDescent)
{
    // Twin sets over twin records: the twin's root slot was handed out, so it never keeps a
    // window and every insertion descends. Runs of ascending keys (some equal to the last, which
    // a set refuses and a multiset links after it) between random keys and erasures.
    TypeParam s;
    TypeParam twin;
    static_cast<void>(twin.root_slot());
    std::deque<Item> twin_pool;
    std::mt19937 rng(11);
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
        const int kind = static_cast<int>(rng() % 10);
        int key;
        if (kind < 6) {
            key = next;
            next += static_cast<int>(rng() % 3); /* 0: equal to the last */
        } else {
            key = static_cast<int>(rng() % static_cast<unsigned>(next + 1));
        }
        if (kind == 9 && !s.empty()) {
            s.erase_key(key);
            twin.erase_key(key);
        } else {
            Item &a = this->make(key);
            twin_pool.emplace_back(key);
            s.insert(a);
            twin.insert(twin_pool.back());
        }
        ASSERT_EQ(shape_of(s.root()), shape_of(twin.root())) << "after step " << step;
        ASSERT_EQ(s.check(twin.size()).code, E_AVL_CHECK_OK) << "after step " << step;
    }
}

namespace
{
thread_local int g_less_calls = 0;
struct CountingLess {
    bool operator()(int a, int b) const
    {
        ++g_less_calls;
        return a < b;
    }
};
} // namespace

TEST(AppendWindowCallTest, AscendingInsertionsCompareOnceEach)
{
    using CountingSet =
        pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>, CountingLess>;
    using CountingMultiset =
        pomel_avl::multiset<Item, &Item::node, pomel_avl::key_member<&Item::key>, CountingLess>;
    std::deque<Item> pool;
    CountingSet s;
    CountingMultiset m;
    for (int key = 0; key < 1000; ++key) {
        pool.emplace_back(key);
        Item &a = pool.back();
        pool.emplace_back(key / 2); /* each key twice in the multiset */
        Item &b = pool.back();
        g_less_calls = 0;
        s.insert(a);
        m.insert(b);
        if (key > 0) {
            /* The kept last record, one comparison each; then no descent. */
            ASSERT_EQ(g_less_calls, 2) << "at key " << key;
        }
    }
    // A key before the last costs that comparison more than its descent.
    pool.emplace_back(-1);
    g_less_calls = 0;
    s.insert(pool.back());
    EXPECT_EQ(g_less_calls, 1 + 10); /* the kept last, then one per level of a tree of height 10 */
    EXPECT_EQ(s.check(1001).code, E_AVL_CHECK_OK);
    EXPECT_EQ(m.check(1000).code, E_AVL_CHECK_OK);
}
