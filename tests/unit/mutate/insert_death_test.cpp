// SPDX-License-Identifier: MIT
// Broken invariants met by insertion end the process through the standard assertion failure, in
// every build type. The records live in a shared mapping, so after the forked child has died
// the parent sees exactly what the child wrote before its abort.
#include "death_support.h"
#include "faces.h"
#include "tree_probe.h"
#include "tree_support.h"

#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

using namespace avltest;

namespace
{

class SharedArena
{
  public:
    SharedArena()
        : base_(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))
    {
        // Without the shared mapping these tests cannot see what the child wrote.
        if (base_ == MAP_FAILED) {
            std::abort();
        }
    }
    ~SharedArena() { munmap(base_, kSize); }
    SharedArena(const SharedArena &) = delete;
    SharedArena &operator=(const SharedArena &) = delete;

    // Objects placed here have trivial destructors; the mapping goes with the arena.
    template <typename T, typename... Args> T *make(Args &&...args)
    {
        used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
        if (used_ + sizeof(T) > kSize) {
            std::abort(); // the arena is sized for these tests; running out is a fault of theirs
        }
        T *p = new (static_cast<char *>(base_) + used_) T(std::forward<Args>(args)...);
        used_ += sizeof(T);
        return p;
    }

  private:
    static constexpr size_t kSize = 1 << 16;
    void *base_;
    size_t used_ = 0;
};

// A tree, the slot and the out-flag all in shared memory.
struct SharedTree {
    SharedArena arena;
    e_avl_node **root = nullptr;
    int *height_changed = nullptr;
    std::map<int, Item *> items;

    explicit SharedTree(const std::vector<int> &keys)
    {
        root = arena.make<e_avl_node *>(nullptr);
        height_changed = arena.make<int>(42);
        for (int k : keys) {
            Item *item = arena.make<Item>(k);
            items[k] = item;
            int hc = 0;
            e_avl_insert(nullptr, 0, root, &item->node, &hc, compare_items);
        }
        *height_changed = 42;
    }
    Item *add_unlinked(int key)
    {
        Item *item = arena.make<Item>(key);
        std::memset(&item->node, 0x5A, sizeof item->node);
        return item;
    }
};

// The comparator of the child: counts its calls in shared memory, answers out of range at one.
struct SharedScript {
    int at;
    int answer;
    int calls;
};
SharedScript *g_shared_script = nullptr;

int compare_shared_script(const void *a, const void *b)
{
    if (++g_shared_script->calls == g_shared_script->at) {
        return g_shared_script->answer;
    }
    return compare_items(a, b);
}

const std::vector<int> kSeven = {10, 20, 30, 40, 50, 60, 70}; // 40(20(10,30),60(50,70))

} // namespace

template <class Face> class InsertDeathTest : public testing::Test
{
};
TYPED_TEST_SUITE(InsertDeathTest, Faces, FaceNames);

TYPED_TEST(InsertDeathTest, ComparatorAnswerOutOfRangeAbortsBeforeAnyWrite)
{
    GTEST_FLAG_SET(death_test_style, "fast"); // the child must be a fork sharing the arena
    struct Case {
        const char *name;
        int key;
        int at;
        int answer;
    };
    const Case cases[] = {
        {"3 at the root", 80, 1, 3},
        {"-1 at the root", 5, 1, -1},
        {"3 at the last node of the path", 80, 3, 3},
        {"-1 in the middle of the path", 35, 2, -1},
        {"3 in place of equal, on a duplicate", 50, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedTree tree(kSeven);
        ASSERT_EQ(shape(*tree.root), "40(20(10,30),60(50,70))");
        Item *item = tree.add_unlinked(c.key);
        SharedScript *script = tree.arena.make<SharedScript>(SharedScript{c.at, c.answer, 0});
        g_shared_script = script;
        const TreeSnapshot before = snapshot(*tree.root);
        const e_avl_node untouched = item->node;

        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                TypeParam::insert(tree.root, &item->node, tree.height_changed,
                                  fn<compare_shared_script>);
            },
            testing::KilledBySignal(SIGABRT), kAnswerOutOfRange);

        EXPECT_EQ(script->calls, c.at) << "the abort follows the answer at once";
        EXPECT_EQ(*tree.height_changed, 42);
        EXPECT_EQ(std::memcmp(&item->node, &untouched, sizeof untouched), 0);
        EXPECT_TRUE(unchanged(before, *tree.root));
        g_shared_script = nullptr;
    }
}

// A balance factor outside -1..+1 on a node whose subtree grew aborts when the growth reaches it:
// by then the new node is linked and the balances below are updated, the bad one is as it was.
TYPED_TEST(InsertDeathTest, BalanceOutOfRangeWhereTheSubtreeGrewAborts)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char *name;
        int corrupt_key;
        int corrupt_to;
        int key;
        int parent_key;      // of the new leaf
        Fields parent_after; // the new leaf's parent once linked
        Fields leaf_after;   // the new leaf
    };
    const Case cases[] = {
        {"root at +2, right side grows", 40, 2, 80, 70, {0, 80, 0, 1}, {0, 0, 1, 0}},
        {"root at -2, left side grows", 40, -2, 5, 10, {5, 20, 1, -1}, {0, 10, 1, 0}},
        {"inner node at 3, right side grows", 60, 3, 75, 70, {0, 75, 0, 1}, {0, 0, 1, 0}},
        {"inner node at -128, right side grows", 20, -128, 25, 30, {25, 40, 1, -1}, {0, 30, 1, 0}},
        {"inner node at +2, left side grows", 20, 2, 5, 10, {5, 20, 1, -1}, {0, 10, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedTree tree(kSeven);
        tree.items.at(c.corrupt_key)->node.balance = static_cast<int8_t>(c.corrupt_to);
        Item *item = tree.add_unlinked(c.key);
        e_avl_node *root_before = *tree.root;

        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                TypeParam::insert(tree.root, &item->node, tree.height_changed, fn<compare_items>);
            },
            testing::KilledBySignal(SIGABRT), kBalanceOutOfRange);

        EXPECT_EQ(*tree.root, root_before);
        EXPECT_EQ(fields_of(&tree.items.at(c.parent_key)->node), c.parent_after);
        EXPECT_EQ(fields_of(&item->node), c.leaf_after);
        EXPECT_EQ(tree.items.at(c.corrupt_key)->node.balance, c.corrupt_to);
        EXPECT_EQ(*tree.height_changed, 1) << "the subtree below the bad node grew";
    }
}

// Only the levels that the growth reaches switch on their balance: a bad factor above a level
// that absorbed the growth is never looked at.
template <class Face> class InsertTest : public testing::Test
{
};
TYPED_TEST_SUITE(InsertTest, Faces, FaceNames);

TYPED_TEST(InsertTest, BalanceAboveAbsorbedGrowthIsNotExamined)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {20, 10, 30, 40});
    ASSERT_EQ(shape(root), "20+(10,30+(,40))");
    root->balance = 7;
    Item *item = pool.make(35);
    int height_changed = -1;
    EXPECT_EQ(TypeParam::insert(&root, &item->node, &height_changed, fn<compare_items>),
              &item->node);
    EXPECT_EQ(height_changed, 0);
    EXPECT_EQ(root->balance, 7);
    root->balance = 1;
    EXPECT_EQ(shape(root), "20+(10,35(30,40))");
    EXPECT_TRUE(check_tree(root, 5));
}
