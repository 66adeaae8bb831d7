// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "mutate.h"

namespace engine = pomel_avl::internal;

/* The two leading arguments are never read; the worker keeps no frames to hand them down to. */
extern "C" E_AVL_API e_avl_node *e_avl_delete_recursive(void *reserved_ptr, int32_t reserved_int,
                                                        e_avl_node **slot, e_avl_node *parent,
                                                        const void *key, int *height_changed,
                                                        e_avl_compare_fn compare)
{
    // The casts only mark the parameters as deliberately unused, which keeps unused-parameter
    // warnings quiet; the signature still has to carry them for callers.
    static_cast<void>(reserved_ptr);
    static_cast<void>(reserved_int);
    return engine::e_avl_delete_recursive(slot, parent, key, height_changed, compare);
}

// Takes the address of the root pointer because a deletion can put another node at the root, as
// the rebalancing rotations do through their slot. Unlike e_avl_delete_recursive it takes no
// parent, since the root has none.
extern "C" E_AVL_API e_avl_node *e_avl_delete(void *reserved_ptr, int32_t reserved_int,
                                              e_avl_node **root_slot, const void *key,
                                              int *height_changed, e_avl_compare_fn compare)
{
    static_cast<void>(reserved_ptr);
    static_cast<void>(reserved_int);
    return engine::e_avl_delete(root_slot, key, height_changed, compare);
}
