// Bad input at the boundary. Arguments whose bad values have a defined answer get that answer:
// NULL root slot or node for insertion, NULL root for the read-only operations, NULL callbacks
// for an empty tree, comparator answers outside 0..2. The caller errors that the library leaves
// unchecked (NULL visit for a non-empty tree, NULL root slot address for the extended walk, NULL
// compare where a detached node or the dump needs it, NULL slot or release for the teardown)
// fault: the death tests show the process ending there, not a wrong answer or a silent write.
#include "pomel_avl.h"

#include "capture_stdout.h"
#include "tree_support.h"

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace avltest;

namespace
{

std::vector<Fields> all_fields(e_avl_node *root)
{
    std::vector<Fields> out;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        out.push_back(fields_of(n));
    }
    return out;
}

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

TEST(BoundaryTest, InsertWithNullRootSlotOrNodeWritesAndCallsNothing)
{
    Pool pool;
    e_avl_node *root = build_tree(pool, {2, 1, 3});
    const std::vector<Fields> before = all_fields(root);
    Item *loose = pool.make(9);
    std::memset(&loose->node, 0xA5, sizeof loose->node);
    const e_avl_node untouched = loose->node;

    CompareLog log;
    g_compare_log = &log;
    int hc = 42;
    EXPECT_EQ(e_avl_insert(nullptr, 0, nullptr, &loose->node, &hc, compare_logged), nullptr);
    EXPECT_EQ(e_avl_insert(nullptr, 0, &root, nullptr, &hc, compare_logged), nullptr);
    e_avl_node *empty = nullptr;
    EXPECT_EQ(e_avl_insert(nullptr, 0, &empty, nullptr, &hc, compare_logged), nullptr);
    g_compare_log = nullptr;

    EXPECT_EQ(hc, 42) << "height_changed was written";
    EXPECT_TRUE(log.calls.empty()) << "compare was called";
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(std::memcmp(&loose->node, &untouched, sizeof untouched), 0);
    EXPECT_TRUE(loose->canaries_intact());
    EXPECT_EQ(all_fields(root), before);
    EXPECT_TRUE(check_tree(root, 3));
}

TEST(BoundaryTest, NullRootAnswersWithoutCallingBack)
{
    Item key(1);
    CompareLog log;
    g_compare_log = &log;
    EXPECT_EQ(e_avl_search(nullptr, &key.node, compare_logged), nullptr);
    EXPECT_EQ(e_avl_get_next(nullptr, &key.node, compare_logged), nullptr);
    EXPECT_EQ(e_avl_get_prev(nullptr, &key.node, compare_logged), nullptr);
    g_compare_log = nullptr;
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(e_avl_get_first(nullptr), nullptr);
    EXPECT_EQ(e_avl_get_last(nullptr), nullptr);
    EXPECT_EQ(e_avl_get_next_threaded(nullptr), nullptr);
    EXPECT_EQ(e_avl_is_leaf(nullptr), 0);
}

// The callbacks that the unchecked-argument rules speak of are needed only for a non-empty tree:
// with an empty one, NULL callbacks are never called and every call answers as usual.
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

namespace
{

// 1..15 in ascending order: a perfect tree, 8 at the root.
const char *const kPerfect15 = "8(4(2(1,3),6(5,7)),12(10(9,11),14(13,15)))";

enum class ReadOp { Search, Next, Prev };

struct OutOfRangeCase {
    const char *name;
    ReadOp op;
    int key;
    int at_call; // the call that answers out of range
    int want;    // key of the result, 0 for NULL
    int calls;   // comparator calls in all
};

const OutOfRangeCase kOutOfRange[] = {
    {"search stops at the root", ReadOp::Search, 5, 1, 0, 1},
    {"search stops halfway down", ReadOp::Search, 5, 3, 0, 3},
    {"search stops where it would have matched", ReadOp::Search, 5, 4, 0, 4},
    {"next takes the root as equal", ReadOp::Next, 5, 1, 9, 1},
    {"next takes an inner node as equal", ReadOp::Next, 5, 2, 5, 2},
    {"next below a node with a right child", ReadOp::Next, 7, 3, 7, 3},
    {"next at a thread falls back to the ancestor", ReadOp::Next, 7, 4, 8, 4},
    {"next at the last node", ReadOp::Next, 15, 4, 0, 4},
    {"prev takes the root as equal", ReadOp::Prev, 9, 1, 7, 1},
    {"prev takes an inner node as equal", ReadOp::Prev, 9, 2, 11, 2},
    {"prev at the first node", ReadOp::Prev, 1, 4, 0, 4},
};

} // namespace

TEST(BoundaryTest, ReadOnlyOperationsTreatOutOfRangeAnswersAsTheTablesSay)
{
    Pool pool;
    std::vector<int> keys;
    for (int k = 1; k <= 15; ++k) {
        keys.push_back(k);
    }
    e_avl_node *root = build_tree(pool, keys);
    ASSERT_EQ(shape(root), kPerfect15);
    const std::vector<Fields> before = all_fields(root);
    for (const OutOfRangeCase &c : kOutOfRange) {
        for (int answer : {3, -1, 255, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(std::string(c.name) + ", answer " + std::to_string(answer));
            Item key(c.key);
            g_compare_script = CompareScript{c.at_call, answer, 0};
            e_avl_node *got = nullptr;
            switch (c.op) {
            case ReadOp::Search:
                got = e_avl_search(root, &key.node, compare_scripted);
                break;
            case ReadOp::Next:
                got = e_avl_get_next(root, &key.node, compare_scripted);
                break;
            case ReadOp::Prev:
                got = e_avl_get_prev(root, &key.node, compare_scripted);
                break;
            }
            EXPECT_EQ(got == nullptr ? 0 : key_of(got), c.want);
            EXPECT_EQ(g_compare_script.calls, c.calls);
        }
    }
    g_compare_script = CompareScript{};
    EXPECT_EQ(all_fields(root), before);
}

TEST(BoundaryDeathTest, OutOfRangeAnswerEndsInsertion)
{
    for (int answer : {3, -1, INT_MIN}) {
        for (int at_call : {1, 3}) {
            SCOPED_TRACE("answer " + std::to_string(answer) + " at call " +
                         std::to_string(at_call));
            Pool pool;
            e_avl_node *root = build_tree(pool, {8, 4, 12, 2, 6, 10, 14});
            Item fresh(5);
            int hc = 0;
            const CompareScript script{at_call, answer, 0};
            EXPECT_DEATH(
                {
                    g_compare_script = script;
                    e_avl_insert(nullptr, 0, &root, &fresh.node, &hc, compare_scripted);
                },
                "Assertion");
        }
    }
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
