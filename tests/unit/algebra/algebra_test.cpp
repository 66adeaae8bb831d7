// SPDX-License-Identifier: MIT
// Union, intersection and difference against std::set_union, std::set_intersection and
// std::set_difference over random sets of every size ratio from 1:1 to 1:10^4 (and one of
// 1:10^6), each result held to all the invariants and walked along its threads, with every
// record's identity followed: which tree it ends in, or whether it went to the disposer.
#include "algebra_support.h"
#include "link_shape.h"
#include "tree_probe.h"

#include <cmath>
#include <iterator>
#include <string>

using namespace avltest;

namespace
{

using Keys = std::vector<int>;
// The records of one input, in one array: whether a record is one of them is a test of its
// address.
struct Records {
    std::vector<Item> items;
    std::vector<Item *> pointers;

    explicit Records(const Keys &keys) : items(keys.size())
    {
        for (size_t i = 0; i < keys.size(); ++i) {
            items[i].key = keys[i];
            pointers.push_back(&items[i]);
        }
    }
    size_t count(const e_avl_node *n) const
    {
        if (items.empty()) {
            return 0;
        }
        const auto *item = item_of(n);
        return item >= items.data() && item < items.data() + items.size() ? 1 : 0;
    }
};

// The two inputs of one case: tree (a) and other (b), their keys and their records.
struct Inputs {
    Keys ka, kb;
    Records ra, rb;
    e_avl_tree a, b;

    Inputs(std::mt19937 &rng, size_t na, size_t nb)
        // A common range twice the larger size: about half the smaller set's keys are also in
        // the larger one.
        : ka(random_keys(rng, na, static_cast<int>(2 * std::max(na, nb) + 2))),
          kb(random_keys(rng, nb, static_cast<int>(2 * std::max(na, nb) + 2))), ra(ka), rb(kb),
          a(make_tree(ra.pointers, rng)), b(make_tree(rb.pointers, rng))
    {
    }
};

template <class Op> Keys apply(const Keys &x, const Keys &y, Op op)
{
    Keys out;
    op(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    return out;
}
Keys set_union_of(const Keys &x, const Keys &y)
{
    return apply(x, y, [](auto... args) { return std::set_union(args...); });
}
Keys intersection_of(const Keys &x, const Keys &y)
{
    return apply(x, y, [](auto... args) { return std::set_intersection(args...); });
}
Keys difference_of(const Keys &x, const Keys &y)
{
    return apply(x, y, [](auto... args) { return std::set_difference(args...); });
}

// Every node of tree is one of from.
testing::AssertionResult all_from(const e_avl_tree &tree, const Records &from)
{
    for (const e_avl_node *n : nodes_of(tree)) {
        if (from.count(n) == 0) {
            return testing::AssertionFailure() << "record " << key_of(n) << " is not its input's";
        }
    }
    return testing::AssertionSuccess();
}

// A disposer that checks the state of what it is handed and keeps it.
struct Collect {
    std::vector<const e_avl_node *> *disposed;
    void operator()(e_avl_node *node) const
    {
        EXPECT_EQ(node->right_thread, engine::E_AVL_DETACHED);
        EXPECT_EQ(node->left, nullptr);
        EXPECT_EQ(node->right, nullptr);
        record_call(*disposed, node);
    }
};

Keys sorted_keys(const std::vector<const e_avl_node *> &nodes)
{
    Keys keys = keys_of_nodes(nodes);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Runs the three operations on fresh inputs of these sizes and compares each with std.
void check_algebra(std::mt19937 &rng, size_t na, size_t nb)
{
    {
        SCOPED_TRACE("union");
        Inputs in(rng, na, nb);
        const size_t kept = engine::e_avl_union(&in.a, &in.b, NodeOrder{});
        const Keys common = intersection_of(in.kb, in.ka);
        ASSERT_TRUE(whole_tree(in.a, set_union_of(in.ka, in.kb)));
        ASSERT_TRUE(whole_tree(in.b, common));
        ASSERT_EQ(kept, common.size());
        // a keeps its own record of every common key; other's records of them stay in other.
        for (const e_avl_node *n : nodes_of(in.a)) {
            const bool in_a = std::binary_search(in.ka.begin(), in.ka.end(), key_of(n));
            ASSERT_EQ((in_a ? in.ra : in.rb).count(n), 1u) << "key " << key_of(n);
        }
        ASSERT_TRUE(all_from(in.b, in.rb));
    }
    for (const bool common : {true, false}) {
        SCOPED_TRACE(common ? "intersection" : "difference");
        Inputs in(rng, na, nb);
        std::vector<const e_avl_node *> disposed;
        if (common) {
            engine::e_avl_intersect(&in.a, &in.b, NodeOrder{}, Collect{&disposed});
        } else {
            engine::e_avl_subtract(&in.a, &in.b, NodeOrder{}, Collect{&disposed});
        }
        const Keys kept = common ? intersection_of(in.ka, in.kb) : difference_of(in.ka, in.kb);
        const Keys gone = common ? difference_of(in.ka, in.kb) : intersection_of(in.ka, in.kb);
        ASSERT_TRUE(whole_tree(in.a, kept));
        ASSERT_TRUE(whole_tree(in.b, in.kb));
        ASSERT_EQ(sorted_keys(disposed), gone);
        ASSERT_TRUE(all_from(in.a, in.ra));
        ASSERT_TRUE(all_from(in.b, in.rb));
        for (const e_avl_node *n : disposed) {
            ASSERT_EQ(in.ra.count(n), 1u);
        }
    }
}

} // namespace

TEST(AlgebraTest, MatchesStdOnRandomSetsOfEveryRatio)
{
    const size_t ratios[] = {1, 2, 10, 100, 1000, 10000};
    for (const Seed &seed : test_seeds(300, 60)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        const size_t ratio = ratios[seed.round % 6];
        const size_t m = ratio >= 1000 ? 1 + rng() % 12 : rng() % 60;
        // The smaller set on either side.
        const bool tree_smaller = (seed.round / 6) % 2 == 0;
        const size_t na = tree_smaller ? m : m * ratio;
        const size_t nb = tree_smaller ? m * ratio : m;
        SCOPED_TRACE("sizes " + std::to_string(na) + " and " + std::to_string(nb));
        check_algebra(rng, na, nb);
    }
}

TEST(AlgebraTest, EmptyAndSingleSides)
{
    std::mt19937 rng(8);
    for (size_t na : {0u, 1u, 2u, 50u}) {
        for (size_t nb : {0u, 1u, 2u, 50u}) {
            SCOPED_TRACE("sizes " + std::to_string(na) + " and " + std::to_string(nb));
            check_algebra(rng, na, nb);
        }
    }
}

// 10^6 records against one and against a hundred.
TEST(AlgebraTest, AMillionRecordsAgainstFew)
{
    std::mt19937 rng(9);
    check_algebra(rng, 1000000, 1);
    check_algebra(rng, 100, 1000000);
}

// The comparisons grow as m log(n/m + 1), not as n: each case is held to twice that, plus 2m,
// with room for the constant factors of AVL heights and far below the n + m of a merge of the
// two sequences when m is small.
TEST(AlgebraTest, ComparisonsGrowAsMLogNOverM)
{
    std::mt19937 rng(10);
    for (size_t m : {1u, 10u, 100u, 1000u}) {
        for (size_t n : {1000u, 100000u}) {
            if (m > n) {
                continue;
            }
            for (int op = 0; op < 3; ++op) {
                for (const bool tree_smaller : {true, false}) {
                    SCOPED_TRACE("m " + std::to_string(m) + ", n " + std::to_string(n) + ", op " +
                                 std::to_string(op) + (tree_smaller ? ", tree smaller" : ""));
                    Inputs in(rng, tree_smaller ? m : n, tree_smaller ? n : m);
                    size_t calls = 0;
                    auto counting = [&calls](const e_avl_node *x, const e_avl_node *y) {
                        ++calls;
                        return compare_items(x, y);
                    };
                    auto drop = [](e_avl_node *) {};
                    if (op == 0) {
                        engine::e_avl_union(&in.a, &in.b, counting);
                    } else if (op == 1) {
                        engine::e_avl_intersect(&in.a, &in.b, counting, drop);
                    } else {
                        engine::e_avl_subtract(&in.a, &in.b, counting, drop);
                    }
                    const double md = static_cast<double>(m);
                    const double bound =
                        2.0 * md * std::log2(static_cast<double>(n) / md + 1.0) + 2.0 * md;
                    EXPECT_LE(static_cast<double>(calls), bound);
                }
            }
        }
    }
}

// A few records against a much higher piece are first looked for in step, and each descent that
// then links or unlinks one takes the answers that the search met on its way. Against a chain
// deeper than the search goes (a left chain of 60 nodes whose balances lie, all 0: no valid tree
// is that high for its size), the descents compare anew below the search and nowhere above it,
// so every record of other costs the comparisons of one descent, exactly.
TEST(AlgebraTest, FewRecordsAgainstADeepChainCostOneDescentEach)
{
    struct Case {
        const char *name;
        int op; // 0 union, 2 difference
        Keys other;
        Keys result;
        size_t calls; // a descent to the node of key k of the chain compares (120 - k) / 2 + 1
    };
    Keys chain_keys;
    for (int k = 2; k <= 120; k += 2) {
        chain_keys.push_back(k);
    }
    const Keys with_new = set_union_of(chain_keys, {1, 3, 121});
    Keys without = chain_keys;
    for (int k : {2, 40, 100}) {
        without.erase(std::find(without.begin(), without.end(), k));
    }
    const Case cases[] = {
        // 1 and 3 both reach node 2, 60 levels down; 121 goes right of the root.
        {"union below the search and beside the root", 0, {1, 3, 121}, with_new, 60 + 60 + 1},
        // 2 is 60 levels down, 40 is 41, 100 is 11; none of them is there twice.
        {"difference below the search and within it", 2, {2, 40, 100}, without, 60 + 41 + 11},
        // 41 and 99 fall between the chain's keys and end at the threads of 40 and 98.
        {"difference of absent keys", 2, {41, 99}, chain_keys, 41 + 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int k = 120; k >= 2; k -= 2) {
            text += std::to_string(k) + (k > 2 ? "(" : "");
        }
        for (int k = 4; k <= 120; k += 2) {
            text += ",)";
        }
        Pool pool;
        e_avl_node *root = link_shape(pool, text);
        ASSERT_NE(root, nullptr);
        e_avl_tree a{root, 60, engine::e_avl_leftmost(root), root};
        std::mt19937 rng(11);
        e_avl_tree b = make_tree(pool, c.other, rng);
        size_t calls = 0;
        auto counting = [&calls](const e_avl_node *x, const e_avl_node *y) {
            ++calls;
            return compare_items(x, y);
        };
        std::vector<const e_avl_node *> disposed;
        if (c.op == 0) {
            EXPECT_EQ(engine::e_avl_union(&a, &b, counting), 0u);
            EXPECT_EQ(b.root, nullptr);
        } else {
            engine::e_avl_subtract(&a, &b, counting, Collect{&disposed});
            EXPECT_EQ(keys_by_threads(b.root), c.other);
            EXPECT_EQ(sorted_keys(disposed), difference_of(chain_keys, c.result));
        }
        EXPECT_EQ(keys_by_threads(a.root), c.result);
        EXPECT_EQ(key_of(a.first), c.result.front());
        EXPECT_EQ(key_of(a.last), c.result.back());
        EXPECT_EQ(calls, c.calls);
    }
}
