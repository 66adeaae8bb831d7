#include "pomel_avl.h"

#include "lookup.h"

extern "C" E_AVL_API e_avl_node *e_avl_get_first(e_avl_node *root)
{
    /* Where iteration by threads begins: its descent fetches ahead like every later step's. */
    return root == nullptr ? nullptr : e_avl_leftmost_fetching_right(root);
}

extern "C" E_AVL_API e_avl_node *e_avl_get_last(e_avl_node *root)
{
    return root == nullptr ? nullptr : e_avl_rightmost(root);
}

extern "C" E_AVL_API e_avl_node *e_avl_get_next_threaded(e_avl_node *node)
{
    if (node == nullptr) {
        return nullptr;
    }
    if (node->right_thread == E_AVL_THREAD) {
        return node->right;
    }
    /* A child link, or a detached node whose right is NULL. */
    return node->right == nullptr ? nullptr : e_avl_leftmost_fetching_right(node->right);
}

extern "C" E_AVL_API int e_avl_is_leaf(e_avl_node *node)
{
    if (node == nullptr || node->left != nullptr) {
        return 0;
    }
    if (node->right_thread != E_AVL_CHILD) {
        return 1;
    }
    return node->right == nullptr ? 1 : 0;
}

/* The keyed neighbours descend once from the root. Going left past a node that orders after the
 * key (or right past one before it, for the predecessor) makes that node the fallback answer, the
 * one an enclosing level would return if the rest of the descent finds nothing; so the last such
 * node seen is the answer whenever the descent runs out. A thread is never followed, which keeps
 * the answer inside the subtree under root. */

/* As in the search, the turn at each level is taken without a branch (e_avl_select), and only the
 * end of the descent at a match is a branch. */

extern "C" E_AVL_API e_avl_node *e_avl_get_next(e_avl_node *root, const void *key,
                                                e_avl_compare_fn compare)
{
    e_avl_node *fallback = nullptr;
    e_avl_node *node = root;
    while (node != nullptr) {
        e_avl_prefetch_children(node);
        const int answer = compare(node, key);
        if (__builtin_expect(answer == E_AVL_LESS || answer == E_AVL_GREATER, 1)) {
            /* Before the key: on to the right child; past a thread lies nothing of this
             * subtree, and the descent ends at the fallback. After the key: a candidate. */
            const bool after = answer == E_AVL_GREATER;
            fallback = e_avl_select(after, node, fallback);
            node = e_avl_select(after, node->left, e_avl_right_child_or_null(node));
            continue;
        }
        /* Equal, or an answer out of range taken as equal: the successor is the first node of
         * the right subtree, if there is one. */
        if (!e_avl_has_right_child(node)) {
            return fallback;
        }
        return e_avl_leftmost(node->right);
    }
    return fallback;
}

extern "C" E_AVL_API e_avl_node *e_avl_get_prev(e_avl_node *root, const void *key,
                                                e_avl_compare_fn compare)
{
    e_avl_node *fallback = nullptr;
    e_avl_node *node = root;
    while (node != nullptr) {
        e_avl_prefetch_children(node);
        const int answer = compare(node, key);
        if (__builtin_expect(answer == E_AVL_LESS || answer == E_AVL_GREATER, 1)) {
            /* Before the key: a candidate, and the answer if it has no right child (the descent
             * then ends at it). After the key: on to the left. */
            const bool before = answer == E_AVL_LESS;
            fallback = e_avl_select(before, node, fallback);
            node = e_avl_select(before, e_avl_right_child_or_null(node), node->left);
            continue;
        }
        /* Equal, or taken as equal: the predecessor is the last node of the left subtree. */
        if (node->left == nullptr) {
            return fallback;
        }
        return e_avl_rightmost(node->left);
    }
    return fallback;
}
