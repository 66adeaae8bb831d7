#include "pomel_avl.h"

#include "traverse.h"

#include <stdio.h>

extern "C" E_AVL_API void e_show_avl_tree(e_avl_node *root, e_avl_compare_fn compare)
{
    if (root == nullptr) {
        return;
    }
    printf("\nNode     Left     Right    Balance");
    /* Each step is a keyed search from the root, not a thread step, so the lines come in the
     * comparator's order whatever the links say. */
    for (e_avl_node *node = e_avl_leftmost(root); node != nullptr;
         node = e_avl_get_next(root, node, compare)) {
        printf("\n%8p %8p %8p %d", static_cast<void *>(node), static_cast<void *>(node->left),
               static_cast<void *>(node->right), static_cast<int>(node->balance));
    }
}
