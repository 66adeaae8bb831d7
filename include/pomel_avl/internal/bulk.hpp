// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/bulk.hpp - INTERNAL (see core.hpp): whole-tree work without a comparator:
 * marking every node detached, laying a tree out as an ordered list through its own right links,
 * building a balanced, threaded tree from such a list, and giving such a list another tree's
 * shape.
 *
 * The C++ set uses them to empty a tree in safe-link mode and to hand every record to a disposer
 * so that, should the disposer throw, the records not yet handed over form a valid tree again.
 */
#ifndef POMEL_AVL_INTERNAL_BULK_HPP
#define POMEL_AVL_INTERNAL_BULK_HPP

#include "core.hpp"

#include <iterator>
#include <type_traits>
#include <utility>

namespace pomel_avl::internal
{

/* The state e_avl_delete leaves in a node that it unlinked. */
inline void e_avl_mark_detached(e_avl_node *node)
{
    node->left = nullptr;
    node->right = nullptr;
    node->right_thread = E_AVL_DETACHED;
    node->balance = 0;
}

/* Marks every node of the tree under root detached, in order. Each step reads the links of the
 * node it leaves before that node is cleared, and the leftmost descent that follows passes only
 * nodes after it, not yet cleared. O(n). */
inline void e_avl_detach_all(e_avl_node *root)
{
    for (e_avl_node *node = root == nullptr ? nullptr : e_avl_leftmost(root); node != nullptr;) {
        e_avl_node *next = e_avl_step(node);
        e_avl_mark_detached(node);
        node = next;
    }
}

/* Lays the tree under root out as a list in order: each node's right becomes its successor (NULL
 * after the last) with right_thread a thread; left links and balances are left as they were.
 * Returns the first node, NULL for an empty tree. Same order of reads and writes as
 * e_avl_detach_all. O(n). */
inline e_avl_node *e_avl_flatten(e_avl_node *root)
{
    e_avl_node *first = root == nullptr ? nullptr : e_avl_leftmost(root);
    for (e_avl_node *node = first; node != nullptr;) {
        e_avl_node *next = e_avl_step(node);
        node->right = next;
        node->right_thread = E_AVL_THREAD;
        node = next;
    }
    return first;
}

/* Gives node its children, built from a list: right NULL makes its right link a thread to
 * successor, the list node after it. */
inline void e_avl_attach_children(e_avl_node *node, e_avl_node *left, e_avl_node *right,
                                  e_avl_node *successor)
{
    node->left = left;
    if (right != nullptr) {
        node->right = right;
        node->right_thread = E_AVL_CHILD;
    } else {
        node->right = successor;
        node->right_thread = E_AVL_THREAD;
    }
}

/* Height of the tree that e_avl_build_in_order builds of count nodes: the bit width of count,
 * since the larger half, (count - 1) - (count - 1) / 2 nodes, goes right. */
inline int e_avl_built_height(size_t count)
{
    return count == 0 ? 0
                      : static_cast<int>(sizeof(unsigned long long) * 8) -
                            __builtin_clzll(static_cast<unsigned long long>(count));
}

/* The nodes of a list linked through right, in order, handed out one by one: take() gives the
 * next and moves past it (reading its right link), next() names the one after those handed out,
 * which is their last one's successor. */
struct e_avl_list_source {
    e_avl_node *list;

    e_avl_node *take()
    {
        e_avl_node *node = list;
        list = node->right;
        return node;
    }
    e_avl_node *next() const { return list; }
};

/* The element i places after first. */
template <class It> inline It e_avl_nth(It first, size_t i)
{
    return first + static_cast<typename std::iterator_traits<It>::difference_type>(i);
}

/* A leaf of a built tree: no children, its thread to successor. */
inline void e_avl_link_leaf(e_avl_node *node, e_avl_node *successor)
{
    node->left = nullptr;
    node->right = successor;
    node->right_thread = E_AVL_THREAD;
    node->balance = 0;
}

/* A node of a built tree with a right child. */
inline void e_avl_link_inner(e_avl_node *node, e_avl_node *left, e_avl_node *right, int8_t balance)
{
    node->left = left;
    node->right = right;
    node->right_thread = E_AVL_CHILD;
    node->balance = balance;
}

/* The balance of a built node whose subtrees hold left_count and right_count nodes, the larger
 * half on the right: +1 exactly when the right half is one node larger and a power of two (its
 * last level full where the left's is empty); no height is carried. */
inline int8_t e_avl_built_balance(size_t left_count, size_t right_count)
{
    return static_cast<int8_t>(right_count != left_count && (right_count & left_count) == 0);
}

/* The bottom of a build from a random-access range: the subtree of the count (1..3) nodes from
 * first, written out: a leaf, a node with a right leaf (leaning right), or a node with two
 * leaves; the last node's thread is after. Every element is read before any node is written. */
template <class It, class NodeOf>
inline e_avl_node *e_avl_link_few(It first, size_t count, e_avl_node *after, NodeOf &node_of)
{
    e_avl_node *a = node_of(*first);
    if (count == 1) {
        e_avl_link_leaf(a, after);
        return a;
    }
    e_avl_node *b = node_of(*e_avl_nth(first, 1));
    if (count == 2) {
        e_avl_link_leaf(b, after);
        e_avl_link_inner(a, nullptr, b, 1);
        return a;
    }
    e_avl_node *c = node_of(*e_avl_nth(first, 2));
    e_avl_link_leaf(a, b);
    e_avl_link_leaf(c, after);
    e_avl_link_inner(b, a, c, 0);
    return b;
}

/* Where a build from a random-access range has got to, for the undoing of one that a throw cut
 * short: reached(it) after each bottom, every node written so far lying before it. The no-op
 * for a range whose iterator and node_of cannot throw. */
struct e_avl_no_progress {
    template <class It> void reached(const It &) const {}
};

/* How many elements ahead of a written-out piece of a build from a random-access range
 * e_avl_fetch_ahead fetches their nodes for writing: a range of records scattered in memory then
 * has that many misses in flight, not the few the writes of one piece leave. */
constexpr size_t E_AVL_BUILD_FETCH_AHEAD = 32;

/* How many nodes e_avl_fetch_ahead fetches before each piece: the most that a piece (seven
 * nodes) and the node between it and the next piece hold, so that piece by piece the fetches
 * leave no node out, and a fixed count, so that they take no branch. */
constexpr size_t E_AVL_BUILD_FETCH_WIDTH = 8;

/* The look-ahead of a build from a random-access range is a type that the build's caller names:
 * Fetch::before(first, limit, node_of) comes before each written-out piece from first, limit
 * being the end of the range. e_avl_no_fetch has none, not even code that a compiler must prove
 * harmless: the builds of a few nodes from small arrays (the set algebra's pieces) take it,
 * since their elements lie within the look-ahead's distance, and gcc's bounds analysis, unable
 * to see that the look-ahead stops at limit, rejects its reads there. */
struct e_avl_no_fetch {
    template <class It, class NodeOf> static void before(const It &, const It &, NodeOf &) {}
};

/* Fetches for writing the nodes of the E_AVL_BUILD_FETCH_WIDTH elements from
 * E_AVL_BUILD_FETCH_AHEAD after first on: piece by piece, every node of the range but the first
 * E_AVL_BUILD_FETCH_AHEAD, some twice. Near the end, only the elements before limit. A hint:
 * reads the elements, none at or after limit, and writes nothing.
 * The window starts at most at limit, so that a build from a small array that the compiler can
 * see never shows it an element at a fixed place past that array's end. Always inlined: gcc
 * takes a function that only fetches for one without effects, and drops its calls. */
struct e_avl_fetch_ahead {
    /* The elements from + I for each I, written out, at any level of optimisation. */
    template <class It, class NodeOf, size_t... I>
    __attribute__((always_inline)) static void fetch_each(const It &from, NodeOf &node_of,
                                                          std::index_sequence<I...>)
    {
        (__builtin_prefetch(node_of(*e_avl_nth(from, I)), 1), ...);
    }

    template <class It, class NodeOf>
    __attribute__((always_inline)) static void before(It first, It limit, NodeOf &node_of)
    {
        const size_t room = static_cast<size_t>(limit - first);
        const size_t start = E_AVL_BUILD_FETCH_AHEAD < room ? E_AVL_BUILD_FETCH_AHEAD : room;
        const It from = e_avl_nth(first, start);
        if (room - start >= E_AVL_BUILD_FETCH_WIDTH) {
            fetch_each(from, node_of, std::make_index_sequence<E_AVL_BUILD_FETCH_WIDTH>{});
        } else {
            for (size_t i = 0; i < room - start; ++i) {
                __builtin_prefetch(node_of(*e_avl_nth(from, i)), 1);
            }
        }
    }
};

/* The subtree of the count nodes (count >= 3) of the range from first, in that order, after the
 * node that follows them (NULL: none), the thread of their last one. The same middle node at
 * every level as e_avl_build_in_order, so the same shape, balances and threads. Each node is
 * written once, all four fields, once both its subtrees are built. Subtrees of up to seven nodes
 * are written out, two e_avl_link_few beside their middle; Fetch::before precedes and
 * progress.reached follows each e_avl_link_few. Each element is read once to be linked (a
 * level's middle node before its two halves are built) and, by e_avl_fetch_ahead, once more
 * before the pieces before it are written (none at or after limit). The recursion is as deep as
 * the tree it builds is high, less two levels. */
template <class Fetch, class It, class NodeOf, class Progress>
inline e_avl_node *e_avl_build_range(It first, size_t count, e_avl_node *after, NodeOf &node_of,
                                     It limit, Progress &progress)
{
    const size_t left_count = (count - 1) / 2;
    const size_t right_count = count - 1 - left_count;
    e_avl_node *node = node_of(*e_avl_nth(first, left_count));
    const It right_first = e_avl_nth(first, left_count + 1);
    e_avl_node *left;
    e_avl_node *right;
    if (count <= 7) {
        Fetch::before(first, limit, node_of);
        left = e_avl_link_few(first, left_count, node, node_of);
        progress.reached(e_avl_nth(first, left_count));
        right = e_avl_link_few(right_first, right_count, after, node_of);
        progress.reached(e_avl_nth(right_first, right_count));
    } else {
        left = e_avl_build_range<Fetch>(first, left_count, node, node_of, limit, progress);
        right = e_avl_build_range<Fetch>(right_first, right_count, after, node_of, limit, progress);
    }
    e_avl_link_inner(node, left, right, e_avl_built_balance(left_count, right_count));
    return node;
}

/* The same for any count >= 1, reading no element at or after limit. */
template <class Fetch, class It, class NodeOf, class Progress>
inline e_avl_node *e_avl_build_range_from(It first, size_t count, e_avl_node *after,
                                          NodeOf &node_of, It limit, Progress &progress)
{
    if (count <= 3) {
        e_avl_node *root = e_avl_link_few(first, count, after, node_of);
        progress.reached(e_avl_nth(first, count));
        return root;
    }
    return e_avl_build_range<Fetch>(first, count, after, node_of, limit, progress);
}

/* The nodes of a range of elements, node_of(element) -> e_avl_node *, handed out as
 * e_avl_list_source hands out a list's, reading no node: after is the successor of the range's
 * last node (NULL: none). taken counts the nodes handed out, for a caller that must undo a build
 * that an iterator's throw cut short: every node written lies among the first taken elements of
 * the range. A range of random-access iterators is built by e_avl_build_range, which reads the
 * elements and writes the nodes in another order (see there), with Fetch its look-ahead
 * (e_avl_no_fetch or e_avl_fetch_ahead). */
template <class It, class NodeOf, class Fetch = e_avl_no_fetch> struct e_avl_range_source {
    It it;
    It end;
    e_avl_node *after;
    NodeOf node_of;
    size_t taken = 0;

    static constexpr bool random_access =
        std::is_base_of_v<std::random_access_iterator_tag,
                          typename std::iterator_traits<It>::iterator_category>;

    e_avl_node *take()
    {
        e_avl_node *node = node_of(*it);
        ++taken;
        ++it;
        return node;
    }
    e_avl_node *next() { return it == end ? after : node_of(*it); }

    /* Where a build of a random-access range has got to, handed to taken on the way out,
     * returning or throwing. */
    struct progress {
        It first;
        It at;
        size_t *taken;
        void reached(const It &to) { at = to; }
        ~progress() { *taken += static_cast<size_t>(at - first); }
    };

    /* The subtree of the next count nodes (count >= 1), by e_avl_build_range, and moves past
     * them. */
    e_avl_node *build(size_t count)
    {
        const It first = it;
        const It last = e_avl_nth(first, count);
        e_avl_node *successor = last == end ? after : node_of(*last);
        /* Where no throw can cut the build short, taken need not follow it. */
        using difference = typename std::iterator_traits<It>::difference_type;
        constexpr bool reads_cannot_throw =
            noexcept(std::declval<NodeOf &>()(*std::declval<It &>()));
        constexpr bool steps_cannot_throw =
            std::conjunction_v<std::bool_constant<noexcept(std::declval<It &>() + difference{})>,
                               std::is_nothrow_copy_constructible<It>>;
        e_avl_node *root;
        if constexpr (reads_cannot_throw && steps_cannot_throw) {
            e_avl_no_progress none;
            root = e_avl_build_range_from<Fetch>(first, count, successor, node_of, end, none);
            taken += count;
        } else {
            progress tracked{first, first, &taken};
            root = e_avl_build_range_from<Fetch>(first, count, successor, node_of, end, tracked);
        }
        it = last;
        return root;
    }
};

/* Whether e_avl_build_in_order hands a source's build to e_avl_build_range. */
template <class Source> struct e_avl_builds_range : std::false_type {
};
template <class It, class NodeOf, class Fetch>
struct e_avl_builds_range<e_avl_range_source<It, NodeOf, Fetch>>
    : std::bool_constant<e_avl_range_source<It, NodeOf, Fetch>::random_access> {
};

/* Builds a subtree of the next count nodes of source (count >= 1), in the order it hands them
 * out, and returns its root. The smaller half goes left, so subtrees of one node's children
 * differ by at most one node and one level, every balance is 0 or +1 and the height is
 * e_avl_built_height(count): a node leans right exactly when its right half is one node larger
 * and a power of two (e_avl_built_balance), so no height is carried. Nodes are taken in order,
 * and each is written once, all four fields, when its right subtree is built: a node without a
 * right child takes source.next() as thread, its successor. A range source of random-access
 * iterators builds the same tree by e_avl_build_range. The recursion is as deep as the tree it
 * builds is high. */
template <class Source> inline e_avl_node *e_avl_build_in_order(Source &source, size_t count)
{
    if constexpr (e_avl_builds_range<Source>::value) {
        return source.build(count);
    } else {
        if (count <= 3) {
            /* Written out, so that the recursion stops two levels above the leaves: a leaf, a
             * node with a right leaf (leaning right), or a node with two leaves. */
            e_avl_node *left = count == 3 ? source.take() : nullptr;
            e_avl_node *node = source.take();
            e_avl_node *right = count >= 2 ? source.take() : nullptr;
            if (left != nullptr) {
                e_avl_attach_children(left, nullptr, nullptr, node);
                left->balance = 0;
            }
            if (right != nullptr) {
                e_avl_attach_children(right, nullptr, nullptr, source.next());
                right->balance = 0;
            }
            e_avl_attach_children(node, left, right, right != nullptr ? nullptr : source.next());
            node->balance = static_cast<int8_t>(count == 2);
            return node;
        }
        const size_t left_count = (count - 1) / 2;
        const size_t right_count = count - 1 - left_count;
        e_avl_node *left = e_avl_build_in_order(source, left_count);
        e_avl_node *node = source.take();
        e_avl_node *right = e_avl_build_in_order(source, right_count);
        e_avl_attach_children(node, left, right, nullptr);
        node->balance = e_avl_built_balance(left_count, right_count);
        return node;
    }
}

/* Builds a subtree of the first count nodes of *list (linked through right, in order), moves *list
 * past them and returns the subtree's root, as e_avl_build_in_order builds it, with its height in
 * *height. A node without a right child keeps as thread the list node after it: its
 * successor. */
inline e_avl_node *e_avl_build_subtree(e_avl_node **list, size_t count, int *height)
{
    *height = e_avl_built_height(count);
    if (count == 0) {
        return nullptr;
    }
    e_avl_list_source source{*list};
    e_avl_node *root = e_avl_build_in_order(source, count);
    *list = source.list;
    return root;
}

/* The number of nodes of the list that starts at first (linked through right, ending with NULL).
 * O(n). */
inline size_t e_avl_list_length(const e_avl_node *first)
{
    size_t count = 0;
    for (const e_avl_node *node = first; node != nullptr; node = node->right) {
        ++count;
    }
    return count;
}

/* A balanced, threaded tree of the whole list that starts at first (linked through right, in
 * order, ending with NULL), its root returned and its node count in *count; NULL for an empty
 * list. The list's order becomes the tree's: no comparator is called. O(n). */
inline e_avl_node *e_avl_build_from_list(e_avl_node *first, size_t *count)
{
    *count = e_avl_list_length(first);
    int height;
    e_avl_node *list = first;
    return e_avl_build_subtree(&list, *count, &height);
}

/* Gives the nodes of *list (linked through right, in order) the shape of the subtree under
 * model, a tree of as many nodes: each takes the links, right-link state and balance of the
 * model node of the same rank, its thread leading to the list node after it. Moves *list past
 * them and returns the subtree's root. No comparator call. O(n); the recursion is as deep as the
 * model is high. */
inline e_avl_node *e_avl_copy_shape(const e_avl_node *model, e_avl_node **list)
{
    if (model == nullptr) {
        return nullptr;
    }
    e_avl_node *left = e_avl_copy_shape(model->left, list);
    e_avl_node *node = *list;
    *list = node->right;
    e_avl_node *right =
        e_avl_has_right_child(model) ? e_avl_copy_shape(model->right, list) : nullptr;
    e_avl_attach_children(node, left, right, *list);
    node->balance = model->balance;
    return node;
}

} // namespace pomel_avl::internal

#endif
