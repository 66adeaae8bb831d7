// SPDX-License-Identifier: MIT
// Insertion: fixed key sequences with every header, height_changed and comparator call checked;
// the calls that must write nothing; duplicates; randomised sequences against std::set.
#include "faces.h"
#include "tree_probe.h"
#include "tree_support.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>

using namespace avltest;

namespace
{

// One expected row of a header table. Since 0 stands for NULL in the link columns, no tree in
// these tables may use 0 as a key.
struct Header {
    int key;
    Fields fields; // {left, right, right_thread, balance}, links as keys, 0 for NULL
};

// The first three vectors run in parallel: entry i of height_changed and compare_calls belongs to
// the insertion of keys[i]. A new sequence needs all three at the same length, plus one header row
// for each key.
struct SequenceCase {
    const char *name;
    std::vector<int> keys;
    std::vector<int> height_changed;   // after each call
    std::vector<size_t> compare_calls; // during each call
    // Written as the key, then + or - for a balance of 1 or -1 and nothing for 0, then
    // (left,right) with a missing child left blank. "2-(1,)" is root 2 at balance -1 with only a
    // left child 1.
    const char *shape;                 // after the last call
    std::vector<Header> headers;       // every node, after the last call
};

// Trees whose only nodes are 1, 2, 3: root 2 with 1 and 3, all balances 0, threads 1 -> 2, 3 -> NULL.
const std::vector<Header> kThreeNodes = {{2, {1, 3, 0, 0}}, {1, {0, 2, 1, 0}}, {3, {0, 0, 1, 0}}};
// Shared by the ascending and the descending run, which must end in the same headers. Each leaf
// carries a thread to its successor, so 3 points up past its parent to 4, and 7, the last key,
// holds a NULL thread.
const std::vector<Header> kPerfectSeven = {{4, {2, 6, 0, 0}}, {2, {1, 3, 0, 0}}, {6, {5, 7, 0, 0}},
                                           {1, {0, 2, 1, 0}}, {3, {0, 4, 1, 0}}, {5, {0, 6, 1, 0}},
                                           {7, {0, 0, 1, 0}}};

// For 5, 2, 8, 1, 4, 3 the last insertion passes 5, 2 and 4, hence 3 comparator calls. Node 5 is
// then two levels deeper on its left, so 4 becomes the root: its left child 3 goes under 2, and 5
// keeps only 8 and stands at +1. The tree has height 3 before and after, hence height_changed 0.
// Sequences with a Z that has one child tell the balances of the two lowered nodes apart, which a
// Z that was just linked cannot do.
const SequenceCase kSequences[] = {
    {"empty tree: no comparator call", {5}, {1}, {0}, "5", {{5, {0, 0, 1, 0}}}},
    {"1, 2: the right leaf takes over the root's NULL thread",
     {1, 2},
     {1, 1},
     {0, 1},
     "1+(,2)",
     {{1, {0, 2, 0, 1}}, {2, {0, 0, 1, 0}}}},
    {"2, 1: the left leaf threads to its parent",
     {2, 1},
     {1, 1},
     {0, 1},
     "2-(1,)",
     {{2, {1, 0, 1, -1}}, {1, {0, 2, 1, 0}}}},
    {"1, 2, 3: right-right at the root", {1, 2, 3}, {1, 1, 0}, {0, 1, 2}, "2(1,3)", kThreeNodes},
    {"3, 2, 1: left-left at the root", {3, 2, 1}, {1, 1, 0}, {0, 1, 2}, "2(1,3)", kThreeNodes},
    {"3, 1, 2: left-right, Z just linked", {3, 1, 2}, {1, 1, 0}, {0, 1, 2}, "2(1,3)", kThreeNodes},
    {"1, 3, 2: right-left, Z just linked", {1, 3, 2}, {1, 1, 0}, {0, 1, 2}, "2(1,3)", kThreeNodes},
    {"5, 2, 8, 1, 4, 3: left-right at the root, Z = 4 at -1",
     {5, 2, 8, 1, 4, 3},
     {1, 1, 0, 1, 0, 0},
     {0, 1, 1, 2, 2, 3},
     "4(2(1,3),5+(,8))",
     {{4, {2, 5, 0, 0}},
      {2, {1, 3, 0, 0}},
      {5, {0, 8, 0, 1}},
      {1, {0, 2, 1, 0}},
      {3, {0, 4, 1, 0}},
      {8, {0, 0, 1, 0}}}},
    {"10, 12, 4, 2, 6, 8: left-right at the root, Z = 6 at +1",
     {10, 12, 4, 2, 6, 8},
     {1, 1, 0, 1, 0, 0},
     {0, 1, 1, 2, 2, 3},
     "6(4-(2,),10(8,12))",
     {{6, {4, 10, 0, 0}},
      {4, {2, 6, 1, -1}},
      {10, {8, 12, 0, 0}},
      {2, {0, 4, 1, 0}},
      {8, {0, 10, 1, 0}},
      {12, {0, 0, 1, 0}}}},
    {"2, 1, 6, 4, 8, 5: right-left at the root, Z = 4 at +1",
     {2, 1, 6, 4, 8, 5},
     {1, 1, 0, 1, 0, 0},
     {0, 1, 1, 2, 2, 3},
     "4(2-(1,),6(5,8))",
     {{4, {2, 6, 0, 0}},
      {2, {1, 4, 1, -1}},
      {6, {5, 8, 0, 0}},
      {1, {0, 2, 1, 0}},
      {5, {0, 6, 1, 0}},
      {8, {0, 0, 1, 0}}}},
    {"2, 1, 6, 4, 8, 3: right-left at the root, Z = 4 at -1",
     {2, 1, 6, 4, 8, 3},
     {1, 1, 0, 1, 0, 0},
     {0, 1, 1, 2, 2, 3},
     "4(2(1,3),6+(,8))",
     {{4, {2, 6, 0, 0}},
      {2, {1, 3, 0, 0}},
      {6, {0, 8, 0, 1}},
      {1, {0, 2, 1, 0}},
      {3, {0, 4, 1, 0}},
      {8, {0, 0, 1, 0}}}},
    {"1 to 7 ascending: single rotations at the root and below it",
     {1, 2, 3, 4, 5, 6, 7},
     {1, 1, 0, 1, 0, 0, 0},
     {0, 1, 2, 2, 3, 3, 3},
     "4(2(1,3),6(5,7))",
     kPerfectSeven},
    {"7 down to 1",
     {7, 6, 5, 4, 3, 2, 1},
     {1, 1, 0, 1, 0, 0, 0},
     {0, 1, 2, 2, 3, 3, 3},
     "4(2(1,3),6(5,7))",
     kPerfectSeven},
    {"1 to 7, 9, 8: right-left below the root, stored in 6's right link",
     {1, 2, 3, 4, 5, 6, 7, 9, 8},
     {1, 1, 0, 1, 0, 0, 0, 1, 0},
     {0, 1, 2, 2, 3, 3, 3, 3, 4},
     "4+(2(1,3),6+(5,8(7,9)))",
     {{4, {2, 6, 0, 1}},
      {2, {1, 3, 0, 0}},
      {6, {5, 8, 0, 1}},
      {8, {7, 9, 0, 0}},
      {1, {0, 2, 1, 0}},
      {3, {0, 4, 1, 0}},
      {5, {0, 6, 1, 0}},
      {7, {0, 8, 1, 0}},
      {9, {0, 0, 1, 0}}}},
    {"16 down to 4 by 2, then 2, 3: left-right below the root, stored in 6's left link",
     {16, 14, 12, 10, 8, 6, 4, 2, 3},
     {1, 1, 0, 1, 0, 0, 0, 1, 0},
     {0, 1, 2, 2, 3, 3, 3, 3, 4},
     "10-(6-(3(2,4),8),14(12,16))",
     {{10, {6, 14, 0, -1}},
      {6, {3, 8, 0, -1}},
      {3, {2, 4, 0, 0}},
      {14, {12, 16, 0, 0}},
      {2, {0, 3, 1, 0}},
      {4, {0, 6, 1, 0}},
      {8, {0, 10, 1, 0}},
      {12, {0, 14, 1, 0}},
      {16, {0, 0, 1, 0}}}},
};

} // namespace

// The fixture holds no state. It only carries the type parameter, so each test body runs once for
// each type in Faces and reaches the insertion through TypeParam::insert.
template <class Face> class InsertTest : public testing::Test
{
};
TYPED_TEST_SUITE(InsertTest, Faces, FaceNames);

// Checks after each call what can be seen from outside (result, height_changed, comparator calls,
// invariants), and once per sequence the exact shape and headers.
TYPED_TEST(InsertTest, KeySequencesBuildTheExpectedTrees)
{
    for (const SequenceCase &c : kSequences) {
        SCOPED_TRACE(c.name);
        // The loop below indexes both vectors by the position in keys, so a row of the wrong
        // length must stop here rather than be read past its end.
        ASSERT_EQ(c.height_changed.size(), c.keys.size());
        ASSERT_EQ(c.compare_calls.size(), c.keys.size());
        Pool pool;
        std::map<int, Item *> items;
        e_avl_node *root = nullptr;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i + 1) + ", key " + std::to_string(c.keys[i]));
            Item *item = pool.make(c.keys[i]);
            // Kept so that the header table, which names nodes by key, can find them after the
            // last call. The sequences hold no duplicate keys, so no entry is overwritten.
            items[c.keys[i]] = item;
            // The caller initialises nothing: insertion writes the whole header.
            std::memset(&item->node, 0xA5, sizeof item->node);
            Probe probe;
            // Neither expected value is -1, so an insertion that forgets to write height_changed
            // fails the comparison even where 0 is expected.
            int height_changed = -1;
            e_avl_node *linked;
            {
                // The inner block ends the probe's scope straight after the insertion, so that the
                // checks that follow run outside it.
                ProbeScope scope(probe);
                linked = TypeParam::insert(&root, &item->node, &height_changed, fn<compare_probed>);
            }
            EXPECT_EQ(linked, &item->node);
            EXPECT_EQ(height_changed, c.height_changed[i]);
            EXPECT_EQ(probe.calls.size(), c.compare_calls[i]);
            for (const auto &call : probe.calls) {
                // The order of the arguments matters to a caller whose comparator treats them
                // differently. The second argument must be a node of the tree, never the new node,
                // whose header still holds the fill pattern when the descent starts.
                EXPECT_EQ(call.first, &item->node) << "the new node is the first argument";
                EXPECT_NE(call.second, &item->node);
            }
            // Fatal, because the next insertion would descend through broken links. The sequences
            // hold distinct keys, so i + 1 nodes must be linked after call i.
            ASSERT_TRUE(check_tree(root, static_cast<long>(i + 1)));
        }
        EXPECT_EQ(shape(root), c.shape);
        // The loop below visits only the listed nodes. Without this count, a node missing from the
        // table would go unchecked.
        EXPECT_EQ(c.headers.size(), items.size()) << "the table lists every node";
        for (const Header &h : c.headers) {
            // Must come before items[h.key], which would add a null Item for an unknown key and
            // then be dereferenced.
            ASSERT_EQ(items.count(h.key), 1u) << "node " << h.key;
            EXPECT_EQ(fields_of(&items[h.key]->node), h.fields) << "node " << h.key;
        }
    }
}

// Each row passes at least one null argument. The result must be NULL, and all that the caller
// owns must be as it was: the tree, the node's header and height_changed.
TYPED_TEST(InsertTest, NullRootSlotOrNodeWritesNothingAndCallsNothing)
{
    struct Case {
        const char *name;
        bool null_slot;
        bool null_node;
        std::vector<int> tree;
    };
    const Case cases[] = {
        {"NULL root slot", true, false, {2, 1, 3}},
        {"NULL node, non-empty tree", false, true, {2, 1, 3}},
        {"NULL node, empty tree", false, true, {}},
        {"both NULL", true, true, {2, 1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        e_avl_node *root = build_tree(pool, c.tree);
        const TreeSnapshot before = snapshot(root);
        // Key 4 is absent from each of these trees, so a NULL result cannot come from the refusal
        // of a duplicate.
        Item *item = pool.make(4);
        std::memset(&item->node, 0x5A, sizeof item->node);
        const e_avl_node untouched = item->node;
        Probe probe;
        // Any value other than 0 and 1 would do here. A duplicate sets height_changed to 0,
        // whereas a null argument must leave even this output alone, so 42 has to survive.
        int height_changed = 42;
        e_avl_node *result;
        {
            ProbeScope scope(probe);
            result = TypeParam::insert(c.null_slot ? nullptr : &root,
                                       c.null_node ? nullptr : &item->node, &height_changed,
                                       fn<compare_probed>);
        }
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(height_changed, 42) << "height_changed is left unwritten";
        EXPECT_TRUE(probe.calls.empty());
        EXPECT_EQ(std::memcmp(&item->node, &untouched, sizeof untouched), 0);
        EXPECT_TRUE(unchanged(before, root));
    }
}

// A refused node: NULL, height_changed 0, not one byte of its header written, the tree as it was.
// The descent meets the equal node at its depth, so the comparator runs depth + 1 times.
TYPED_TEST(InsertTest, DuplicateKeyIsRefusedWithoutAnyWrite)
{
    // calls is the depth of the equal node plus one, with the root at depth 0.
    struct Case {
        std::vector<int> tree;
        int duplicate;
        size_t calls;
    };
    // In the tree of seven, 4 is the root and stops the descent after 1 call, while 5 is reached
    // through 4 and 6 and takes 3. The rows cover a match at the root, at a leaf on the right edge
    // and at an inner leaf.
    const Case cases[] = {
        {{2, 1}, 2, 1},
        {{2, 1}, 1, 2},
        {{1, 2, 3, 4, 5, 6, 7}, 4, 1},
        {{1, 2, 3, 4, 5, 6, 7}, 7, 3},
        {{1, 2, 3, 4, 5, 6, 7}, 5, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("tree of " + std::to_string(c.tree.size()) + ", duplicate " +
                     std::to_string(c.duplicate));
        Pool pool;
        e_avl_node *root = build_tree(pool, c.tree);
        const TreeSnapshot before = snapshot(root);
        Item *item = pool.make(c.duplicate);
        std::memset(&item->node, 0x5A, sizeof item->node);
        const e_avl_node untouched = item->node;
        Probe probe;
        // Starts at a value that is not 0, so the check below proves that the refusal writes 0 and
        // does not merely leave the variable alone.
        int height_changed = 7;
        e_avl_node *result;
        {
            ProbeScope scope(probe);
            result = TypeParam::insert(&root, &item->node, &height_changed, fn<compare_probed>);
        }
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(height_changed, 0);
        EXPECT_EQ(probe.calls.size(), c.calls);
        EXPECT_EQ(std::memcmp(&item->node, &untouched, sizeof untouched), 0);
        // The memcmp covers only the node's own bytes; the canaries cover the rest of the record
        // around it.
        EXPECT_TRUE(item->canaries_intact());
        EXPECT_TRUE(unchanged(before, root));
    }
}

// Passes the linked node itself, not a second node with the same key. Writing its header as for a
// fresh node would destroy live links, so the comparison with the snapshot also guards the
// argument.
TYPED_TEST(InsertTest, NodeAlreadyInTheTreeIsRefused)
{
    Pool pool;
    std::vector<int> keys;
    for (int k = 1; k <= 20; ++k) {
        // 23 is prime, so k * 7 takes 20 different non-zero remainders for k from 1 to 20: 7, 14,
        // 21, 5 and so on. They are the keys 1 to 22 without 9 and 16, in a scattered order.
        keys.push_back((k * 7) % 23);
    }
    e_avl_node *root = build_tree(pool, keys);
    ASSERT_TRUE(check_tree(root, 20));
    const TreeSnapshot before = snapshot(root);
    // Taken once for the whole loop, which is valid only because no refused call may change the
    // tree.
    const auto depth = depths(root);
    for (int k : keys) {
        SCOPED_TRACE("key " + std::to_string(k));
        e_avl_node *node = node_with_key(root, k);
        ASSERT_NE(node, nullptr);
        Probe probe;
        int height_changed = 7;
        e_avl_node *result;
        {
            ProbeScope scope(probe);
            result = TypeParam::insert(&root, node, &height_changed, fn<compare_probed>);
        }
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(height_changed, 0);
        // Fatal because back() on an empty vector is undefined; depth + 1 is at least 1, so
        // passing this check makes the next line valid.
        ASSERT_EQ(probe.calls.size(), static_cast<size_t>(depth.at(node) + 1));
        EXPECT_EQ(probe.calls.back().second, node) << "the descent ends on the node itself";
        EXPECT_TRUE(unchanged(before, root));
    }
}

// Random sequences (shuffled, rising, falling, alternating ends; duplicates included) against
// std::set, with the invariant checker after every call. The comparator must run once per node
// on the path: for a new key that path ends below the deeper of its two neighbours in order
// (the new leaf hangs off one of them), for a duplicate on the equal node.
TYPED_TEST(InsertTest, RandomSequencesMatchStdSet)
{
    for (const Seed &seed : test_seeds(2000, 60)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        const int count = 1 + static_cast<int>(rng() % 300);
        // Only pattern 0 can repeat a key; the other three give each key from 1 to count exactly
        // once.
        const unsigned pattern = rng() % 4;
        std::vector<int> keys;
        for (int i = 0; i < count; ++i) {
            switch (pattern) {
            case 0:
                // Draws count keys from 1 to 2 * count, a range small enough for repeats to turn
                // up while many keys are still new.
                keys.push_back(1 + static_cast<int>(rng() % static_cast<unsigned>(2 * count)));
                break;
            case 1:
                keys.push_back(1 + i);
                break;
            case 2:
                keys.push_back(count - i);
                break;
            default:
                // Takes keys from both ends towards the middle: a count of 5 gives 1, 5, 2, 4, 3.
                keys.push_back(i % 2 == 0 ? 1 + i / 2 : count - i / 2);
                break;
            }
        }
        Pool pool;
        std::set<int> model;
        // Maps each key to the node that is really in the tree, for looking up its depth.
        std::map<int, e_avl_node *> linked;
        e_avl_node *root = nullptr;
        for (int k : keys) {
            SCOPED_TRACE("inserting " + std::to_string(k));
            // Must be taken before the insertion, since a rotation changes the depths while the
            // comparator calls follow the old path.
            const auto depth = depths(root);
            // The first key not below k: either k itself, a duplicate, or its successor, with the
            // predecessor just before it. For keys 2, 5, 9 and k = 6 this is 9, and std::prev
            // gives 5.
            const auto at = model.lower_bound(k);
            int expected_calls;
            if (at != model.end() && *at == k) {
                expected_calls = depth.at(linked.at(k)) + 1;
            } else {
                // Stays -1 in an empty tree, which gives 0 calls. Inserting 4 into 2(1,3) has no
                // successor and the predecessor 3 at depth 1, so 2 calls are expected.
                int deepest = -1;
                if (at != model.end()) {
                    deepest = depth.at(linked.at(*at));
                }
                if (at != model.begin()) {
                    deepest = std::max(deepest, depth.at(linked.at(*std::prev(at))));
                }
                expected_calls = deepest + 1;
            }
            const TreeSnapshot before = snapshot(root);
            const int height_before = height(root);
            Item *item = pool.make(k);
            std::memset(&item->node, 0xA5, sizeof item->node);
            const e_avl_node fresh = item->node;
            Probe probe;
            int height_changed = -1;
            e_avl_node *result;
            {
                ProbeScope scope(probe);
                result = TypeParam::insert(&root, &item->node, &height_changed, fn<compare_probed>);
            }
            const bool is_new = model.insert(k).second;
            ASSERT_EQ(result, is_new ? &item->node : nullptr);
            ASSERT_EQ(probe.calls.size(), static_cast<size_t>(expected_calls));
            for (const auto &call : probe.calls) {
                ASSERT_EQ(call.first, &item->node);
            }
            // Compares with the measured growth of the tree, so the reported value is checked
            // without a table.
            ASSERT_EQ(height_changed, height(root) - height_before);
            ASSERT_TRUE(check_tree(root, static_cast<long>(model.size())));
            if (is_new) {
                // Done for new keys only. A refused node is not in the tree, so storing it would
                // make a later depth.at() throw.
                linked[k] = &item->node;
            } else {
                ASSERT_EQ(std::memcmp(&item->node, &fresh, sizeof fresh), 0);
                ASSERT_TRUE(unchanged(before, root));
            }
        }
        // Follows the threads over the whole tree, and so also shows that each one leads to the
        // next key of the ordered model.
        EXPECT_EQ(keys_by_threads(root), std::vector<int>(model.begin(), model.end()));
    }
}
