// SPDX-License-Identifier: MIT
/*
 * pomel_avl/parallel.hpp - union, intersection and difference of two trees, the build of a tree
 * from a sorted range and the insertion of an unsorted batch, as fork-join recursions on oneTBB.
 * Optional: it needs oneTBB's headers and library (the CMake target pomel_avl::parallel, which
 * exists only where TBB was found); the rest of the library needs neither.
 *
 * A set reaches them through the execution policy at the end of this file: pomel_avl::par passed
 * first to its merge, intersect_with, subtract, assign_sorted or insert_batch (set.hpp). The
 * engine functions in between, over e_avl_tree, are the set's and the tests'.
 *
 * The recursions are those of the sequential algebra (internal/algebra.hpp): each level splits one
 * piece at the other's root and joins the results of its two sides, and the two sides touch
 * disjoint sets of nodes, so they run as two tasks (tbb::parallel_invoke). Below the grain a side
 * runs the sequential engine function itself. So the tree a parallel call leaves is exactly the
 * tree of the sequential call, node for node (links, thread states, balances), whatever the
 * number of threads and however the tasks were scheduled; only the order in which records are
 * handed to a disposer differs.
 *
 * The grain is a height: a level whose two pieces are both higher than grain_height forks, any
 * other runs sequentially. A tree of height h holds at least F(h + 2) - 1 nodes (F the Fibonacci
 * numbers) and at most 2^h - 1, so with the default of 10 a level forks only where both pieces
 * hold at least 232 nodes (height 11). grain_height 0 forks wherever both pieces are non-empty
 * (for tests). The build forks while the subtree it builds is higher than grain_height +
 * E_AVL_PARALLEL_BUILD_EXTRA_HEIGHT, the sort of a batch while its part is higher than
 * grain_height + 1 as a built tree would be.
 *
 * Threads. compare (and dispose) are called from several threads at once, through one object
 * taken by reference: their call operators must be safe to run concurrently (a stateless or
 * read-only comparison is; one that counts its calls needs an atomic counter). No two tasks touch
 * the same record, and no task touches a record outside the two trees or the range it was given.
 * Nothing is allocated but TBB's tasks.
 *
 * Exceptions. compare and dispose may throw inside any task. TBB then lets the other tasks of the
 * call run to their end or cancels them before they start, and rethrows the first exception from
 * the call (others thrown meanwhile are dropped). Every level waits for both of its tasks before
 * it goes on, and a task that never started leaves its two pieces as they were cut, whole; each
 * level that had cut its pieces joins them back on the way out, as the sequential recursion does.
 * So every record ends where the sequential operation's Throws clause says (both trees whole,
 * every record in exactly one of them or handed to the disposer). Each call runs in an isolated
 * TBB context: cancelling an enclosing task group does not reach into it, so a call never stops
 * half done without throwing.
 */
#ifndef POMEL_AVL_PARALLEL_HPP
#define POMEL_AVL_PARALLEL_HPP

#include "internal/algebra.hpp"
#include "internal/bulk.hpp"
#include "internal/core.hpp"
#include "internal/join.hpp"

#include <stddef.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <functional>
#include <iterator>

namespace pomel_avl::internal
{

/* Levels whose pieces are both higher than this fork; see the top of this file. */
constexpr int E_AVL_PARALLEL_GRAIN_HEIGHT = 10;

/* How much higher than the grain a subtree of the build must be to fork. A node of the build
 * costs a few stores and no comparison, a small part of what a level of the algebra costs, while
 * a fork costs what it costs anywhere: a build's task takes 2^4 times as many nodes, so that its
 * forks stay a small part of its work. */
constexpr int E_AVL_PARALLEL_BUILD_EXTRA_HEIGHT = 4;

/* ---- What ThreadSanitizer cannot see ---------------------------------------------------------
 *
 * TBB's library synchronises the spawn of a task with its start and its end with the wait in code
 * that ThreadSanitizer does not instrument (Debian builds it without). Under it, each fork names
 * those two edges itself, as acquire and release on addresses of its own; elsewhere they are
 * empty. */
#if defined(__SANITIZE_THREAD__)
#define E_AVL_PARALLEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define E_AVL_PARALLEL_TSAN 1
#endif
#endif
#if defined(E_AVL_PARALLEL_TSAN)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
inline void e_avl_tsan_acquire(const void *addr) { __tsan_acquire(const_cast<void *>(addr)); }
inline void e_avl_tsan_release(const void *addr) { __tsan_release(const_cast<void *>(addr)); }
#else
inline void e_avl_tsan_acquire(const void *) {}
inline void e_avl_tsan_release(const void *) {}
#endif

/* One side of a fork, as TBB runs it: by reference, never copied, so that its address names both
 * edges. The task acquires it before it reads anything, its own fields included, and releases it
 * on the way out, returning or throwing. */
template <class Body> struct e_avl_fork_task {
    const Body &body;

    void operator()() const
    {
        e_avl_tsan_acquire(this);
        struct ended {
            const void *task;
            ~ended() { e_avl_tsan_release(task); }
        } guard{this};
        body();
    }
};

/* The parent's side: after both tasks are built, releases them; on the way out of the wait,
 * returning or throwing, acquires them. */
struct e_avl_fork_edges {
    const void *left;
    const void *right;

    e_avl_fork_edges(const void *left_, const void *right_) : left(left_), right(right_)
    {
        e_avl_tsan_release(left);
        e_avl_tsan_release(right);
    }
    ~e_avl_fork_edges()
    {
        e_avl_tsan_acquire(left);
        e_avl_tsan_acquire(right);
    }
    e_avl_fork_edges(const e_avl_fork_edges &) = delete;
    e_avl_fork_edges &operator=(const e_avl_fork_edges &) = delete;
};

/* Runs left and right as two tasks and returns when both are done (or, after a throw, cancelled),
 * rethrowing the first exception. The outermost fork of a call names its isolated context; the
 * forks below it (context NULL) bind to the context of the task they run in. */
template <class Left, class Right>
inline void e_avl_fork(tbb::task_group_context *context, const Left &left, const Right &right)
{
    const e_avl_fork_task<Left> run_left{left};
    const e_avl_fork_task<Right> run_right{right};
    const e_avl_fork_edges edges(&run_left, &run_right);
    if (context != nullptr) {
        tbb::parallel_invoke(run_left, run_right, *context);
    } else {
        tbb::parallel_invoke(run_left, run_right);
    }
}

/* Whether a level of the algebra on these pieces forks: never where the sequential recursion
 * stops cutting them (e_avl_cuts), so that both make the same tree. */
inline bool e_avl_parallel_forks(const e_avl_piece &a, const e_avl_piece &b, int grain_height,
                                 bool few_apart)
{
    return a.root != nullptr && b.root != nullptr && a.height > grain_height &&
           b.height > grain_height && e_avl_cuts(a, b, few_apart);
}

/* ---- Union ----------------------------------------------------------------------------------- */

/* e_avl_union_pieces, its two sides as tasks above the grain: the same frame, the same splits
 * and joins; each side counts the records it keeps in other on its own. */
template <class Compare>
inline void e_avl_parallel_union_pieces(e_avl_piece *a, e_avl_piece *b, Compare &compare,
                                        size_t *kept, int grain_height,
                                        tbb::task_group_context *context)
{
    if (!e_avl_parallel_forks(*a, *b, grain_height, true)) {
        e_avl_union_pieces(a, b, compare, kept);
        return;
    }
    e_avl_algebra_frame frame(a, b, e_avl_split_piece(*b, a->root, compare));
    size_t kept_left = 0;
    size_t kept_right = 0;
    e_avl_fork(
        context,
        [&] {
            e_avl_parallel_union_pieces(&frame.la, &frame.lb, compare, &kept_left, grain_height,
                                        nullptr);
        },
        [&] {
            e_avl_parallel_union_pieces(&frame.ra, &frame.rb, compare, &kept_right, grain_height,
                                        nullptr);
        });
    *kept += kept_left + kept_right + (frame.equal != nullptr ? 1 : 0);
}

/* e_avl_union on several threads.
 * Requires: as e_avl_union; compare callable from several threads at once (top of this file).
 * Effects: as e_avl_union, the two trees left exactly as e_avl_union leaves them. Returns how
 *   many records stay in other.
 * Complexity: the work of e_avl_union, O(m log(n/m + 1)) for sizes m <= n, plus one task per
 *   level above the grain; a span of O(log n log m) comparisons and joins above the grain.
 * Throws: what compare throws, in whichever task (see the top of this file). tree and other are
 *   then whole trees, tree with all its records and some of other's, other with the rest. */
template <class Compare>
inline size_t e_avl_parallel_union(e_avl_tree *tree, e_avl_tree *other, Compare compare,
                                   int grain_height = E_AVL_PARALLEL_GRAIN_HEIGHT)
{
    size_t kept = 0;
    tbb::task_group_context context(tbb::task_group_context::isolated);
    e_avl_algebra_result result{tree, other, e_avl_piece_of(*tree), e_avl_piece_of(*other)};
    e_avl_parallel_union_pieces(&result.a, &result.b, compare, &kept, grain_height, &context);
    return kept;
}

/* ---- Intersection and difference ------------------------------------------------------------ */

/* e_avl_filter_pieces, its two sides as tasks above the grain. k is handed over once both sides
 * are done, as in the sequential recursion. */
template <bool Common, class Compare, class Dispose>
inline void e_avl_parallel_filter_pieces(e_avl_piece *a, e_avl_piece *b, Compare &compare,
                                         Dispose &dispose, int grain_height,
                                         tbb::task_group_context *context)
{
    if (!e_avl_parallel_forks(*a, *b, grain_height, !Common)) {
        e_avl_filter_pieces<Common>(a, b, compare, dispose);
        return;
    }
    e_avl_algebra_frame frame(a, b, e_avl_split_piece(*b, a->root, compare));
    e_avl_fork(
        context,
        [&] {
            e_avl_parallel_filter_pieces<Common>(&frame.la, &frame.lb, compare, dispose,
                                                 grain_height, nullptr);
        },
        [&] {
            e_avl_parallel_filter_pieces<Common>(&frame.ra, &frame.rb, compare, dispose,
                                                 grain_height, nullptr);
        });
    if ((frame.equal != nullptr) != Common) {
        frame.assemble(false);
        e_avl_mark_detached(frame.k);
        dispose(frame.k);
    }
}

/* e_avl_intersect on several threads.
 * Requires: as e_avl_intersect; compare and dispose callable from several threads at once (top of
 *   this file).
 * Effects: as e_avl_intersect, the two trees left exactly as it leaves them; the records taken out
 *   are handed to dispose from whichever thread took them out, in no fixed order.
 * Complexity: as e_avl_parallel_union, plus O(1) per record handed over.
 * Throws: what compare or dispose throws, in whichever task. tree and other are then whole trees:
 *   other with all its records, tree with every record of its own not yet handed to dispose. */
template <class Compare, class Dispose>
inline void e_avl_parallel_intersect(e_avl_tree *tree, e_avl_tree *other, Compare compare,
                                     Dispose dispose,
                                     int grain_height = E_AVL_PARALLEL_GRAIN_HEIGHT)
{
    tbb::task_group_context context(tbb::task_group_context::isolated);
    e_avl_algebra_result result{tree, other, e_avl_piece_of(*tree), e_avl_piece_of(*other)};
    e_avl_parallel_filter_pieces<true>(&result.a, &result.b, compare, dispose, grain_height,
                                       &context);
}

/* e_avl_subtract on several threads.
 * Requires, Complexity, Throws: as e_avl_parallel_intersect.
 * Effects: as e_avl_subtract, the two trees left exactly as it leaves them. */
template <class Compare, class Dispose>
inline void e_avl_parallel_subtract(e_avl_tree *tree, e_avl_tree *other, Compare compare,
                                    Dispose dispose, int grain_height = E_AVL_PARALLEL_GRAIN_HEIGHT)
{
    tbb::task_group_context context(tbb::task_group_context::isolated);
    e_avl_algebra_result result{tree, other, e_avl_piece_of(*tree), e_avl_piece_of(*other)};
    e_avl_parallel_filter_pieces<false>(&result.a, &result.b, compare, dispose, grain_height,
                                        &context);
}

/* ---- Building from a sorted range ----------------------------------------------------------- */

/* The subtree of the count nodes of the range from first, as e_avl_build_subtree builds them from
 * a list: the same middle node at every level, so the same shape, balances and threads. after is
 * the node that follows them (NULL: none), the thread of their last node. Above the build's grain
 * (grain_height + E_AVL_PARALLEL_BUILD_EXTRA_HEIGHT) the two halves are built as two tasks and the
 * middle node linked once both are done; at or below it, the engine builds the subtree from the
 * range in one pass, e_avl_build_range_from, its look-ahead fetching within the subtree's own
 * elements. count >= 1. */
template <class RandomIt, class NodeOf>
inline e_avl_node *e_avl_parallel_build_range(RandomIt first, size_t count, e_avl_node *after,
                                              NodeOf &node_of, int *height, int grain_height,
                                              tbb::task_group_context *context)
{
    if (e_avl_built_height(count) <= grain_height + E_AVL_PARALLEL_BUILD_EXTRA_HEIGHT ||
        count < 3) {
        *height = e_avl_built_height(count);
        e_avl_no_progress untracked;
        return e_avl_build_range_from<e_avl_fetch_ahead>(first, count, after, node_of,
                                                         e_avl_nth(first, count), untracked);
    }
    const size_t left_count = (count - 1) / 2;
    e_avl_node *node = node_of(*e_avl_nth(first, left_count));
    e_avl_node *left = nullptr;
    e_avl_node *right = nullptr;
    int left_height = 0;
    int right_height = 0;
    e_avl_fork(
        context,
        [&] {
            left = e_avl_parallel_build_range(first, left_count, node, node_of, &left_height,
                                              grain_height, nullptr);
        },
        [&] {
            right =
                e_avl_parallel_build_range(e_avl_nth(first, left_count + 1), count - 1 - left_count,
                                           after, node_of, &right_height, grain_height, nullptr);
        });
    /* right has at least one node, since count >= 3. */
    e_avl_link_inner(node, left, right, static_cast<int8_t>(right_height - left_height));
    *height = (left_height > right_height ? left_height : right_height) + 1;
    return node;
}

/* The balanced tree of the records of [first, last), in that order: the tree that
 * e_avl_tree_from_list builds of the same records linked as a list, node for node.
 * Requires: a random-access range whose elements node_of maps to distinct nodes
 *   (node_of(element) -> e_avl_node *; for an array of e_avl_node * the identity), in the order
 *   the tree is to have (not checked); none of them in a tree. node_of is called from several
 *   threads at once.
 * Effects: writes the four fields of every node; the range itself is only read. Calls no
 *   comparator.
 * Complexity: O(n) work, a span of O(log n) levels above the grain plus the grain's build.
 * Throws: nothing of its own; TBB's task allocation may throw std::bad_alloc (a node whose
 *   fields are then half written is in no tree yet). */
template <class RandomIt, class NodeOf>
inline e_avl_tree e_avl_parallel_tree_from_range(RandomIt first, RandomIt last, NodeOf node_of,
                                                 int grain_height = E_AVL_PARALLEL_GRAIN_HEIGHT)
{
    const size_t count = static_cast<size_t>(last - first);
    if (count == 0) {
        return e_avl_tree{nullptr, 0, nullptr, nullptr};
    }
    tbb::task_group_context context(tbb::task_group_context::isolated);
    e_avl_tree tree{nullptr, 0, node_of(*first), node_of(*e_avl_nth(first, count - 1))};
    tree.root = e_avl_parallel_build_range(first, count, nullptr, node_of, &tree.height,
                                           grain_height, &context);
    return tree;
}

/* ---- Inserting a batch ---------------------------------------------------------------------- */

/* What is left of a batch after its union with the tree: on the way out, returning or throwing,
 * every record still in it is marked detached. */
struct e_avl_batch_rest {
    e_avl_tree tree;
    ~e_avl_batch_rest() { e_avl_detach_all(tree.root); }
};

/* Orders the records of a batch: by compare, records of equal keys by their nodes' addresses, so
 * that the order of a sorted batch is one and the same however the sort ran. */
template <class NodeOf, class Compare> struct e_avl_batch_order {
    NodeOf &node_of;
    Compare &compare;

    template <class Element> bool operator()(const Element &x, const Element &y) const
    {
        const e_avl_node *nx = node_of(x);
        const e_avl_node *ny = node_of(y);
        const int answer = compare(nx, ny);
        E_AVL_ASSERT(answer == E_AVL_LESS || answer == E_AVL_EQUAL || answer == E_AVL_GREATER);
        return answer == E_AVL_LESS ||
               (answer == E_AVL_EQUAL && std::less<const e_avl_node *>()(nx, ny));
    }
};

/* Sorts [first, last) under less, a strict total order: above the grain the median goes to the
 * middle (std::nth_element, which leaves every element before it no greater and every one after
 * it no smaller) and the two halves are sorted as two tasks; at or below it, std::sort. A total
 * order has one sorted arrangement, so the result is std::sort's. Writes the range only. */
template <class RandomIt, class Less>
inline void e_avl_parallel_sort(RandomIt first, size_t count, Less &less, int grain_height,
                                tbb::task_group_context *context)
{
    if (e_avl_built_height(count) <= grain_height + 1 || count < 3) {
        std::sort(first, e_avl_nth(first, count), less);
        return;
    }
    const RandomIt middle = e_avl_nth(first, count / 2);
    std::nth_element(first, middle, e_avl_nth(first, count), less);
    e_avl_fork(
        context, [&] { e_avl_parallel_sort(first, count / 2, less, grain_height, nullptr); },
        [&] {
            e_avl_parallel_sort(std::next(middle), count - count / 2 - 1, less, grain_height,
                                nullptr);
        });
}

/* Links into tree the records of [first, last) whose keys it lacks, in any order: the range is
 * sorted in parallel (e_avl_parallel_sort), each key's first record kept, the batch built into a
 * tree in parallel and joined with tree by e_avl_parallel_union.
 * Requires: tree a whole tree ordered by compare (compare(x, y) on two nodes, as the algebra calls
 *   it, x of the batch); a random-access range whose elements node_of maps to distinct nodes, none
 *   of them in a tree; compare and node_of callable from several threads at once.
 * Effects: permutes the range: the records of distinct keys first, in key order, then those whose
 *   key came earlier in the sorted batch. Of the records of one key in the batch, the one of the
 *   lowest node address is the batch's; it is linked into tree unless tree holds that key. Every
 *   record not linked is marked detached (left and right NULL, right_thread E_AVL_DETACHED,
 *   balance 0: right_thread tells them from the linked ones). Returns how many records were linked.
 *   The tree left is exactly the sequential one: std::sort of the range under the same order, the
 *   same keeping of each key's first record, e_avl_tree_from_list and e_avl_union.
 * Complexity: for k records and a tree of n, O(k log k) for the sort (on average; its first
 *   nth_element runs over all k on one thread), O(k) for the pass over neighbours (one thread),
 *   the build and the marking, O(k log(n/k + 1)) for the union. Allocates nothing but tasks.
 * Throws: what compare throws. In the sort or the pass over neighbours: tree and every record
 *   untouched, the range permuted. In the union: tree whole, with all its records and some of the
 *   batch's; every other record of the batch marked detached. */
template <class RandomIt, class NodeOf, class Compare>
inline size_t e_avl_parallel_insert_batch(e_avl_tree *tree, RandomIt first, RandomIt last,
                                          NodeOf node_of, Compare compare,
                                          int grain_height = E_AVL_PARALLEL_GRAIN_HEIGHT)
{
    if (first == last) {
        return 0;
    }
    {
        const size_t count = static_cast<size_t>(last - first);
        e_avl_batch_order<NodeOf, Compare> less{node_of, compare};
        tbb::task_group_context context(tbb::task_group_context::isolated);
        e_avl_parallel_sort(first, count, less, grain_height, &context);
    }
    /* Records of a key seen before go behind the distinct ones, by swaps: [first, end) stays
     * sorted and distinct, [end, it) holds the repeats. All comparisons come before any write. */
    RandomIt end = std::next(first);
    for (RandomIt it = std::next(first); it != last; ++it) {
        if (compare(node_of(*std::prev(end)), node_of(*it)) != E_AVL_EQUAL) {
            std::iter_swap(end, it);
            ++end;
        }
    }
    for (RandomIt it = end; it != last; ++it) {
        e_avl_mark_detached(node_of(*it));
    }
    e_avl_batch_rest rest{e_avl_parallel_tree_from_range(first, end, node_of, grain_height)};
    const size_t batch = static_cast<size_t>(end - first);
    return batch - e_avl_parallel_union(tree, &rest.tree, compare, grain_height);
}

} // namespace pomel_avl::internal

namespace pomel_avl
{

/* The execution policy of the set algebra on oneTBB: passed first to a set's merge,
 * intersect_with, subtract, assign_sorted or insert_batch (set.hpp), it runs that member's
 * union, intersection, difference, build or batch insertion as the fork-join recursions above,
 * leaving the tree the member without a policy leaves, node for node (insert_batch: as it says
 * there). The calling thread takes part, on whatever arena it runs in (tbb::task_arena limits
 * the threads).
 *   s.merge(pomel_avl::par, other);
 *   s.intersect_with(pomel_avl::parallel_policy{12}, other, disposer);
 * Requires: the set's Compare and KeyOf, and a disposer, callable from several threads at once.
 * grain_height: levels whose two pieces are both higher than it fork (the top of this file). */
struct parallel_policy {
    using algebra_policy_tag = void;
    static constexpr bool concurrent = true;
    int grain_height = internal::E_AVL_PARALLEL_GRAIN_HEIGHT;

    template <class Order>
    size_t unite(internal::e_avl_tree *a, internal::e_avl_tree *b, Order order) const
    {
        return internal::e_avl_parallel_union(a, b, order, grain_height);
    }
    template <bool Common, class Order, class Dispose>
    void filter(internal::e_avl_tree *a, internal::e_avl_tree *b, Order order,
                Dispose &dispose) const
    {
        if constexpr (Common) {
            internal::e_avl_parallel_intersect(a, b, order, dispose, grain_height);
        } else {
            internal::e_avl_parallel_subtract(a, b, order, dispose, grain_height);
        }
    }
    template <class RandomIt, class NodeOf>
    internal::e_avl_tree build(RandomIt first, RandomIt last, NodeOf node_of) const
    {
        return internal::e_avl_parallel_tree_from_range(first, last, node_of, grain_height);
    }
    template <class RandomIt, class NodeOf, class Order>
    size_t insert_batch(internal::e_avl_tree *tree, RandomIt first, RandomIt last, NodeOf node_of,
                        Order order) const
    {
        return internal::e_avl_parallel_insert_batch(tree, first, last, node_of, order,
                                                     grain_height);
    }
};

/* The policy with the default grain. */
inline constexpr parallel_policy par{};

} // namespace pomel_avl

#endif
