// SPDX-License-Identifier: MIT
// Caller errors at the boundary that the library leaves unchecked: a NULL visit for a non-empty
// tree, a NULL root slot address for the extended walk, a NULL compare where a detached node or
// the dump needs it, a NULL slot or release for the teardown. The library checks none of them,
// since a check would change what a call writes or which callbacks run: the death tests show the
// process faulting there, not a wrong answer or a silent write. The arguments that have a defined
// answer (NULL root slot or node for insertion, NULL roots, out-of-range comparator answers) are
// tested with their operations.
#include "pomel_avl.h"

#include "capture_stdout.h"
#include "tree_support.h"

#include <sys/resource.h>

using namespace avltest;

namespace
{

int visit_never(e_avl_node *, void *)
{
    ADD_FAILURE() << "visit called";
    return 1;
}

// A segmentation fault in a death test's child should not leave a core file behind.
void no_core_dump()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace

TEST(BoundaryTest, EmptyTreeNeedsNoCallbackAtAll)
{
    e_avl_node *empty = nullptr;
    EXPECT_EQ(e_avl_walk(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(e_avl_walk0(nullptr, nullptr), 1);
    EXPECT_EQ(e_avl_walk_extended(&empty, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    e_avl_remove(&empty, nullptr);
    EXPECT_EQ(empty, nullptr);
    const Captured dumped = capture_stdout([] { e_show_avl_tree(nullptr, nullptr); });
    EXPECT_EQ(dumped.text, "");

    Item key(1);
    int hc = 42;
    EXPECT_EQ(e_avl_delete(nullptr, 0, &empty, &key.node, &hc, nullptr), nullptr);
    EXPECT_EQ(hc, 0);
    EXPECT_EQ(e_avl_insert(nullptr, 0, &empty, &key.node, &hc, nullptr), &key.node);
    EXPECT_EQ(hc, 1);
    EXPECT_TRUE(check_tree(empty, 1));
}

// Left open by the interface and decided here: these caller errors are not checked, and the
// process faults at the first use of the missing argument.
TEST(BoundaryDeathTest, UncheckedCallerErrorsFault)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {2, 1, 3});
    auto hold = [](e_avl_node *) {};
    auto deleting = [](e_avl_node *node, void *slot) {
        int hc = 0;
        e_avl_delete(nullptr, 0, static_cast<e_avl_node **>(slot), node, &hc, compare_items);
        return 1;
    };

    EXPECT_DEATH((no_core_dump(), e_avl_walk(root, nullptr, nullptr)), "");
    EXPECT_DEATH((no_core_dump(), e_avl_walk0(root, nullptr)), "");
    EXPECT_DEATH((no_core_dump(),
                  e_avl_walk_extended(&root, nullptr, nullptr, nullptr, nullptr, compare_items)),
                 "");
    EXPECT_DEATH(
        (no_core_dump(), e_avl_walk_extended(&root, nullptr, nullptr, hold, hold, compare_items)),
        "");
    EXPECT_DEATH((no_core_dump(),
                  e_avl_walk_extended(nullptr, visit_never, nullptr, hold, hold, compare_items)),
                 "");
    EXPECT_DEATH((no_core_dump(), e_avl_walk_extended(&root, deleting, &root, hold, hold, nullptr)),
                 "");
    EXPECT_DEATH((no_core_dump(), e_show_avl_tree(root, nullptr)), "");
    EXPECT_DEATH((no_core_dump(), e_avl_remove(nullptr, hold)), "");
    EXPECT_DEATH((no_core_dump(), e_avl_remove(&root, nullptr)), "");

    // None of them ran in this process: the tree is as built.
    EXPECT_TRUE(check_tree(root, 3));

    // The compare of a hold-mode walk is needed only at a detached node.
    long visits = 0;
    auto counting = [](e_avl_node *, void *arg) {
        ++*static_cast<long *>(arg);
        return 1;
    };
    EXPECT_EQ(e_avl_walk_extended(&root, counting, &visits, hold, hold, nullptr), 1);
    EXPECT_EQ(visits, 3);
}
