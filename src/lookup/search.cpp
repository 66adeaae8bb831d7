#include "pomel_avl.h"

#include "lookup.h"

/* The next node is chosen without a branch (e_avl_select); only the rare ends of the descent (a
 * match, an answer out of range) are branches. */
extern "C" E_AVL_API e_avl_node *e_avl_search(e_avl_node *root, const void *key,
                                              e_avl_compare_fn compare)
{
    e_avl_node *node = root;
    while (node != nullptr) {
        e_avl_prefetch_children(node);
        const int answer = compare(node, key);
        if (__builtin_expect(answer == E_AVL_EQUAL, 0)) {
            return node;
        }
        if (__builtin_expect(answer != E_AVL_LESS && answer != E_AVL_GREATER, 0)) {
            /* A read-only operation never aborts: an answer out of range means "not found". */
            return nullptr;
        }
        /* A thread leads out of the subtree: a key after a node without a right child would lie
         * between that node and its successor, so it is absent. A detached node's right is
         * NULL either way. */
        e_avl_node *right =
            e_avl_select<e_avl_node>(node->right_thread == E_AVL_THREAD, nullptr, node->right);
        node = e_avl_select(answer == E_AVL_LESS, right, node->left);
    }
    return nullptr;
}
