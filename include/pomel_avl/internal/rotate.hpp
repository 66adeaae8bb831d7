// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/rotate.hpp - INTERNAL (see core.hpp): the four rotation shapes, shared by the
 * repairs after insertion and after deletion.
 *
 * They move links and repair threads only; balance factors, the store into the slot and
 * height_changed are the repairs'. Each keeps the in-order sequence, and a thread names a node
 * rather than a position, so threads outside the rotated nodes stay valid; inside them a right
 * link that loses its child becomes a thread to the new successor, a thread that now leads to a
 * child becomes a child link, and a left link that would receive a thread is set to NULL instead.
 * Each returns the subtree's new root.
 */
#ifndef POMEL_AVL_INTERNAL_ROTATE_HPP
#define POMEL_AVL_INTERNAL_ROTATE_HPP

#include "core.hpp"

namespace pomel_avl::internal
{

/* Left-left: x's left subtree is too high through its left child y.
 *         x                 y
 *        / \               / \
 *       y   c     ==>     a   x
 *      / \                   / \
 *     a   b                 b   c
 * b moves to x's left. If y has no right child, its right link is a thread to x; it becomes the
 * child link to x, and x's left goes NULL (left links never hold threads). */
inline e_avl_node *e_avl_rotate_left_left(e_avl_node *x, e_avl_node *y)
{
    if (y->right_thread == E_AVL_THREAD) {
        y->right_thread = E_AVL_CHILD;
        x->left = nullptr;
    } else {
        x->left = y->right;
    }
    y->right = x;
    return y;
}

/* Right-right: x's right subtree is too high through its right child y.
 *       x                     y
 *      / \                   / \
 *     a   y       ==>       x   c
 *        / \               / \
 *       b   c             a   b
 * b moves to x's right. If y has no left child, x is left without a right child: its right link
 * becomes a thread to y, its new successor. */
inline e_avl_node *e_avl_rotate_right_right(e_avl_node *x, e_avl_node *y)
{
    if (y->left == nullptr) {
        x->right_thread = E_AVL_THREAD;
        x->right = y;
    } else {
        x->right = y->left;
    }
    y->left = x;
    return y;
}

/* Left-right: x's left child y is too high through y's right child z.
 *         x                  z
 *        / \               /   \
 *       y   d             y     x
 *      / \       ==>     / \   / \
 *     a   z             a   b c   d
 *        / \
 *       b   c
 * z's subtrees b and c go to y's right and x's left. If b is empty, y's right becomes a thread to
 * z. If z had no right child, its thread to x was copied into x's left: that goes NULL, and z's
 * right becomes the child link to x. */
inline e_avl_node *e_avl_rotate_left_right(e_avl_node *x, e_avl_node *y, e_avl_node *z)
{
    y->right = z->left;
    z->left = y;
    x->left = z->right;
    z->right = x;
    if (y->right == nullptr) {
        y->right_thread = E_AVL_THREAD;
        y->right = z;
    }
    if (z->right_thread == E_AVL_THREAD) {
        x->left = nullptr;
        z->right_thread = E_AVL_CHILD;
    }
    return z;
}

/* Right-left: x's right child y is too high through y's left child z.
 *       x                    z
 *      / \                 /   \
 *     a   y               x     y
 *        / \     ==>     / \   / \
 *       z   d           a   b c   d
 *      / \
 *     b   c
 * z's subtrees b and c go to x's right and y's left. If b is empty, x's right becomes a thread to
 * z. If z had no right child, its thread to y was copied into y's left: that goes NULL, and z's
 * right becomes the child link to y. */
inline e_avl_node *e_avl_rotate_right_left(e_avl_node *x, e_avl_node *y, e_avl_node *z)
{
    e_avl_node *b = z->left;
    y->left = z->right;
    z->right = y;
    x->right = b;
    z->left = x;
    if (b == nullptr) { /* the one step that differs from the mirror: x, not y, gets the thread */
        x->right_thread = E_AVL_THREAD;
        x->right = z;
    }
    if (z->right_thread == E_AVL_THREAD) {
        y->left = nullptr;
        z->right_thread = E_AVL_CHILD;
    }
    return z;
}

/* Balance factors of z's two new children after a double rotation, from z's balance before it:
 * the left child ends at -1 when z leaned right, the right child at +1 when z leaned left, both
 * at 0 otherwise. Any value but +1 and -1 counts as 0. */
inline void e_avl_set_double_rotation_balances(e_avl_node *left_child, e_avl_node *right_child,
                                               int8_t z_balance)
{
    left_child->balance = static_cast<int8_t>(z_balance == 1 ? -1 : 0);
    right_child->balance = static_cast<int8_t>(z_balance == -1 ? 1 : 0);
}

} // namespace pomel_avl::internal

#endif
