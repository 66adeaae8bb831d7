// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/lookup.hpp - INTERNAL (see core.hpp): keyed search, the keyed neighbours and
 * the structural steps. None of them writes anything.
 *
 * Compare is anything callable as compare(tree node, key) that answers E_AVL_LESS, E_AVL_EQUAL or
 * E_AVL_GREATER (how the tree node orders against the key): the caller's e_avl_compare_fn with a
 * const void * key, or an inlined comparison of the C++ set with a typed key.
 */
#ifndef POMEL_AVL_INTERNAL_LOOKUP_HPP
#define POMEL_AVL_INTERNAL_LOOKUP_HPP

#include "core.hpp"

namespace pomel_avl::internal
{

/* The node of the subtree under root that compares equal with key, or NULL. One comparator call
 * per level; a thread is never followed, since a key after a node without a right child would lie
 * between that node and its successor, so it is absent. O(log n). */
template <class Key, class Compare>
inline e_avl_node *e_avl_search(e_avl_node *root, Key key, Compare compare)
{
    e_avl_node *node = root;
    while (node != nullptr) {
        e_avl_prefetch_children(node);
        e_avl_node *left = node->left;
        /* Only a thread ends the descent on the right; a detached node's right is NULL. */
        e_avl_node *right = e_avl_select_if_equal<e_avl_node>(node->right_thread, E_AVL_THREAD,
                                                              nullptr, node->right);
        const int answer = compare(node, key);
        if (__builtin_expect(!e_avl_is_turn(answer), 0)) {
            /* Found, or an answer out of range: a read-only descent never aborts, it misses. */
            return answer == E_AVL_EQUAL ? node : nullptr;
        }
        node = e_avl_select_if_equal(static_cast<unsigned>(answer), E_AVL_LESS, right, left);
    }
    return nullptr;
}

/* The first node of the subtree under root that orders after key, or NULL. Going left past a node
 * that orders after the key makes that node the fallback, the answer if the rest of the descent
 * finds nothing nearer; the descent runs out at a NULL link or a thread, which keeps the answer
 * inside the subtree. EQUAL, and an answer out of range taken as EQUAL, end it at the first node
 * of the matching node's right subtree. O(log n). */
template <class Key, class Compare>
inline e_avl_node *e_avl_get_next(e_avl_node *root, Key key, Compare compare)
{
    e_avl_node *fallback = nullptr;
    e_avl_node *node = root;
    while (node != nullptr) {
        e_avl_prefetch_children(node);
        e_avl_node *left = node->left;
        e_avl_node *right = e_avl_right_child_or_null(node);
        const int answer = compare(node, key);
        if (__builtin_expect(!e_avl_is_turn(answer), 0)) {
            return right != nullptr ? e_avl_leftmost(right) : fallback;
        }
        const unsigned turn = static_cast<unsigned>(answer);
        fallback = e_avl_select_if_equal(turn, E_AVL_GREATER, node, fallback);
        node = e_avl_select_if_equal(turn, E_AVL_GREATER, left, right);
    }
    return fallback;
}

/* The last node of the subtree under root that orders before key, or NULL: the mirror of
 * e_avl_get_next, a node before the key being the fallback as the descent goes right. O(log n). */
template <class Key, class Compare>
inline e_avl_node *e_avl_get_prev(e_avl_node *root, Key key, Compare compare)
{
    e_avl_node *fallback = nullptr;
    e_avl_node *node = root;
    while (node != nullptr) {
        e_avl_prefetch_children(node);
        e_avl_node *left = node->left;
        e_avl_node *right = e_avl_right_child_or_null(node);
        const int answer = compare(node, key);
        if (__builtin_expect(!e_avl_is_turn(answer), 0)) {
            return left != nullptr ? e_avl_rightmost(left) : fallback;
        }
        const unsigned turn = static_cast<unsigned>(answer);
        fallback = e_avl_select_if_equal(turn, E_AVL_LESS, node, fallback);
        node = e_avl_select_if_equal(turn, E_AVL_LESS, right, left);
    }
    return fallback;
}

/* First node of the subtree under root; NULL for NULL. Where iteration by threads begins, so its
 * descent fetches ahead like every later step's. O(log n). */
inline e_avl_node *e_avl_get_first(e_avl_node *root)
{
    return root == nullptr ? nullptr : e_avl_leftmost_fetching_right(root);
}

/* Last node of the subtree under root, through child links only; NULL for NULL. O(log n). */
inline e_avl_node *e_avl_get_last(e_avl_node *root)
{
    return root == nullptr ? nullptr : e_avl_rightmost(root);
}

/* The in-order successor by thread or one leftmost descent; NULL for the last node, a detached
 * node or NULL. Amortised O(1) over an iteration. */
inline e_avl_node *e_avl_get_next_threaded(e_avl_node *node)
{
    return node == nullptr ? nullptr : e_avl_step(node);
}

/* The first node after the subtree under node, the thread of that subtree's last node: the lowest
 * ancestor of node whose left subtree holds it, or NULL when node's subtree ends the tree. No
 * comparison, O(log n). */
inline e_avl_node *e_avl_after_subtree(e_avl_node *node) { return e_avl_rightmost(node)->right; }

/* 1 for a node without children (a thread or a detached node's NULL counts as none), else 0;
 * 0 for NULL. */
inline int e_avl_is_leaf(const e_avl_node *node)
{
    if (node == nullptr || node->left != nullptr) {
        return 0;
    }
    return e_avl_has_right_child(node) ? 0 : 1;
}

} // namespace pomel_avl::internal

#endif
