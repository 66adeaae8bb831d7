// SPDX-License-Identifier: MIT
// Post-order teardown: the order of release calls, what each node holds when it is released, and
// that nothing of a node is touched once it has been handed over.
#include "faces.h"
#include "readonly_arena.h"
#include "tree_support.h"

#include <cstring>

using namespace avltest;

namespace
{

struct Released {
    int key;
    Fields fields; // as the node stood when release was called
    bool operator==(const Released &o) const { return key == o.key && fields == o.fields; }
};

std::ostream &operator<<(std::ostream &os, const Released &r)
{
    return os << r.key << " " << r.fields;
}

std::vector<Released> g_released;
e_avl_node **g_root_slot = nullptr;
bool g_all_linked_at_release = true;

// Through child links only, as the teardown itself goes.
bool reachable(const e_avl_node *from, const e_avl_node *node)
{
    if (from == nullptr) {
        return false;
    }
    const bool right_child = from->right_thread == 0 && from->right != nullptr;
    return from == node || reachable(from->left, node) ||
           (right_child && reachable(from->right, node));
}

// The link that held a node is emptied only after release has seen the node.
void record_release(e_avl_node *node)
{
    record_call(g_released, Released{key_of(node), fields_of(node)});
    g_all_linked_at_release = g_all_linked_at_release && reachable(*g_root_slot, node);
}

// 4(2-(1-(0,),3),6+(5,7+(,8))): threads on 0, 1, 3, 5 and 8 (NULL), balances -1, 0 and +1.
const std::vector<int> kKeys = {4, 2, 6, 1, 3, 5, 7, 8, 0};

struct RemoveCase {
    const char *name;
    // Which link to tear down: the root slot, or the left or right link of the node with `key`.
    char link; // 's' root slot, 'l' left, 'r' right
    int key;
    std::vector<Released> released;
    const char *shape_after; // of what remains under the root slot
};

// A released node's left is NULL; its right is NULL when it was a child link, and the thread's
// target when it was a thread; right_thread and balance stay as they were.
const RemoveCase kRemoveCases[] = {
    {"the whole tree through the root slot",
     's',
     0,
     {{0, {0, 1, 1, 0}},
      {1, {0, 2, 1, -1}},
      {3, {0, 4, 1, 0}},
      {2, {0, 0, 0, -1}},
      {5, {0, 6, 1, 0}},
      {8, {0, 0, 1, 0}},
      {7, {0, 0, 0, 1}},
      {6, {0, 0, 0, 1}},
      {4, {0, 0, 0, 0}}},
     ""},
    {"the root's left subtree",
     'l',
     4,
     {{0, {0, 1, 1, 0}}, {1, {0, 2, 1, -1}}, {3, {0, 4, 1, 0}}, {2, {0, 0, 0, -1}}},
     "4(,6+(5,7+(,8)))"},
    {"the root's right subtree",
     'r',
     4,
     {{5, {0, 6, 1, 0}}, {8, {0, 0, 1, 0}}, {7, {0, 0, 0, 1}}, {6, {0, 0, 0, 1}}},
     "4(2-(1-(0,),3),)"},
    {"one leaf, through its parent's right link",
     'r',
     2,
     {{3, {0, 4, 1, 0}}},
     "4(2-(1-(0,),),6+(5,7+(,8)))"},
    {"a chain of two, through a left link",
     'l',
     2,
     {{0, {0, 1, 1, 0}}, {1, {0, 2, 1, -1}}},
     "4(2-(,3),6+(5,7+(,8)))"},
};

} // namespace

template <class Face> class RemoveTest : public testing::Test
{
};
TYPED_TEST_SUITE(RemoveTest, Faces, FaceNames);

TYPED_TEST(RemoveTest, ReleasesInPostOrderAndEmptiesEachLink)
{
    for (const RemoveCase &c : kRemoveCases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        e_avl_node *root = build_tree(pool, kKeys);
        ASSERT_EQ(shape(root), "4(2-(1-(0,),3),6+(5,7+(,8)))");
        e_avl_node *owner = nullptr;
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            owner = key_of(n) == c.key ? n : owner;
        }
        e_avl_node **slot = c.link == 's' ? &root : c.link == 'l' ? &owner->left : &owner->right;
        const int owner_state = owner != nullptr ? owner->right_thread : 0;
        const int owner_balance = owner != nullptr ? owner->balance : 0;

        g_released.clear();
        g_root_slot = &root;
        g_all_linked_at_release = true;
        TypeParam::remove(slot, fn<record_release>);

        EXPECT_EQ(g_released, c.released);
        EXPECT_TRUE(g_all_linked_at_release) << "a node was unlinked before its release";
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(shape(root), c.shape_after);
        if (owner != nullptr) {
            // Nothing above the subtree is repaired: the owner keeps its state and balance.
            EXPECT_EQ(owner->right_thread, owner_state);
            EXPECT_EQ(owner->balance, owner_balance);
        }
    }
}

TYPED_TEST(RemoveTest, SingleNodeIsReleasedWithItsNullThread)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {7});
    g_released.clear();
    g_root_slot = &root;
    TypeParam::remove(&root, fn<record_release>);
    EXPECT_EQ(g_released, (std::vector<Released>{{7, {0, 0, 1, 0}}}));
    EXPECT_EQ(root, nullptr);
}

namespace
{

int g_release_calls = 0;
void count_release(e_avl_node *) { ++g_release_calls; }

} // namespace

// The slot sits in a read-only page: a write into it would crash the test.
TYPED_TEST(RemoveTest, EmptySlotCallsNothingAndIsNotWritten)
{
    ReadOnlyArena arena(1);
    arena.protect();
    g_release_calls = 0;
    TypeParam::remove(arena.slot(), fn<count_release>);
    EXPECT_EQ(g_release_calls, 0);
    EXPECT_EQ(*arena.slot(), nullptr);
}

namespace
{

void free_record(e_avl_node *node) { delete item_of(node); }

// Overwrites the whole record, header included, so that any later read of the node finds
// garbage links and any later write shows in the bytes.
constexpr unsigned char kScribble = 0xA5;
void scribble_record(e_avl_node *node)
{
    std::memset(static_cast<void *>(item_of(node)), kScribble, sizeof(Item));
}

} // namespace

// Under AddressSanitizer a read or write of a freed record fails the test at once.
TYPED_TEST(RemoveTest, ReleaseMayFreeEachRecord)
{
    e_avl_node *root = nullptr;
    for (int i = 0; i < 500; ++i) {
        Item *item = new Item((i * 7919) % 1009);
        int hc = -1;
        ASSERT_EQ(TypeParam::insert(&root, &item->node, &hc, fn<compare_items>), &item->node);
    }
    ASSERT_TRUE(check_tree(root, 500));
    TypeParam::remove(&root, fn<free_record>);
    EXPECT_EQ(root, nullptr);
}

// Without a sanitizer: a node overwritten by its release must come out of the teardown with
// every byte as release left it, and the teardown must not have followed the garbage.
TYPED_TEST(RemoveTest, NothingOfAReleasedNodeIsTouchedAfterwards)
{
    Pool pool;
    std::vector<int> keys;
    for (int i = 0; i < 300; ++i) {
        keys.push_back((i * 101) % 307);
    }
    e_avl_node *root = build_tree(pool, keys);
    std::vector<const Item *> items;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        items.push_back(item_of(n));
    }
    ASSERT_EQ(items.size(), 300u);
    TypeParam::remove(&root, fn<scribble_record>);
    EXPECT_EQ(root, nullptr);
    for (const Item *item : items) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(item);
        for (size_t i = 0; i < sizeof(Item); ++i) {
            ASSERT_EQ(bytes[i], kScribble) << "byte " << i << " of a released record rewritten";
        }
    }
}

// Only a right link in state 0 is a child link to the teardown: any other state is not followed.
TYPED_TEST(RemoveTest, RightLinkInAnOddStateIsNotFollowed)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {2, 1, 4, 3, 5});
    ASSERT_EQ(shape(root), "2+(1,4(3,5))");
    e_avl_node *four = root->right;
    root->right_thread = 3;
    g_released.clear();
    g_root_slot = &root;
    TypeParam::remove(&root, fn<record_release>);
    EXPECT_EQ(g_released, (std::vector<Released>{{1, {0, 2, 1, 0}}, {2, {0, 4, 3, 1}}}));
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(shape(four), "4(3,5)") << "the subtree behind the odd link was touched";
}
