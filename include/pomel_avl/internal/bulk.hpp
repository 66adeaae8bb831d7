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

/* Builds a subtree of the first count nodes of *list (linked through right, in order), moves *list
 * past them and returns the subtree's root, with its height in *height. The smaller half goes
 * left, so subtrees of one node's children differ by at most one node and one level, and every
 * balance is 0 or +1. A node without a right child keeps as thread the list node after it: its
 * successor. The recursion is as deep as the tree it builds is high. */
inline e_avl_node *e_avl_build_subtree(e_avl_node **list, size_t count, int *height)
{
    if (count == 0) {
        *height = 0;
        return nullptr;
    }
    const size_t left_count = (count - 1) / 2;
    int left_height;
    int right_height;
    e_avl_node *left = e_avl_build_subtree(list, left_count, &left_height);
    e_avl_node *node = *list;
    *list = node->right;
    e_avl_node *right = e_avl_build_subtree(list, count - 1 - left_count, &right_height);
    e_avl_attach_children(node, left, right, *list);
    node->balance = static_cast<int8_t>(right_height - left_height);
    *height = (left_height > right_height ? left_height : right_height) + 1;
    return node;
}

/* A balanced, threaded tree of the whole list that starts at first (linked through right, in
 * order, ending with NULL), its root returned and its node count in *count; NULL for an empty
 * list. The list's order becomes the tree's: no comparator is called. O(n). */
inline e_avl_node *e_avl_build_from_list(e_avl_node *first, size_t *count)
{
    size_t n = 0;
    for (e_avl_node *node = first; node != nullptr; node = node->right) {
        ++n;
    }
    *count = n;
    int height;
    e_avl_node *list = first;
    return e_avl_build_subtree(&list, n, &height);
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
