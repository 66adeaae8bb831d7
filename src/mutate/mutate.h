/* Internal operations of insertion and deletion. None is exported. */
#ifndef POMEL_AVL_SRC_MUTATE_MUTATE_H
#define POMEL_AVL_SRC_MUTATE_MUTATE_H

#include "../core/core.h"

/* How many slots the insertion and deletion descents keep on their own stack. An AVL tree of
 * height h holds at least F(h+2) - 1 nodes (F the Fibonacci numbers), and 24-byte nodes in a
 * 64-bit address space number fewer than 2^60, so a valid tree is less than 87 levels high. A
 * descent that goes deeper (a tree whose balance factors lie) goes on in a fresh call, so no
 * depth overflows the path. */
constexpr int E_AVL_PATH_MAX = 96;

/* Insertion below slot (parent owns the link, NULL at the top); see insert.cpp. */
e_avl_node *e_avl_insert_recursive(e_avl_node **slot, e_avl_node *parent, e_avl_node *node,
                                   int *height_changed, e_avl_compare_fn compare);

/* Unlinks the rightmost node of the subtree in slot, which lies inside node_to_delete's left
 * subtree, repairing the spine above it; see delete.cpp. */
e_avl_node *e_avl_unlink_predecessor(e_avl_node **slot, e_avl_node *parent,
                                     e_avl_node *node_to_delete, int *height_changed);

/* Repairs of the node in slot after its left (right) subtree became one level lower. Enter with
 * *height_changed 1; they write 0 when the subtree in slot regained its old height. */
void e_avl_rebalance_left_shrunk(e_avl_node **slot, int *height_changed);
void e_avl_rebalance_right_shrunk(e_avl_node **slot, int *height_changed);

/* The four rotation shapes, shared by insertion and deletion. They move links and repair threads
 * only; balance factors, the store into the slot and height_changed are the caller's. Each returns
 * the subtree's new root. */
e_avl_node *e_avl_rotate_left_left(e_avl_node *x, e_avl_node *y);
e_avl_node *e_avl_rotate_right_right(e_avl_node *x, e_avl_node *y);
e_avl_node *e_avl_rotate_left_right(e_avl_node *x, e_avl_node *y, e_avl_node *z);
e_avl_node *e_avl_rotate_right_left(e_avl_node *x, e_avl_node *y, e_avl_node *z);

/* Balance factors of the two children of z after a double rotation, from z's balance before it:
 * the left child ends at -1 when z leaned right, the right child at +1 when z leaned left, both
 * at 0 otherwise. Any value but +1 and -1 counts as 0. */
inline void e_avl_set_double_rotation_balances(e_avl_node *left_child, e_avl_node *right_child,
                                               int8_t z_balance)
{
    left_child->balance = static_cast<int8_t>(z_balance == 1 ? -1 : 0);
    right_child->balance = static_cast<int8_t>(z_balance == -1 ? 1 : 0);
}

#endif
