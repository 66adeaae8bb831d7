// SPDX-License-Identifier: MIT
// A comparison or a disposer that throws in the middle of union, intersection or difference: at
// every call in turn, both trees must come out whole (every invariant, the threads, height and
// ends), every record in exactly one of them or handed to the disposer, each tree holding each
// key once, and the records where each operation says they are.
#include "algebra_support.h"

#include <string>

using namespace avltest;

namespace
{

struct Thrown {
};

// Throws on call number at (1-based) of either callback, counting both.
struct Countdown {
    int at;
    int calls = 0;
    void tick()
    {
        if (++calls == at) {
            throw Thrown{};
        }
    }
};

std::vector<const e_avl_node *> sorted_nodes(std::vector<const e_avl_node *> nodes)
{
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

std::vector<const e_avl_node *> nodes_of_items(const std::vector<Item *> &items)
{
    std::vector<const e_avl_node *> nodes;
    for (const Item *item : items) {
        nodes.push_back(&item->node);
    }
    return sorted_nodes(nodes);
}

// Both trees whole, with the keys that their own walks find (the checker holds them to strict
// order, so no key twice).
testing::AssertionResult both_whole(const e_avl_tree &a, const e_avl_tree &b)
{
    testing::AssertionResult ok = whole_tree(a, keys_of_nodes(nodes_of(a)));
    if (!ok) {
        return ok << " (tree)";
    }
    ok = whole_tree(b, keys_of_nodes(nodes_of(b)));
    if (!ok) {
        return ok << " (other)";
    }
    return ok;
}

enum class Op { Union, Intersection, Difference };

// Runs op with a countdown at call `at` and reports whether it threw; everything it checks holds
// whether it did or not.
bool run_with_throw(Op op, int at, size_t na, size_t nb, unsigned seed)
{
    std::mt19937 rng(seed);
    Pool pool;
    std::vector<Item *> ra, rb;
    const int range = static_cast<int>(2 * std::max(na, nb) + 2);
    e_avl_tree a = make_tree(pool, random_keys(rng, na, range), rng, &ra);
    e_avl_tree b = make_tree(pool, random_keys(rng, nb, range), rng, &rb);
    const auto all_a = nodes_of_items(ra);
    const auto all_b = nodes_of_items(rb);
    Countdown countdown{at};
    auto compare = [&countdown](const e_avl_node *x, const e_avl_node *y) {
        countdown.tick();
        return compare_items(x, y);
    };
    std::vector<const e_avl_node *> disposed;
    auto dispose = [&](e_avl_node *node) {
        record_call(disposed, node);
        countdown.tick();
    };
    bool thrown = false;
    try {
        if (op == Op::Union) {
            engine::e_avl_union(&a, &b, compare);
        } else if (op == Op::Intersection) {
            engine::e_avl_intersect(&a, &b, compare, dispose);
        } else {
            engine::e_avl_subtract(&a, &b, compare, dispose);
        }
    } catch (const Thrown &) {
        thrown = true;
    }
    EXPECT_TRUE(both_whole(a, b));
    const auto in_a = sorted_nodes(nodes_of(a));
    const auto in_b = sorted_nodes(nodes_of(b));
    const auto gone = sorted_nodes(disposed);
    if (op == Op::Union) {
        // tree keeps all its records and has taken some of other's; other has the rest.
        EXPECT_TRUE(std::includes(in_a.begin(), in_a.end(), all_a.begin(), all_a.end()));
        std::vector<const e_avl_node *> moved;
        std::set_difference(in_a.begin(), in_a.end(), all_a.begin(), all_a.end(),
                            std::back_inserter(moved));
        std::vector<const e_avl_node *> b_now;
        std::merge(moved.begin(), moved.end(), in_b.begin(), in_b.end(), std::back_inserter(b_now));
        EXPECT_EQ(b_now, all_b) << "other's records are not all in exactly one tree";
    } else {
        // other keeps all its records; tree keeps those of its own not handed to the disposer.
        EXPECT_EQ(in_b, all_b);
        std::vector<const e_avl_node *> a_now;
        std::merge(in_a.begin(), in_a.end(), gone.begin(), gone.end(), std::back_inserter(a_now));
        EXPECT_EQ(a_now, all_a) << "tree's records are not all in it or handed over";
        EXPECT_TRUE(std::adjacent_find(a_now.begin(), a_now.end()) == a_now.end());
    }
    return thrown;
}

} // namespace

// A piece handed over whole is taken apart in subtrees, shared out among walks side by side; in
// a large piece they are uneven, so that some walks run out of them while others still hold
// theirs. A throw then must find the subtrees of every walk still busy. Every seventh call keeps
// the runs few.
TEST(AlgebraExceptionTest, AThrowWhileSomeWalksOfALargePieceAreDoneLeavesTheRestWhole)
{
    for (unsigned seed = 1; seed <= 2; ++seed) {
        int at = 1;
        for (; at < 100000; at += 7) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", throw at call " + std::to_string(at));
            if (!run_with_throw(Op::Intersection, at, 4000, 0, seed)) {
                break;
            }
            if (testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(at, 4000);
    }
}

TEST(AlgebraExceptionTest, EveryRecordIsInOneWholeTreeAfterAThrowAtAnyCall)
{
    // {600, 2}: intersection hands over pieces of a of a few hundred records whole, so that the
    // disposer throws deep inside one, with part of its subtrees gone; {300, 0}: all of a in one.
    const std::pair<size_t, size_t> sizes[] = {{1, 1},   {5, 40},  {40, 5}, {60, 60},
                                               {3, 500}, {600, 2}, {300, 0}};
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        for (auto [na, nb] : sizes) {
            for (unsigned seed = 1; seed <= 3; ++seed) {
                int at = 1;
                for (; at < 100000; ++at) {
                    SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + ", sizes " +
                                 std::to_string(na) + " and " + std::to_string(nb) + ", seed " +
                                 std::to_string(seed) + ", throw at call " + std::to_string(at));
                    if (!run_with_throw(op, at, na, nb, seed)) {
                        break;
                    }
                    if (testing::Test::HasFailure()) {
                        return;
                    }
                }
                // Each run threw at every call until the calls ran out (against an empty other
                // only intersection calls anything).
                if (nb > 0 || op == Op::Intersection) {
                    EXPECT_GT(at, 1);
                }
            }
        }
    }
}
