// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "traverse.h"

// Exports whole-tree teardown by forwarding the root slot and release callback.
extern "C" E_AVL_API void e_avl_remove(e_avl_node **slot, e_avl_node_fn release)
{
    pomel_avl::internal::e_avl_remove(slot, release);
}
