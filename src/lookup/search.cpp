// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "lookup.h"

namespace engine = pomel_avl::internal;

// Forwards to the engine's search with the caller's function pointer as comparator and returns its
// result unchanged.
extern "C" E_AVL_API e_avl_node *e_avl_search(e_avl_node *root, const void *key,
                                              e_avl_compare_fn compare)
{
    return engine::e_avl_search(root, key, compare);
}
