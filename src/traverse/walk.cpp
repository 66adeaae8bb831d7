// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "traverse.h"

namespace engine = pomel_avl::internal;

// Exposes the engine's walks to C callers. The engine calls a visitor with the node alone, so a
// visitor that takes an argument is wrapped in a lambda that captures it.
extern "C" E_AVL_API int e_avl_walk(e_avl_node *root, e_avl_walk_fn visit, void *arg)
{
    return engine::e_avl_walk(root, [visit, arg](e_avl_node *node) { return visit(node, arg); });
}

extern "C" E_AVL_API int e_avl_walk0(e_avl_node *root, e_avl_walk0_fn visit)
{
    return engine::e_avl_walk(root, visit);
}

// root_slot must not be null, since plain mode dereferences it; compare is used only when both
// callbacks are given.
extern "C" E_AVL_API int e_avl_walk_extended(e_avl_node **root_slot, e_avl_walk_fn visit, void *arg,
                                             e_avl_node_fn hold, e_avl_node_fn release,
                                             e_avl_compare_fn compare)
{
    auto visit_with_arg = [visit, arg](e_avl_node *node) { return visit(node, arg); };
    if (hold == nullptr || release == nullptr) {
        /* Plain mode: the root slot is not read again and a detached node is not recognised. */
        return engine::e_avl_walk(*root_slot, visit_with_arg);
    }
    return engine::e_avl_walk_holding(root_slot, visit_with_arg, hold, release, compare);
}
