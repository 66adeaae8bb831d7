// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "mutate.h"

namespace engine = pomel_avl::internal;

// The root is passed by address so that the engine can replace it, for instance when the first
// node goes into an empty tree.
extern "C" E_AVL_API e_avl_node *e_avl_insert(void *reserved_ptr, int32_t reserved_int,
                                              e_avl_node **root_slot, e_avl_node *node,
                                              int *height_changed, e_avl_compare_fn compare)
{
    static_cast<void>(reserved_ptr);
    static_cast<void>(reserved_int);
    return engine::e_avl_insert(root_slot, node, height_changed, compare);
}
