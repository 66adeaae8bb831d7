/* Helpers of the walks, the dump and the teardown. */
#ifndef POMEL_AVL_SRC_TRAVERSE_TRAVERSE_H
#define POMEL_AVL_SRC_TRAVERSE_TRAVERSE_H

#include "../lookup/lookup.h"

/* The step of a plain walk from a node whose visit has returned, reading its links only now: a
 * thread leads to the successor directly, anything else is taken as a child link. NULL ends the
 * walk. */
inline e_avl_node *e_avl_walk_step(const e_avl_node *node)
{
    e_avl_node *right = node->right;
    if (node->right_thread == E_AVL_THREAD || right == nullptr) {
        return right;
    }
    return e_avl_leftmost_fetching_right(right);
}

#endif
