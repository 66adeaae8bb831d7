// SPDX-License-Identifier: MIT
// The parallel union, intersection, difference, build and batch insertion against the sequential
// engine, node by node: two twin copies of each input (the same keys in the same shapes, one array
// of records per input), the sequential call on one, the parallel call on the other inside a
// tbb::task_arena of 1, 2, 4 or 8 threads, then every record's links (as record numbers), thread
// state and balance compared, and each result held to the checker and its std model. A comparison
// that throws in a task must leave every record in exactly one whole tree (or with the disposer).
#include "../algebra/algebra_support.h"
#include "pomel_avl/parallel.hpp"
#include "tree_probe.h"

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>

using namespace avltest;

namespace
{

using Keys = std::vector<int>;
const int kThreadCounts[] = {1, 2, 4, 8};

// One copy of the two inputs of an operation: records of tree (a) then of other (b), in one array,
// so that a record's number is its index.
struct Copy {
    std::vector<Item> items;
    size_t na;
    e_avl_tree a{};
    e_avl_tree b{};

    Copy(const Keys &ka, const Keys &kb, std::mt19937 rng)
        : items(ka.size() + kb.size()), na(ka.size())
    {
        std::vector<Item *> pa, pb;
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].key = i < na ? ka[i] : kb[i - na];
            (i < na ? pa : pb).push_back(&items[i]);
        }
        a = make_tree(pa, rng);
        b = make_tree(pb, rng);
    }
    Copy(const Copy &) = delete;

    // The record number of a header, -1 for NULL, -2 for a header of no record of this copy.
    long number(const e_avl_node *node) const
    {
        if (node == nullptr) {
            return -1;
        }
        const Item *item = item_of(node);
        return item >= items.data() && item < items.data() + items.size() ? item - items.data()
                                                                          : -2;
    }
    size_t index(const e_avl_node *node) const { return static_cast<size_t>(number(node)); }
};

// Every record of the two copies alike: links as record numbers, state and balance; and the two
// trees' roots, heights and ends.
testing::AssertionResult same_trees(const Copy &s, const Copy &p)
{
    for (size_t i = 0; i < s.items.size(); ++i) {
        const e_avl_node &x = s.items[i].node;
        const e_avl_node &y = p.items[i].node;
        if (s.number(x.left) != p.number(y.left) || s.number(x.right) != p.number(y.right) ||
            x.right_thread != y.right_thread || x.balance != y.balance) {
            return testing::AssertionFailure()
                   << "record " << i << " (key " << s.items[i].key << "): sequential {left "
                   << s.number(x.left) << ", right " << s.number(x.right) << ", state "
                   << int{x.right_thread} << ", balance " << int{x.balance} << "}, parallel {left "
                   << p.number(y.left) << ", right " << p.number(y.right) << ", state "
                   << int{y.right_thread} << ", balance " << int{y.balance} << "}";
        }
    }
    for (const auto &[x, y] : {std::pair{s.a, p.a}, std::pair{s.b, p.b}}) {
        if (s.number(x.root) != p.number(y.root) || x.height != y.height ||
            s.number(x.first) != p.number(y.first) || s.number(x.last) != p.number(y.last)) {
            return testing::AssertionFailure() << "the trees' roots, heights or ends differ";
        }
    }
    return testing::AssertionSuccess();
}

Keys keys_of_tree(const e_avl_tree &tree) { return keys_of_nodes(nodes_of(tree)); }

template <class Op> Keys apply(const Keys &x, const Keys &y, Op op)
{
    Keys out;
    op(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    return out;
}

// Marks each record handed over, by number: distinct records go to distinct bytes, so the
// threads that hand them over write apart.
struct MarkDisposed {
    const Copy *copy;
    std::vector<unsigned char> *marks;
    void operator()(e_avl_node *node) const { ++(*marks)[copy->index(node)]; }
};

enum class Op { Union, Intersection, Difference };
const char *name_of(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

// Runs op sequentially on s and in parallel (threads, grain) on p, then compares them.
void check_op(Op op, const Keys &ka, const Keys &kb, std::mt19937 &rng, int threads, int grain)
{
    const std::mt19937 shapes = rng;
    rng.discard(1);
    Copy s(ka, kb, shapes);
    Copy p(ka, kb, shapes);
    ASSERT_TRUE(same_trees(s, p)) << "the twins differ before the operation";
    std::vector<unsigned char> gone_s(s.items.size()), gone_p(p.items.size());
    size_t kept_s = 0, kept_p = 0;
    tbb::task_arena arena(threads);
    switch (op) {
    case Op::Union:
        kept_s = engine::e_avl_union(&s.a, &s.b, NodeOrder{});
        arena.execute(
            [&] { kept_p = engine::e_avl_parallel_union(&p.a, &p.b, NodeOrder{}, grain); });
        break;
    case Op::Intersection:
        engine::e_avl_intersect(&s.a, &s.b, NodeOrder{}, MarkDisposed{&s, &gone_s});
        arena.execute([&] {
            engine::e_avl_parallel_intersect(&p.a, &p.b, NodeOrder{}, MarkDisposed{&p, &gone_p},
                                             grain);
        });
        break;
    case Op::Difference:
        engine::e_avl_subtract(&s.a, &s.b, NodeOrder{}, MarkDisposed{&s, &gone_s});
        arena.execute([&] {
            engine::e_avl_parallel_subtract(&p.a, &p.b, NodeOrder{}, MarkDisposed{&p, &gone_p},
                                            grain);
        });
        break;
    }
    ASSERT_TRUE(same_trees(s, p));
    ASSERT_EQ(kept_p, kept_s);
    ASSERT_EQ(gone_p, gone_s) << "other records were handed over";
    // The parallel result on its own: the checker, the threads, and std's answer.
    Keys expect_a, expect_b = kb;
    if (op == Op::Union) {
        expect_a = apply(ka, kb, [](auto... args) { return std::set_union(args...); });
        expect_b = apply(kb, ka, [](auto... args) { return std::set_intersection(args...); });
        ASSERT_EQ(kept_p, expect_b.size());
    } else if (op == Op::Intersection) {
        expect_a = apply(ka, kb, [](auto... args) { return std::set_intersection(args...); });
    } else {
        expect_a = apply(ka, kb, [](auto... args) { return std::set_difference(args...); });
    }
    ASSERT_TRUE(whole_tree(p.a, expect_a));
    ASSERT_TRUE(whole_tree(p.b, expect_b));
    size_t handed = 0;
    for (size_t i = 0; i < gone_p.size(); ++i) {
        ASSERT_LE(gone_p[i], 1) << "record " << i << " handed over twice";
        handed += gone_p[i];
    }
    ASSERT_EQ(handed + expect_a.size() + expect_b.size(), p.items.size());
}

std::string trace(const char *what, size_t na, size_t nb, int threads, int grain)
{
    return std::string(what) + ", sizes " + std::to_string(na) + " and " + std::to_string(nb) +
           ", " + std::to_string(threads) + " threads, grain " + std::to_string(grain);
}

} // namespace

TEST(ParallelAlgebraTest, MatchesTheSequentialTreesNodeByNode)
{
    // m:n from 1:1 to 1:1000, the smaller set on either side.
    const std::pair<size_t, size_t> sizes[] = {
        {0, 50},     {50, 0},     {1, 1},      {300, 300},    {3000, 3000},  {200, 2000},
        {2000, 200}, {20, 20000}, {20000, 20}, {5000, 50000}, {40000, 40000}};
    for (const Seed &seed : test_seeds(500, 2)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        for (auto [na, nb] : sizes) {
            const int range = static_cast<int>(2 * std::max(na, nb) + 2);
            const Keys ka = random_keys(rng, na, range);
            const Keys kb = random_keys(rng, nb, range);
            for (int threads : kThreadCounts) {
                for (int grain : {0, 3, engine::E_AVL_PARALLEL_GRAIN_HEIGHT}) {
                    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
                        SCOPED_TRACE(trace(name_of(op), na, nb, threads, grain));
                        check_op(op, ka, kb, rng, threads, grain);
                        if (testing::Test::HasFatalFailure()) {
                            return;
                        }
                    }
                }
            }
        }
    }
}

// The build from a range against e_avl_tree_from_list on the same records linked as a list.
TEST(ParallelBuildTest, BuildsTheTreeOfTheListNodeByNode)
{
    const size_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 100, 1023, 1024, 1025, 4097, 100000};
    for (size_t n : counts) {
        Keys keys(n);
        for (size_t i = 0; i < n; ++i) {
            keys[i] = static_cast<int>(3 * i);
        }
        for (int threads : kThreadCounts) {
            for (int grain : {0, 2, engine::E_AVL_PARALLEL_GRAIN_HEIGHT}) {
                SCOPED_TRACE(trace("build", n, 0, threads, grain));
                std::mt19937 rng(1);
                Copy s(Keys{}, keys, rng);
                Copy p(Keys{}, keys, rng);
                // Headers full of junk: the build writes every field.
                for (Item &item : p.items) {
                    item.node = e_avl_node{&item.node, &item.node, 7, 5};
                }
                for (size_t i = 0; i < n; ++i) {
                    s.items[i].node.right = i + 1 < n ? &s.items[i + 1].node : nullptr;
                }
                s.b = engine::e_avl_tree_from_list(n != 0 ? &s.items[0].node : nullptr);
                std::vector<e_avl_node *> range;
                for (Item &item : p.items) {
                    range.push_back(&item.node);
                }
                tbb::task_arena arena(threads);
                arena.execute([&] {
                    p.b = engine::e_avl_parallel_tree_from_range(
                        range.begin(), range.end(), [](e_avl_node *node) { return node; }, grain);
                });
                ASSERT_TRUE(same_trees(s, p));
                ASSERT_TRUE(whole_tree(p.b, keys));
            }
        }
    }
}

namespace
{

// A tree of n records and a batch of k records in one array (the tree's first): keys drawn from a
// range where the batch repeats some of its own keys and some of the tree's.
struct BatchCopy {
    std::vector<Item> items;
    e_avl_tree tree{};
    std::vector<Item *> batch;

    BatchCopy(const Keys &tree_keys, const Keys &batch_keys, const std::vector<size_t> &order,
              std::mt19937 rng)
        : items(tree_keys.size() + batch_keys.size())
    {
        std::vector<Item *> in_tree;
        for (size_t i = 0; i < items.size(); ++i) {
            const bool mine = i < tree_keys.size();
            items[i].key = mine ? tree_keys[i] : batch_keys[i - tree_keys.size()];
            if (mine) {
                in_tree.push_back(&items[i]);
            }
        }
        tree = make_tree(in_tree, rng);
        for (size_t i : order) {
            batch.push_back(&items[tree_keys.size() + i]);
        }
    }
};

struct NodeOfItem {
    e_avl_node *operator()(Item *item) const { return &item->node; }
};

// The sequential insertion the parallel one must equal: std::sort under the same order, each key's
// first record kept, e_avl_tree_from_list and e_avl_union.
size_t insert_batch_sequentially(BatchCopy &c)
{
    NodeOfItem node_of;
    NodeOrder compare;
    std::sort(c.batch.begin(), c.batch.end(),
              engine::e_avl_batch_order<NodeOfItem, NodeOrder>{node_of, compare});
    std::vector<Item *> distinct, repeated;
    for (Item *item : c.batch) {
        if (!distinct.empty() && distinct.back()->key == item->key) {
            repeated.push_back(item);
        } else {
            distinct.push_back(item);
        }
    }
    for (Item *item : repeated) {
        engine::e_avl_mark_detached(&item->node);
    }
    for (size_t i = 0; i < distinct.size(); ++i) {
        distinct[i]->node.right = i + 1 < distinct.size() ? &distinct[i + 1]->node : nullptr;
    }
    e_avl_tree rest = engine::e_avl_tree_from_list(distinct.empty() ? nullptr : &distinct[0]->node);
    const size_t kept = engine::e_avl_union(&c.tree, &rest, compare);
    engine::e_avl_detach_all(rest.root);
    return distinct.size() - kept;
}

} // namespace

TEST(ParallelBatchTest, InsertsAsTheSequentialSortBuildAndUnion)
{
    const std::pair<size_t, size_t> sizes[] = {{0, 0},     {0, 1},     {10, 0},    {0, 500},
                                               {100, 100}, {5000, 50}, {50, 5000}, {30000, 30000}};
    std::mt19937 rng(77);
    for (auto [n, k] : sizes) {
        const int range = static_cast<int>(n + k / 2 + 2);
        const Keys tree_keys = random_keys(rng, n, range);
        Keys batch_keys(k);
        for (int &key : batch_keys) {
            key = static_cast<int>(rng() % static_cast<unsigned>(range));
        }
        std::vector<size_t> order(k);
        for (size_t i = 0; i < k; ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), rng);
        // The model: tree's record of each key it holds, else the batch's first in address
        // order, which is its index order here.
        std::map<int, size_t> model;
        for (size_t i = 0; i < n + k; ++i) {
            model.emplace(i < n ? tree_keys[i] : batch_keys[i - n], i);
        }
        for (int threads : kThreadCounts) {
            for (int grain : {0, engine::E_AVL_PARALLEL_GRAIN_HEIGHT}) {
                SCOPED_TRACE(trace("batch", n, k, threads, grain));
                const std::mt19937 shapes = rng;
                BatchCopy s(tree_keys, batch_keys, order, shapes);
                BatchCopy p(tree_keys, batch_keys, order, shapes);
                const size_t linked_s = insert_batch_sequentially(s);
                size_t linked_p = 0;
                tbb::task_arena arena(threads);
                arena.execute([&] {
                    linked_p = engine::e_avl_parallel_insert_batch(
                        &p.tree, p.batch.begin(), p.batch.end(), NodeOfItem{}, NodeOrder{}, grain);
                });
                ASSERT_EQ(linked_p, linked_s);
                ASSERT_EQ(linked_p, model.size() - n);
                Keys keys;
                for (const auto &entry : model) {
                    keys.push_back(entry.first);
                }
                ASSERT_TRUE(whole_tree(p.tree, keys));
                size_t at = 0;
                for (const auto &entry : model) {
                    ASSERT_EQ(nodes_of(p.tree)[at++], &p.items[entry.second].node)
                        << "key " << entry.first << " is another record";
                    if (at > 64) {
                        break; // the node-by-node comparison below covers the rest
                    }
                }
                for (size_t i = 0; i < n + k; ++i) {
                    const e_avl_node &x = s.items[i].node;
                    const e_avl_node &y = p.items[i].node;
                    const auto number = [](const BatchCopy &c, const e_avl_node *node) -> long {
                        return node == nullptr ? -1 : item_of(node) - c.items.data();
                    };
                    ASSERT_TRUE(number(s, x.left) == number(p, y.left) &&
                                number(s, x.right) == number(p, y.right) &&
                                x.right_thread == y.right_thread && x.balance == y.balance)
                        << "record " << i;
                    const bool linked = model.at(s.items[i].key) == i;
                    ASSERT_EQ(y.right_thread == engine::E_AVL_DETACHED, !linked) << "record " << i;
                }
                ASSERT_EQ(p.tree.root == nullptr ? -1 : item_of(p.tree.root) - p.items.data(),
                          s.tree.root == nullptr ? -1 : item_of(s.tree.root) - s.items.data());
            }
        }
    }
}

namespace
{

struct Thrown {
};

// Throws on call number `at` of the comparison, counted over every thread; or, workers_only, on
// the first call from number `at` on that a thread other than the caller's makes (a worker's
// task), if any does. Counts the throws made on workers.
struct ThrowingOrder {
    std::atomic<int> *calls;
    int at;
    bool workers_only;
    std::thread::id caller;
    std::atomic<bool> *fired;
    std::atomic<int> *on_workers;
    int operator()(const e_avl_node *x, const e_avl_node *y) const
    {
        const int call = calls->fetch_add(1, std::memory_order_relaxed) + 1;
        const bool on_worker = std::this_thread::get_id() != caller;
        if (workers_only ? call >= at && on_worker && !fired->exchange(true) : call == at) {
            if (on_worker) {
                on_workers->fetch_add(1, std::memory_order_relaxed);
            }
            throw Thrown{};
        }
        return compare_items(x, y);
    }
};

std::vector<size_t> numbers_in(const Copy &c, const e_avl_tree &tree)
{
    std::vector<size_t> numbers;
    for (const e_avl_node *n : nodes_of(tree)) {
        numbers.push_back(c.index(n));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Runs op on 4 threads with the comparison throwing at call `at`; true when it threw. Whether it
// threw or not, both trees are whole and every record is where the operation says.
bool run_with_throw(Op op, const Keys &ka, const Keys &kb, int at, bool workers_only,
                    std::atomic<int> *on_workers)
{
    std::mt19937 rng(5);
    Copy c(ka, kb, rng);
    std::atomic<int> calls{0};
    std::atomic<bool> fired{false};
    const ThrowingOrder compare{&calls, at,        workers_only, std::this_thread::get_id(),
                                &fired, on_workers};
    std::vector<unsigned char> gone(c.items.size());
    bool thrown = false;
    tbb::task_arena arena(4);
    arena.execute([&] {
        try {
            if (op == Op::Union) {
                engine::e_avl_parallel_union(&c.a, &c.b, compare, 0);
            } else if (op == Op::Intersection) {
                engine::e_avl_parallel_intersect(&c.a, &c.b, compare, MarkDisposed{&c, &gone}, 0);
            } else {
                engine::e_avl_parallel_subtract(&c.a, &c.b, compare, MarkDisposed{&c, &gone}, 0);
            }
        } catch (const Thrown &) {
            thrown = true;
        }
    });
    EXPECT_TRUE(whole_tree(c.a, keys_of_tree(c.a))) << "tree";
    EXPECT_TRUE(whole_tree(c.b, keys_of_tree(c.b))) << "other";
    const std::vector<size_t> in_a = numbers_in(c, c.a);
    const std::vector<size_t> in_b = numbers_in(c, c.b);
    // Every record exactly once: in a, in b or handed over.
    std::vector<size_t> everywhere;
    std::merge(in_a.begin(), in_a.end(), in_b.begin(), in_b.end(), std::back_inserter(everywhere));
    for (size_t i = 0; i < gone.size(); ++i) {
        if (gone[i] != 0) {
            everywhere.insert(std::lower_bound(everywhere.begin(), everywhere.end(), i), i);
        }
    }
    std::vector<size_t> all(c.items.size());
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    EXPECT_EQ(everywhere, all) << "a record is lost or in two places";
    if (op == Op::Union) {
        // tree keeps all its records and takes some of other's.
        EXPECT_TRUE(in_a.size() >= c.na && in_a[c.na - 1] == c.na - 1);
    } else {
        // other keeps all its records; tree's others went to the disposer.
        EXPECT_EQ(in_b.size(), c.items.size() - c.na);
    }
    return thrown;
}

} // namespace

TEST(ParallelExceptionTest, AThrowInATaskLeavesEveryRecordInOneWholeTree)
{
    std::mt19937 rng(12);
    const Keys ka = random_keys(rng, 400, 1000);
    const Keys kb = random_keys(rng, 300, 1000);
    std::atomic<int> on_workers{0};
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        int at = 1;
        for (; at < 100000; at += 1 + at / 64) {
            SCOPED_TRACE(std::string(name_of(op)) + ", throw at call " + std::to_string(at));
            if (!run_with_throw(op, ka, kb, at, false, &on_workers)) {
                break;
            }
            if (testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(at, 100) << "too few calls to throw at";
        // Throws from the workers' tasks: the first call a worker makes from call `at` on.
        for (int from : {1, 10, 50, 200, 400, 800}) {
            SCOPED_TRACE(std::string(name_of(op)) + ", a worker throws from call " +
                         std::to_string(from));
            run_with_throw(op, ka, kb, from, true, &on_workers);
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
    // Where the workers took no part (a run that serialises the threads, as valgrind does), the
    // runs above threw on the calling thread only.
    if (on_workers.load() == 0) {
        std::printf("no worker made a call: throws from workers' tasks were not exercised\n");
    }
}

TEST(ParallelExceptionTest, AThrowInABatchLinksOrDetachesEveryRecord)
{
    std::mt19937 rng(13);
    const Keys tree_keys = random_keys(rng, 500, 1200);
    Keys batch_keys(600);
    for (int &key : batch_keys) {
        key = static_cast<int>(rng() % 1200);
    }
    std::vector<size_t> order(batch_keys.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), rng);
    int threw = 0;
    for (int at = 1; at < 100000; at += 1 + at / 32) {
        SCOPED_TRACE("throw at call " + std::to_string(at));
        BatchCopy c(tree_keys, batch_keys, order, std::mt19937(3));
        // Headers of junk in the batch: a record left untouched keeps it.
        for (Item *item : c.batch) {
            item->node = e_avl_node{&item->node, &item->node, 7, 5};
        }
        std::atomic<int> calls{0}, on_workers{0};
        std::atomic<bool> fired{false};
        const ThrowingOrder compare{&calls, at,         false, std::this_thread::get_id(),
                                    &fired, &on_workers};
        bool thrown = false;
        tbb::task_arena arena(4);
        arena.execute([&] {
            try {
                engine::e_avl_parallel_insert_batch(&c.tree, c.batch.begin(), c.batch.end(),
                                                    NodeOfItem{}, compare, 0);
            } catch (const Thrown &) {
                thrown = true;
            }
        });
        ASSERT_TRUE(whole_tree(c.tree, keys_of_tree(c.tree)));
        std::vector<bool> in_tree(c.items.size());
        for (const e_avl_node *n : nodes_of(c.tree)) {
            in_tree[static_cast<size_t>(item_of(n) - c.items.data())] = true;
        }
        for (size_t i = 0; i < tree_keys.size(); ++i) {
            ASSERT_TRUE(in_tree[i]) << "the tree lost its record " << i;
        }
        // Each batch record linked, detached, or (a throw before any write) untouched.
        bool untouched = false;
        for (Item *item : c.batch) {
            const size_t i = static_cast<size_t>(item - c.items.data());
            const e_avl_node &h = item->node;
            if (h.right_thread == 7) {
                untouched = true;
                ASSERT_FALSE(in_tree[i]);
                continue;
            }
            ASSERT_NE(h.right_thread == engine::E_AVL_DETACHED, in_tree[i]) << "record " << i;
        }
        if (untouched) {
            // Then all are: the throw came before the first write.
            for (Item *item : c.batch) {
                ASSERT_EQ(item->node.right_thread, 7);
            }
        }
        if (!thrown) {
            break;
        }
        ++threw;
    }
    EXPECT_GT(threw, 30);
}

// A call runs in a context of its own: cancelling the task group that it runs in either stops it
// before it starts (both trees untouched) or not at all (the whole union), never half way.
TEST(ParallelCancelTest, ACancelledEnclosingGroupNeverCutsAUnionShort)
{
    std::mt19937 rng(21);
    const Keys ka = random_keys(rng, 3000, 8000);
    const Keys kb = random_keys(rng, 3000, 8000);
    const Keys all = apply(ka, kb, [](auto... args) { return std::set_union(args...); });
    int started = 0;
    tbb::task_arena arena(4);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Copy c(ka, kb, std::mt19937(4));
        bool union_started = false;
        // The group's tasks sync through TBB's library: ThreadSanitizer is told, as the forks do.
        engine::e_avl_tsan_release(&c);
        arena.execute([&] {
            tbb::task_group group;
            group.run([&] {
                engine::e_avl_tsan_acquire(&c);
                union_started = true;
                engine::e_avl_parallel_union(&c.a, &c.b, NodeOrder{}, 0);
                engine::e_avl_tsan_release(&c);
            });
            group.run([&] {
                /* Atomic, not volatile: the task may start on a thread whose stack held another
                 * task's frame, a reuse ThreadSanitizer cannot see through TBB's library. */
                std::atomic<int> spin{0};
                while (spin.load(std::memory_order_relaxed) < round * 2000) {
                    spin.fetch_add(1, std::memory_order_relaxed);
                }
                group.cancel();
            });
            group.wait();
        });
        engine::e_avl_tsan_acquire(&c);
        if (union_started) {
            ++started;
            ASSERT_TRUE(whole_tree(c.a, all)) << "a union cut short";
            ASSERT_TRUE(whole_tree(
                c.b, apply(kb, ka, [](auto... args) { return std::set_intersection(args...); })));
        } else {
            ASSERT_TRUE(whole_tree(c.a, ka)) << "a union that never started touched its trees";
            ASSERT_TRUE(whole_tree(c.b, kb));
        }
    }
    // Where the group was cancelled before the union could start in every round (a run that
    // serialises the threads, as valgrind does), only the untouched outcome was seen.
    if (started == 0) {
        std::printf("the union never started before the cancellation\n");
    }
}
