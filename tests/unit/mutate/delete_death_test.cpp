// SPDX-License-Identifier: MIT
// A broken invariant met by a deletion ends the process through the assertion failure: a
// comparator answer outside 0..2 before anything is written, or a balance outside -1..+1 where a
// repair switches on it.
#include "death_support.h"
#include "faces.h"
#include "tree_probe.h"
#include "tree_support.h"

#include <csignal>
#include <cstdio>
#include <vector>

using namespace avltest;

namespace
{

// The comparator receives only two item pointers, so the tree and the probe it reports on reach it
// through these globals. They are set inside the death statement, before the deletion starts, and
// must be non-null by the first comparator call.
e_avl_node **g_watched_root = nullptr;
Probe *g_watched_probe = nullptr;

// compare_probed, reporting each call and the tree as it stands at that call on stderr.
int compare_reporting(const void *a, const void *b)
{
    // The probe has to record the call before its size is printed, so the first line reads "call
    // 1". The line also comes out ahead of the bad answer's return, so even the aborting call is
    // reported.
    const int answer = compare_probed(a, b);
    std::fprintf(stderr, "compare call %zu on %s\n", g_watched_probe->calls.size(),
                 shape(*g_watched_root).c_str());
    return answer;
}

// The shape text is matched as part of a regular expression. Only parentheses and plus are
// escaped, so "+1" becomes "\+1"; any other special character added to that text would need
// escaping here too.
std::string regex_escaped(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '+') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace

template <class Face> class DeleteDeathTest : public testing::Test
{
};
TYPED_TEST_SUITE(DeleteDeathTest, Faces, FaceNames);

TYPED_TEST(DeleteDeathTest, ComparatorAnswerOutsideTheRangeAbortsBeforeAnyWrite)
{
    use_threadsafe_death_tests();
    struct Row {
        std::vector<int> keys;
        int key;
        int at; // comparator call that answers out of range
        int answer;
    };
    const Row rows[] = {
        {{20, 10, 30}, 10, 1, 3},          {{20, 10, 30}, 10, 1, -1}, {{20, 10, 30}, 20, 1, 3},
        {{1, 2, 3, 4, 5, 6, 7}, 5, 3, -1}, // at the node to delete, the third on the path
        {{1, 2, 3, 4, 5, 6, 7}, 7, 2, 42},
    };
    for (const Row &row : rows) {
        Pool pool;
        e_avl_node *root = build_tree(pool, row.keys);
        // Taken before the deletion, so a write made ahead of any reported call would alter that
        // call's line and break the match.
        const std::string unchanged = regex_escaped(shape(root));
        std::string expected = "^";
        for (int call = 1; call <= row.at; ++call) {
            expected += "compare call " + std::to_string(call) + " on " + unchanged + "\n";
        }
        // The wildcard cannot cross a newline. With the bad answer at call 3, the failure message
        // must therefore stand on the fourth line, and a fourth comparator call would fail the
        // match.
        expected += std::string("[^\n]*") + kAnswerOutOfRange; // straight after the bad answer
        SCOPED_TRACE("delete " + std::to_string(row.key) + ", answer " +
                     std::to_string(row.answer) + " at call " + std::to_string(row.at));
        Item *key = pool.make(row.key);
        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                g_watched_root = &root;
                Probe probe;
                probe.at = row.at;
                probe.answer = row.answer;
                g_watched_probe = &probe;
                ProbeScope scope(probe);
                int height_changed = -1;
                TypeParam::delete_key(&root, &key->node, &height_changed, fn<compare_reporting>);
            },
            testing::KilledBySignal(SIGABRT), expected);
    }
}

TYPED_TEST(DeleteDeathTest, BalanceOutsideTheRangeMetByARepairAborts)
{
    use_threadsafe_death_tests();
    struct Row {
        const char *name;
        std::vector<int> keys;
        int corrupt_key;
        int balance;
        int key; // deleted
    };
    // In the third row 4 has two children, so its predecessor 3 is unlinked from 2's right, and
    // the repair meets the 5 planted in 2. In the last row 10 takes 20's place and the planted 3
    // with it.
    const Row rows[] = {
        {"the left-shrink repair above a deleted leaf", {20, 10, 30}, 20, 2, 10},
        {"the right-shrink repair above a deleted leaf", {20, 10, 30}, 20, -2, 30},
        {"a repair on the predecessor's spine", {1, 2, 3, 4, 5, 6, 7}, 2, 5, 4},
        {"the repair of the predecessor in the deleted node's place", {20, 10, 30}, 20, 3, 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Pool pool;
        e_avl_node *root = build_tree(pool, row.keys);
        e_avl_node *victim = nullptr;
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            victim = key_of(n) == row.corrupt_key ? n : victim;
        }
        ASSERT_NE(victim, nullptr);
        // Planted only after the build and the threaded walk, so the deletion is the first to meet
        // it.
        victim->balance = static_cast<int8_t>(row.balance);
        Item *key = pool.make(row.key);
        EXPECT_EXIT(
            {
                write_coverage_on_abort();
                int height_changed = -1;
                TypeParam::delete_key(&root, &key->node, &height_changed, fn<compare_items>);
            },
            testing::KilledBySignal(SIGABRT), kBalanceOutOfRange);
    }
}
