// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "lookup.h"

namespace engine = pomel_avl::internal;

// Each export here hands its arguments unchanged to the engine function of the same name; the
// engine:: qualifier keeps the call from resolving to the export itself and recursing.
extern "C" E_AVL_API e_avl_node *e_avl_get_first(e_avl_node *root)
{
    return engine::e_avl_get_first(root);
}

extern "C" E_AVL_API e_avl_node *e_avl_get_last(e_avl_node *root)
{
    return engine::e_avl_get_last(root);
}

// Needs neither root nor comparator, because the step starts from the node alone; e_avl_get_next
// takes a root, a key and a comparator instead.
extern "C" E_AVL_API e_avl_node *e_avl_get_next_threaded(e_avl_node *node)
{
    return engine::e_avl_get_next_threaded(node);
}

extern "C" E_AVL_API int e_avl_is_leaf(e_avl_node *node) { return engine::e_avl_is_leaf(node); }

extern "C" E_AVL_API e_avl_node *e_avl_get_next(e_avl_node *root, const void *key,
                                                e_avl_compare_fn compare)
{
    return engine::e_avl_get_next(root, key, compare);
}

extern "C" E_AVL_API e_avl_node *e_avl_get_prev(e_avl_node *root, const void *key,
                                                e_avl_compare_fn compare)
{
    return engine::e_avl_get_prev(root, key, compare);
}
