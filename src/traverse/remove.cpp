#include "pomel_avl.h"

#include "traverse.h"

/* Post-order, so that release may free each record: a node is read for the last time before it
 * is handed over, and the one write after that goes into the slot, which lies in the parent (not
 * yet released) or is the caller's root slot. The recursion is as deep as the tree is high. */
extern "C" E_AVL_API void e_avl_remove(e_avl_node **slot, e_avl_node_fn release)
{
    e_avl_node *node = *slot;
    if (node == nullptr) {
        return;
    }
    if (node->left != nullptr) {
        e_avl_remove(&node->left, release);
        node = *slot;
    }
    /* Only a child link is followed; a thread (or any other state) leads out of the subtree. */
    if (node->right != nullptr && node->right_thread == E_AVL_CHILD) {
        e_avl_remove(&node->right, release);
        node = *slot;
    }
    release(node);
    *slot = nullptr;
}
