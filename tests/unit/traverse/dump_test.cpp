// SPDX-License-Identifier: MIT
// The dump's text, byte for byte against lines built from the same formats, and the comparator
// calls of its keyed steps.
#include "capture_stdout.h"
#include "faces.h"
#include "readonly_arena.h"
#include "tree_support.h"

#include <cstdio>

using namespace avltest;

namespace
{

// An empty tree yields no text at all, not even the header. Each line starts with its newline
// instead of ending with one, so the result has no newline at the end.
std::string expected_dump(e_avl_node *root)
{
    std::string text;
    if (root == nullptr) {
        return text;
    }
    char line[128];
    std::snprintf(line, sizeof line, "\nNode     Left     Right    Balance");
    text += line;
    // Thread order: independent of the keyed steps that the dump takes.
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        // The right pointer goes in as it is stored, without a look at right_thread, so a thread
        // shows the address of its target just as a child link would.
        std::snprintf(line, sizeof line, "\n%8p %8p %8p %d", static_cast<void *>(n),
                      static_cast<void *>(n->left), static_cast<void *>(n->right),
                      static_cast<int>(n->balance));
        text += line;
    }
    return text;
}

std::vector<std::pair<const void *, const void *>> g_calls;

// Records the pair in argument order, then answers as compare_items does, so the recording does
// not change the path of a search.
int compare_recorded(const void *a, const void *b)
{
    record_call(g_calls, std::make_pair(a, b));
    return compare_items(a, b);
}

// Clears the calls of the previous dump first, so that g_calls afterwards holds those of this dump
// alone.
template <class Face> Captured dump(e_avl_node *root)
{
    g_calls.clear();
    return capture_stdout([root] { Face::show_tree(root, fn<compare_recorded>); });
}

} // namespace

template <class Face> class DumpTest : public testing::Test
{
};
TYPED_TEST_SUITE(DumpTest, Faces, FaceNames);

// Shows that the capture can report a flush. Without this, the later checks that flushed is false
// would pass even if a flush went unnoticed.
TEST(DumpTest, CaptureSeesOutputAndAFlush)
{
    const Captured c = capture_stdout([] {
        std::printf("\nab");
        std::fflush(stdout);
    });
    EXPECT_EQ(c.text, "\nab");
    EXPECT_TRUE(c.flushed);
}

TYPED_TEST(DumpTest, EmptyTreePrintsNothingAndCallsNoComparator)
{
    const Captured c = dump<TypeParam>(nullptr);
    EXPECT_EQ(c.text, "");
    EXPECT_TRUE(g_calls.empty());
}

TYPED_TEST(DumpTest, OneNodePrintsHeaderAndOneLineThenOneComparatorCall)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {5});
    const Captured c = dump<TypeParam>(root);
    char line[128];
    std::snprintf(line, sizeof line, "\n%8p %8p %8p %d", static_cast<void *>(root),
                  static_cast<void *>(nullptr), static_cast<void *>(nullptr), 0);
    EXPECT_EQ(c.text, std::string("\nNode     Left     Right    Balance") + line);
    EXPECT_FALSE(c.flushed) << "the dump flushed stdout";
    using Call = std::pair<const void *, const void *>;
    // The one call compares the node with itself in the search for its successor. Nothing orders
    // after it, so the dump ends there.
    EXPECT_EQ(g_calls, (std::vector<Call>{{root, root}}));
}

// The tree sits in read-only pages, so the dump may not write into it.
TYPED_TEST(DumpTest, LargerTreePrintsEveryNodeInOrderWithRawLinks)
{
    ReadOnlyArena arena(40);
    e_avl_node *root = arena.build({20, 10, 30, 5, 15, 25, 35, 3, 8, 13, 1, 7, 23, 40, 2});
    ASSERT_TRUE(check_tree(root, 15));
    ASSERT_EQ(shape(root), "10+(5(2(1,3),8-(7,)),20+(15-(13,),30(25-(23,),35+(,40))))");
    arena.protect();
    const Captured c = dump<TypeParam>(root);
    arena.unprotect();

    EXPECT_EQ(c.text, expected_dump(root));
    EXPECT_FALSE(c.flushed) << "the dump flushed stdout";
    ASSERT_FALSE(c.text.empty());
    EXPECT_NE(c.text.back(), '\n');
    // The newline in the pattern is the start of the following line. In the next check, the space
    // before the 1 keeps a -1 from matching.
    EXPECT_NE(c.text.find(" -1\n"), std::string::npos) << "no line shows a balance of -1";
    EXPECT_NE(c.text.find(" 1\n"), std::string::npos) << "no line shows a balance of 1";

    // Every step is a keyed search from the root for the node just printed, in order.
    ASSERT_FALSE(g_calls.empty());
    std::vector<const void *> keys;
    for (const auto &call : g_calls) {
        // Successive calls with the same second argument belong to one search and add one key. The
        // step after node 1 compares 10, 5, 2 and 1 with it: four calls, one entry.
        if (keys.empty() || keys.back() != call.second) {
            EXPECT_EQ(call.first, root) << "a step did not start at the root";
            keys.push_back(call.second);
        }
    }
    std::vector<const void *> printed;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        printed.push_back(n);
    }
    EXPECT_EQ(keys, printed);
}
