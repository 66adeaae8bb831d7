// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/position.hpp - INTERNAL (see core.hpp): the way down to a place of the tree
 * found from the links alone, with no comparator: the empty link just before a given node (or
 * after the last), as an e_avl_insert_position for e_avl_insert_commit.
 *
 * Without parent links the way to a node X is read from the threads. The rightmost node of X's
 * subtree threads to A1, the lowest ancestor that has X in its left subtree; A1's rightmost
 * threads to A2, the next such ancestor, and so on until a NULL thread (the subtree holds the
 * last node: the ancestor lies on the root's right spine). Between two of them the way only
 * turns right, so it is: right along the root's spine to Ak, left, right to Ak-1, ..., left,
 * right to X. Each step of that chain walks a right spine: O(log n) steps at most per ancestor,
 * O(log^2 n) at worst in all, O(log n) when X lies on the root's right spine.
 */
#ifndef POMEL_AVL_INTERNAL_POSITION_HPP
#define POMEL_AVL_INTERNAL_POSITION_HPP

#include "core.hpp"
#include "mutate.hpp"

namespace pomel_avl::internal
{

/* Appends one turn to position, or marks it as too deep (depth -1) past the path's bound, where
 * the commit descends again with the comparator. */
inline void e_avl_position_turn(e_avl_insert_position *position, bool right)
{
    const int depth = position->depth;
    if (depth < 0) {
        return;
    }
    if (depth == E_AVL_PATH_MAX) {
        position->depth = -1;
        return;
    }
    if (right) {
        position->turns[depth / 64] |= static_cast<uint64_t>(1) << (depth % 64);
    }
    position->depth = depth + 1;
}

/* Appends the way from root down to target, a node of its tree, to position, and returns the last
 * node at which the way turns right (NULL when it never does). */
inline e_avl_node *e_avl_position_to(e_avl_node *root, e_avl_node *target,
                                     e_avl_insert_position *position)
{
    /* The left-turn ancestors of target, lowest first (see the top of this file). A chain longer
     * than a path belongs to no valid tree: the commit then descends with the comparator. */
    e_avl_node *ancestors[E_AVL_PATH_MAX];
    int count = 0;
    for (e_avl_node *x = target;;) {
        e_avl_node *above = e_avl_rightmost(x)->right;
        if (above == nullptr) {
            break;
        }
        if (count == E_AVL_PATH_MAX) {
            position->depth = -1;
            return nullptr;
        }
        ancestors[count++] = above;
        x = above;
    }
    e_avl_node *last_right = nullptr;
    e_avl_node *x = root;
    for (int i = count; i >= 0; --i) {
        e_avl_node *stop = i > 0 ? ancestors[i - 1] : target;
        while (x != stop) {
            e_avl_position_turn(position, true);
            last_right = x;
            x = x->right;
        }
        if (i > 0) {
            e_avl_position_turn(position, false);
            x = x->left;
        }
    }
    return last_right;
}

/* The way down from root to the empty link before the first node (the left spine), into
 * *position; the predecessor there is none. No comparator call. O(log n). */
inline void e_avl_position_first(e_avl_node *root, e_avl_insert_position *position)
{
    for (uint64_t &word : position->turns) {
        word = 0;
    }
    position->depth = 0;
    for (e_avl_node *x = root; x != nullptr; x = x->left) {
        e_avl_position_turn(position, false);
    }
}

/* The way down from root to the empty link just before next (next NULL: after the last node),
 * where a node that orders between next's predecessor and next belongs, into *position.
 * Returns that predecessor, NULL when the link lies before the first node. position's depth is
 * -1 when the way is longer than a path holds (no valid tree has one); the predecessor is then
 * not known and NULL is returned. next must be a node of the tree under root (not checked). No
 * comparator call, nothing written into the tree. O(log^2 n) steps at worst, O(log n) for next
 * NULL, the first node or a node on the root's right spine. */
inline e_avl_node *e_avl_position_before(e_avl_node *root, e_avl_node *next,
                                         e_avl_insert_position *position)
{
    for (uint64_t &word : position->turns) {
        word = 0;
    }
    position->depth = 0;
    if (root == nullptr) {
        return nullptr;
    }
    e_avl_node *before;
    if (next == nullptr) {
        before = root;
    } else if (next->left == nullptr && e_avl_leftmost(root) == next) {
        /* The first node: the left spine, one walk, where the chain would walk a right spine
         * from every node of it. */
        e_avl_position_first(root, position);
        return nullptr;
    } else {
        e_avl_node *last_right = e_avl_position_to(root, next, position);
        e_avl_position_turn(position, false);
        if (next->left == nullptr) {
            return position->depth < 0 ? nullptr : last_right;
        }
        before = next->left;
    }
    /* Down the right spine to the node without a right child, and into its empty right link. */
    for (;;) {
        e_avl_position_turn(position, true);
        if (!e_avl_has_right_child(before)) {
            return position->depth < 0 ? nullptr : before;
        }
        before = before->right;
    }
}

} // namespace pomel_avl::internal

#endif
