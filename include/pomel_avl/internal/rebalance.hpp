// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/rebalance.hpp - INTERNAL (see core.hpp): the repairs after insertion and
 * deletion, and the loop that runs them up a descent's path.
 *
 * Each repair fixes x, the node in slot, after one of its subtrees changed height by one level,
 * and is called only while *height_changed is 1. It writes 0 there once the subtree in slot has
 * the height it had before the mutation, and leaves the 1 while the change goes on upwards.
 * Growth after insertion (e_avl_rebalance_*_grown) ends with at most one rotation in all;
 * shrinkage after deletion (e_avl_rebalance_*_shrunk) may rotate at every level. Only x's balance
 * is checked against -1..+1; y is x's child on the higher side, z the grandchild of a double
 * rotation, as in the rotation diagrams of rotate.hpp.
 */
#ifndef POMEL_AVL_INTERNAL_REBALANCE_HPP
#define POMEL_AVL_INTERNAL_REBALANCE_HPP

#include "core.hpp"
#include "rotate.hpp"

namespace pomel_avl::internal
{

/* ---- The four repairs ------------------------------------------------------------------------ */

/* x's left subtree grew one level. */
inline void e_avl_rebalance_left_grown(e_avl_node **slot, int *height_changed)
{
    e_avl_node *x = *slot;
    E_AVL_ASSERT_BALANCE(x);
    if (x->balance == 1) {
        x->balance = 0;
        *height_changed = 0;
        return;
    }
    if (x->balance == 0) {
        x->balance = -1;
        return;
    }
    e_avl_node *y = x->left;
    e_avl_node *top;
    if (y->balance == -1) {
        top = e_avl_rotate_left_left(x, y);
        x->balance = 0;
    } else {
        top = e_avl_rotate_left_right(x, y, y->right);
        e_avl_set_double_rotation_balances(y, x, top->balance);
    }
    *slot = top;
    top->balance = 0;
    *height_changed = 0;
}

/* x's right subtree grew one level: the mirror of e_avl_rebalance_left_grown. */
inline void e_avl_rebalance_right_grown(e_avl_node **slot, int *height_changed)
{
    e_avl_node *x = *slot;
    E_AVL_ASSERT_BALANCE(x);
    if (x->balance == -1) {
        x->balance = 0;
        *height_changed = 0;
        return;
    }
    if (x->balance == 0) {
        x->balance = 1;
        return;
    }
    e_avl_node *y = x->right;
    e_avl_node *top;
    if (y->balance == 1) {
        top = e_avl_rotate_right_right(x, y);
        x->balance = 0;
    } else {
        top = e_avl_rotate_right_left(x, y, y->left);
        e_avl_set_double_rotation_balances(x, y, top->balance);
    }
    *slot = top;
    top->balance = 0;
    *height_changed = 0;
}

/* x's left subtree became one level lower. Unlike growth, a rotation here may leave the subtree
 * lower still, so the level above may need repair too. y's balance chooses the rotation by its
 * sign alone. */
inline void e_avl_rebalance_left_shrunk(e_avl_node **slot, int *height_changed)
{
    e_avl_node *x = *slot;
    E_AVL_ASSERT_BALANCE(x);
    if (x->balance == -1) {
        x->balance = 0; /* both sides level now, one lower than the left was */
        return;
    }
    if (x->balance == 0) {
        x->balance = 1; /* the right side still holds the height */
        *height_changed = 0;
        return;
    }
    e_avl_node *y = x->right;
    if (y->balance < 0) {
        e_avl_node *z = e_avl_rotate_right_left(x, y, y->left);
        e_avl_set_double_rotation_balances(x, y, z->balance);
        *slot = z;
        z->balance = 0;
        return;
    }
    e_avl_rotate_right_right(x, y);
    if (y->balance == 0) {
        /* y's left subtree, as high as its right one, keeps x at its old height below y. */
        y->balance = -1;
        *height_changed = 0;
    } else {
        x->balance = 0;
        y->balance = 0;
    }
    *slot = y;
}

/* x's right subtree became one level lower: the mirror of e_avl_rebalance_left_shrunk. */
inline void e_avl_rebalance_right_shrunk(e_avl_node **slot, int *height_changed)
{
    e_avl_node *x = *slot;
    E_AVL_ASSERT_BALANCE(x);
    if (x->balance == 1) {
        x->balance = 0;
        return;
    }
    if (x->balance == 0) {
        x->balance = -1;
        *height_changed = 0;
        return;
    }
    e_avl_node *y = x->left;
    if (y->balance > 0) {
        e_avl_node *z = e_avl_rotate_left_right(x, y, y->right);
        e_avl_set_double_rotation_balances(y, x, z->balance);
        *slot = z;
        z->balance = 0;
        return;
    }
    e_avl_rotate_left_left(x, y);
    if (y->balance == 0) {
        y->balance = 1;
        *height_changed = 0;
    } else {
        x->balance = 0;
        y->balance = 0;
    }
    *slot = y;
}

/* ---- Repairs up a path ---------------------------------------------------------------------- */

using e_avl_repair_fn = void (*)(e_avl_node **slot, int *height_changed);

/* Repairs the levels that a descent recorded in path (path.depth() of them, path.slot(0) the
 * top), bottom-up from the one above bottom (the slot the descent ended in), while
 * *height_changed is 1. Each level's own slot still holds its node: no repair below it moves that
 * node, only what hangs under it. So the slot of the level below tells which of its links
 * changed, and Left or Right repairs it. */
template <e_avl_repair_fn Left, e_avl_repair_fn Right, class Path>
inline void e_avl_repair_path(const Path &path, e_avl_node **bottom, int *height_changed)
{
    /* Kept in a register while the repairs run: they stop at the first level whose height did not
     * change, and only the caller reads the flag. */
    int changed = *height_changed;
    e_avl_node **below = bottom;
    for (int i = path.depth() - 1; i >= 0 && changed != 0; --i) {
        e_avl_node **slot = path.slot(i);
        if (below == &(*slot)->left) {
            Left(slot, &changed);
        } else {
            Right(slot, &changed);
        }
        below = slot;
    }
    *height_changed = changed;
}

/* The level of a node that its in-order predecessor has replaced: the predecessor now stands in
 * slot with the node's links and balance, and came out of the left subtree, so while that subtree
 * is lower the level is repaired as a left shrink. It lies above the path that unlinked the
 * predecessor, which began at the replaced node's left link. */
inline void e_avl_rebalance_replaced(e_avl_node **slot, int *height_changed)
{
    if (*height_changed != 0) {
        e_avl_rebalance_left_shrunk(slot, height_changed);
    }
}

} // namespace pomel_avl::internal

#endif
