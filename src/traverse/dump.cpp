// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "traverse.h"

// Exports the tree dump by passing root and comparator to the engine.
extern "C" E_AVL_API void e_show_avl_tree(e_avl_node *root, e_avl_compare_fn compare)
{
    pomel_avl::internal::e_avl_show_tree(root, compare);
}
