// SPDX-License-Identifier: MIT
// The typed set: records linked through a hook at any offset, lookups by the bare key, erasing by
// key and by record, iterators with the standard algorithms, and interplay with the C calls.
#include "cxx_support.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <string_view>

using namespace avltest;

namespace
{

// These compile-time checks pin what generic code may assume of the iterators: they step both
// ways, a const_iterator hands out only const records, and conversion goes from iterator to
// const_iterator but not back, so const access can't be turned into mutable access.
static_assert(std::is_same_v<std::iterator_traits<ItemSet::iterator>::iterator_category,
                             std::bidirectional_iterator_tag>);
static_assert(std::is_same_v<ItemSet::const_iterator::reference, const Item &>);
static_assert(std::is_convertible_v<ItemSet::iterator, ItemSet::const_iterator>);
static_assert(!std::is_convertible_v<ItemSet::const_iterator, ItemSet::iterator>);
// A record's node has one set of links, so a copied set would be a second root over the same
// nodes. Moving is allowed and must not throw.
static_assert(!std::is_copy_constructible_v<ItemSet> &&
              std::is_nothrow_move_constructible_v<ItemSet>);
// The root and the bottom of the right spine kept for appends: eight slots and three bytes.
static_assert(std::is_trivially_destructible_v<ItemSet> && sizeof(ItemSet) == 10 * sizeof(void *));

// Each record gets its own heap allocation because the tree links point into the records: growth
// of the vector moves only the unique_ptrs, never a linked node. items[i] holds keys[i], which the
// tests rely on when they name records by index. The returned vector must stay alive for as long
// as the set is used.
std::vector<std::unique_ptr<Item>> make_items(const std::vector<int> &keys)
{
    std::vector<std::unique_ptr<Item>> items;
    for (int k : keys) {
        items.push_back(std::make_unique<Item>(k));
    }
    return items;
}

} // namespace

TEST(CxxSetTest, InsertRefusesDuplicateAndLeavesItUntouched)
{
    auto items = make_items({40, 10, 70, 20, 60, 30, 50, 80});
    ItemSet s;
    EXPECT_TRUE(s.empty());
    long n = 0;
    for (auto &item : items) {
        const auto [it, inserted] = s.insert(*item);
        ASSERT_TRUE(inserted);
        ASSERT_EQ(&*it, item.get());
        // The tree is checked after every insertion, with the expected count raised in step, so a
        // failure shows at the insertion that broke the tree and not at the end.
        ASSERT_TRUE(check_tree(s.root(), ++n));
    }
    EXPECT_EQ(keys_of(s), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
    // The keys are chosen to force two rotations. 30 goes below 10 and 20, which turn into
    // 20(10,30); 50 goes below 70 and 60, which turn into 60(50,70). The last key, 80, only makes
    // 70, 60 and 40 lean right, which the plus signs show.
    EXPECT_EQ(shape(s.root()), "40+(20(10,30),60+(50,70+(,80)))");

    Item twin(20);
    // The node is filled with values that no linked or detached node would hold, so any write by
    // the refused insertion shows up in the checks below.
    twin.node = e_avl_node{&twin.node, &twin.node, 7, 5};
    const auto [present, inserted] = s.insert(twin);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(&*present, items[3].get()); // the record that holds the key
    EXPECT_EQ(twin.node.right_thread, 7);
    EXPECT_EQ(twin.node.left, &twin.node);
    EXPECT_TRUE(check_tree(s.root(), n));
    EXPECT_EQ(found(s, 20), items[3].get());
}

TEST(CxxSetTest, LookupsTakeTheBareKey)
{
    auto items = make_items({40, 10, 70, 20, 60, 30, 50, 80});
    ItemSet s;
    for (auto &item : items) {
        s.insert(*item);
    }
    const ItemSet &cs = s;
    EXPECT_EQ(found(s, 60), items[4].get());
    EXPECT_EQ(found(cs, 60), items[4].get());
    EXPECT_TRUE(s.find(65) == s.end());
    EXPECT_EQ(cs.count(60), 1u);
    EXPECT_EQ(cs.count(65), 0u);
    EXPECT_TRUE(cs.contains(10));
    EXPECT_FALSE(cs.contains(11));
    EXPECT_EQ(s.first()->key, 10);
    EXPECT_EQ(cs.last()->key, 80);

    struct Case {
        int key;
        // Zero can stand for "none" because no record in this test has key 0.
        int successor, predecessor, lower, upper; // 0: none
    };
    // Each row holds the key, then successor, predecessor, lower bound and upper bound. Present
    // and absent keys differ only in the lower bound: for 50 it is 50 itself while the successor
    // is 60, but for the absent 45 both are 50. Keys 5 and 85 lie outside the range on either
    // side.
    const Case cases[] = {
        {5, 10, 0, 10, 10},   {10, 20, 0, 10, 20}, {45, 50, 40, 50, 50},
        {50, 60, 40, 50, 60}, {80, 0, 70, 80, 0},  {85, 0, 80, 0, 0},
    };
    // successor and predecessor return a record pointer that is null when there is none, while the
    // bounds return an iterator equal to end(). Two helpers bring both forms to the same 0.
    auto key_or_0 = [](const Item *item) { return item != nullptr ? item->key : 0; };
    auto it_key_or_0 = [&](ItemSet::const_iterator it) { return it != cs.end() ? it->key : 0; };
    for (const Case &c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        EXPECT_EQ(key_or_0(s.successor(c.key)), c.successor);
        EXPECT_EQ(key_or_0(cs.predecessor(c.key)), c.predecessor);
        EXPECT_EQ(it_key_or_0(cs.lower_bound(c.key)), c.lower);
        EXPECT_EQ(it_key_or_0(s.upper_bound(c.key)), c.upper);
    }
}

TEST(CxxSetTest, EmptySetAnswersNothing)
{
    ItemSet s;
    EXPECT_TRUE(s.find(1) == s.end());
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.rbegin() == s.rend());
    EXPECT_TRUE(s.equal_range(1).first == s.end() && s.equal_range(1).second == s.end());
    EXPECT_EQ(s.first(), nullptr);
    EXPECT_EQ(s.last(), nullptr);
    EXPECT_EQ(s.successor(1), nullptr);
    EXPECT_EQ(s.predecessor(1), nullptr);
    EXPECT_EQ(s.erase_key(1), nullptr);
    EXPECT_TRUE(s.begin() == s.end());
    EXPECT_TRUE(s.lower_bound(1) == s.end());
    Item stranger(1);
    // ItemSet has safe-link mode off, so erasing a record that is not in the set answers false
    // here instead of stopping the process.
    EXPECT_FALSE(s.erase(stranger));
    EXPECT_EQ(s.check().code, E_AVL_CHECK_OK);
    EXPECT_EQ(s.check(0).height, 0);
}

TEST(CxxSetTest, EraseByKeyAndByRecord)
{
    auto items = make_items({4, 2, 6, 1, 3, 5, 7});
    ItemSet s;
    for (auto &item : items) {
        s.insert(*item);
    }
    Item *three = s.erase_key(3);
    // This must be a fatal check, since the pointer is dereferenced on the next line.
    ASSERT_EQ(three, items[4].get());
    // Erasing also resets the record's own node: null links, right_thread 2 and balance 0. No
    // pointer into the tree remains, and the record can be inserted again further down.
    EXPECT_EQ(fields_of(&three->node), (Fields{0, 0, 2, 0}));
    EXPECT_TRUE(check_tree(s.root(), 6));
    EXPECT_EQ(s.erase_key(3), nullptr);

    // A record with the key of a linked one is not that record: erasing it changes nothing.
    Item impostor(6);
    EXPECT_FALSE(s.erase(impostor));
    EXPECT_EQ(found(s, 6), items[2].get());
    EXPECT_TRUE(check_tree(s.root(), 6));

    EXPECT_TRUE(s.erase(*items[2]));
    EXPECT_EQ(fields_of(&items[2]->node), (Fields{0, 0, 2, 0}));
    // The second erasure of the same record finds it detached and answers false; the count of 5
    // below confirms that nothing else was removed.
    EXPECT_FALSE(s.erase(*items[2]));
    EXPECT_TRUE(check_tree(s.root(), 5));

    // A detached record goes back in.
    EXPECT_TRUE(s.insert(*three).second);
    EXPECT_TRUE(check_tree(s.root(), 6));
    EXPECT_EQ(keys_of(s), (std::vector<int>{1, 2, 3, 4, 5, 7}));
}

TEST(CxxSetTest, IteratorsServeTheStandardAlgorithms)
{
    auto items = make_items({8, 3, 10, 1, 6, 14, 4, 7, 13});
    ItemSet s;
    for (auto &item : items) {
        s.insert(*item);
    }
    // The std::set holds the same keys and acts as an independent model of the order that
    // iteration must give.
    const std::set<int> model{1, 3, 4, 6, 7, 8, 10, 13, 14};
    auto key = [](const Item &item) { return item.key; };

    EXPECT_EQ(std::distance(s.begin(), s.end()), 9);
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end(),
                               [](const Item &a, const Item &b) { return a.key < b.key; }));
    EXPECT_TRUE(std::equal(s.begin(), s.end(), model.begin(), model.end(),
                           [](const Item &a, int k) { return a.key == k; }));
    auto found = std::find_if(s.cbegin(), s.cend(), [](const Item &i) { return i.key > 6; });
    ASSERT_TRUE(found != s.cend());
    EXPECT_EQ(found->key, 7);
    EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const Item &i) { return i.key % 2 == 0; }), 5);
    EXPECT_EQ(std::accumulate(s.begin(), s.end(), 0,
                              [&](int sum, const Item &i) { return sum + key(i); }),
              66);
    auto biggest = std::max_element(s.begin(), s.end(),
                                    [&](const Item &a, const Item &b) { return key(a) < key(b); });
    EXPECT_EQ(biggest->key, 14);
    // The predicate matches a neighbour that is equal or smaller, so reaching end() proves the
    // keys strictly ascending, which is_sorted alone would not: it accepts equal neighbours.
    EXPECT_TRUE(std::adjacent_find(s.begin(), s.end(), [](const Item &a, const Item &b) {
                    return a.key >= b.key;
                }) == s.end());

    // Multi-pass: a copy walks the same records; iterator and const_iterator compare.
    ItemSet::iterator a = s.begin();
    // The postfix step returns the old position, so b stays on 1 while a moves to 3. Stepping b
    // once must then make the two equal.
    ItemSet::iterator b = a++;
    EXPECT_EQ(b->key, 1);
    EXPECT_EQ(a->key, 3);
    ++b;
    EXPECT_TRUE(a == b);
    ItemSet::const_iterator c = a;
    EXPECT_TRUE(c == a && a == c);
    // A default-constructed iterator belongs to no set, yet it compares equal to end().
    EXPECT_TRUE(ItemSet::iterator() == s.end());
    EXPECT_EQ(std::next(s.iterator_to(*s.find(10)))->key, 13);

    // Payload may change through the iterator (never the key).
    for (Item &i : s) {
        // Only payload is written. Changing a key in place would leave the record where its old
        // key belonged and break the order that lookups depend on.
        i.canary_after = kCanary;
    }
    EXPECT_TRUE(check_tree(s.root(), 9));
}

TEST(CxxSetTest, EraseThroughIteratorReturnsTheNext)
{
    auto items = make_items({5, 2, 8, 1, 3, 7, 9, 4, 6});
    ItemSet s;
    for (auto &item : items) {
        s.insert(*item);
    }
    long n = 9;
    for (auto it = s.begin(); it != s.end();) {
        if (it->key % 2 == 0) {
            // The expected key is read before the erasure, because the iterator is overwritten by
            // the call's result. The keys are 1 to 9, so the successor of an even key is always
            // key + 1, and the largest, 9, is odd: the returned iterator is never end() and may be
            // dereferenced.
            const int next_key = it->key + 1;
            // The returned iterator already stands on the next record, so this branch must not
            // advance it again.
            it = s.erase(it);
            ASSERT_TRUE(check_tree(s.root(), --n));
            ASSERT_EQ(it->key, next_key);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(keys_of(s), (std::vector<int>{1, 3, 5, 7, 9}));
}

TEST(CxxSetTest, MoveTransfersTheTreeAndSwapKeepsBoth)
{
    auto items = make_items({2, 1, 3, 10, 11});
    ItemSet a;
    ItemSet b;
    for (size_t i = 0; i < 3; ++i) {
        a.insert(*items[i]);
    }
    b.insert(*items[3]);
    b.insert(*items[4]);
    ItemSet moved(std::move(a));
    EXPECT_TRUE(a.empty()); // NOLINT(bugprone-use-after-move): a moved-from set is empty
    EXPECT_EQ(keys_of(moved), (std::vector<int>{1, 2, 3}));
    // Move assignment exchanges the two trees: b ends up with 1, 2, 3, the records that moved held
    // before, so no tree is lost.
    moved = std::move(b);
    EXPECT_EQ(keys_of(moved), (std::vector<int>{10, 11}));
    EXPECT_EQ(keys_of(b), (std::vector<int>{1, 2, 3})); // NOLINT(bugprone-use-after-move)
    swap(moved, b);
    EXPECT_EQ(keys_of(moved), (std::vector<int>{1, 2, 3}));
}

TEST(CxxSetTest, AdoptsAndServesTreesOfTheCCalls)
{
    Pool pool;
    // The set takes over a tree that already exists from its root alone, without inserting the
    // records again; the pool still owns them.
    ItemSet s(build_tree(pool, {5, 3, 8, 1}));
    EXPECT_EQ(s.find(8)->key, 8);
    EXPECT_EQ(s.size(), 4u);
    Item extra(4);
    int height_changed = -1;
    // The set's comparator works in hand-made calls too.
    EXPECT_EQ(e_avl_insert(nullptr, 0, s.root_slot(), &extra.node, &height_changed,
                           ItemSet::compare_nodes),
              &extra.node);
    EXPECT_EQ(e_avl_search(s.root(), &extra.node, ItemSet::compare_nodes), &extra.node);
    EXPECT_EQ(keys_of(s), (std::vector<int>{1, 3, 4, 5, 8}));
    EXPECT_TRUE(check_tree(s.root(), 5));
    // node_of and record_of must be exact inverses, since the C calls deal in nodes and the set
    // hands out records.
    EXPECT_EQ(ItemSet::record_of(ItemSet::node_of(extra)), &extra);
    s.clear();
    EXPECT_TRUE(s.empty());
}

namespace
{

// A hook in a base that is not the first one, so the hook's offset in the record is not the
// offset in the base, and two hooks put one record in two sets ordered by different keys.
struct Padding {
    long pad[3] = {1, 2, 3};
};
struct ByIdHook {
    // The set is given a pointer to a member of this base, not of Employee, so it has to add the
    // base's own offset to get from a node back to its record.
    e_avl_node by_id{};
};
struct Employee : Padding, ByIdHook {
    long id = 0;
    std::string name;
    e_avl_node by_name{};
    Employee(long i, std::string n) : id(i), name(std::move(n)) {}
};
using ById = pomel_avl::set<Employee, &ByIdHook::by_id, pomel_avl::key_member<&Employee::id>,
                            std::greater<long>>;
using ByName = pomel_avl::set<Employee, &Employee::by_name, pomel_avl::key_member<&Employee::name>>;

} // namespace

TEST(CxxSetTest, OneRecordInTwoSetsThroughHooksInABaseAndTheRecord)
{
    // The vector is complete before the first insertion and must not grow afterwards: a
    // reallocation would move the records and leave both trees pointing at the old storage.
    std::vector<Employee> staff{{7, "grace"}, {3, "alan"}, {9, "edsger"}, {5, "barbara"}};
    ById by_id;
    ByName by_name;
    for (Employee &e : staff) {
        ASSERT_TRUE(by_id.insert(e).second);
        ASSERT_TRUE(by_name.insert(e).second);
    }
    EXPECT_EQ(ById::record_of(ById::node_of(staff[2])), &staff[2]);
    EXPECT_EQ(by_id.check(4).code, E_AVL_CHECK_OK);
    EXPECT_EQ(by_name.check(4).code, E_AVL_CHECK_OK);

    // std::greater orders the ids downwards; an int key converts once to long.
    std::vector<long> ids;
    for (const Employee &e : by_id) {
        ids.push_back(e.id);
    }
    EXPECT_EQ(ids, (std::vector<long>{9, 7, 5, 3}));
    EXPECT_EQ(by_id.find(5)->name, "barbara");
    // Successor means next in the set's own order, not the greater number. With ids running 9, 7,
    // 5, 3, what follows 7 is 5 and what precedes it is 9.
    EXPECT_EQ(by_id.successor(7)->id, 5);
    EXPECT_EQ(by_id.predecessor(7)->id, 9);

    // std::less<> is transparent: a string literal or a string_view looks up a std::string key.
    EXPECT_EQ(by_name.find("edsger")->id, 9);
    // The key looked up need not be present: a prefix sorts before any longer string that starts
    // with it, so the first name beginning with b is the answer.
    EXPECT_EQ(by_name.successor(std::string_view("b"))->name, "barbara");
    EXPECT_EQ(by_name.lower_bound("c")->name, "edsger");
    EXPECT_EQ(by_name.first()->name, "alan");

    // Leaving one set leaves the record in the other.
    ASSERT_TRUE(by_name.erase(staff[0]));
    // Each set uses its own node in the record, so erasing by name resets by_name only. The id set
    // still finds the record and keeps all 4, while the name set drops to 3.
    EXPECT_EQ(found(by_id, 7), &staff[0]);
    EXPECT_FALSE(by_name.contains("grace"));
    EXPECT_EQ(by_id.check(4).code, E_AVL_CHECK_OK);
    EXPECT_EQ(by_name.check(3).code, E_AVL_CHECK_OK);
}
