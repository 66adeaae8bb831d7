#include "pomel_avl.h"

#include "lookup.h"

extern "C" E_AVL_API e_avl_node *e_avl_search(e_avl_node *root, const void *key,
                                              e_avl_compare_fn compare)
{
    e_avl_node *node = root;
    while (node != nullptr) {
        switch (compare(node, key)) {
        case E_AVL_LESS:
            /* A thread leads out of the subtree: the key would lie between this node and its
             * successor, so it is absent. */
            if (node->right_thread == E_AVL_THREAD) {
                return nullptr;
            }
            node = node->right;
            break;
        case E_AVL_GREATER:
            node = node->left;
            break;
        case E_AVL_EQUAL:
            return node;
        default:
            /* A read-only operation never aborts: an answer out of range means "not found". */
            return nullptr;
        }
    }
    return nullptr;
}
