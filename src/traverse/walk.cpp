#include "pomel_avl.h"

#include "traverse.h"

namespace
{

/* The plain walk from first, shared by the three walks: each node's links are read only once its
 * visit has returned, and a 0 from the visit ends the walk without reading the node again. */
template <typename Visit> int e_avl_walk_from(e_avl_node *first, Visit visit)
{
    for (e_avl_node *node = first; node != nullptr; node = e_avl_walk_step(node)) {
        if (visit(node) == 0) {
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" E_AVL_API int e_avl_walk(e_avl_node *root, e_avl_walk_fn visit, void *arg)
{
    if (root == nullptr) {
        return 1;
    }
    return e_avl_walk_from(e_avl_leftmost(root),
                           [visit, arg](e_avl_node *node) { return visit(node, arg); });
}

extern "C" E_AVL_API int e_avl_walk0(e_avl_node *root, e_avl_walk0_fn visit)
{
    if (root == nullptr) {
        return 1;
    }
    return e_avl_walk_from(e_avl_leftmost(root), visit);
}

namespace
{

/* Where a hold-mode walk goes after current's visit. A detached node was deleted by its own
 * visit: its links are gone, so the walk searches the current tree for the first node after it. */
e_avl_node *e_avl_hold_mode_next(e_avl_node **root_slot, e_avl_node *current,
                                 e_avl_compare_fn compare)
{
    if (current->right_thread == E_AVL_DETACHED) {
        return e_avl_get_next(*root_slot, current, compare);
    }
    return e_avl_walk_step(current);
}

/* Hand over hand: the successor is held before the current node is released, so a node is
 * always held while the walk stands on it or is about to read its links. */
int e_avl_walk_holding(e_avl_node **root_slot, e_avl_node *first, e_avl_walk_fn visit, void *arg,
                       e_avl_node_fn hold, e_avl_node_fn release, e_avl_compare_fn compare)
{
    e_avl_node *current = first;
    hold(current);
    if (visit(current, arg) == 0) {
        release(current);
        return 0;
    }
    for (;;) {
        e_avl_node *next = e_avl_hold_mode_next(root_slot, current, compare);
        if (next == nullptr) {
            release(current);
            return 1;
        }
        hold(next);
        release(current);
        current = next;
        if (visit(current, arg) == 0) {
            release(current);
            return 0;
        }
    }
}

} // namespace

extern "C" E_AVL_API int e_avl_walk_extended(e_avl_node **root_slot, e_avl_walk_fn visit, void *arg,
                                             e_avl_node_fn hold, e_avl_node_fn release,
                                             e_avl_compare_fn compare)
{
    e_avl_node *root = *root_slot;
    if (root == nullptr) {
        return 1;
    }
    if (hold == nullptr || release == nullptr) {
        /* Plain mode: the root slot is not read again and a detached node is not recognised. */
        return e_avl_walk_from(e_avl_leftmost(root),
                               [visit, arg](e_avl_node *node) { return visit(node, arg); });
    }
    return e_avl_walk_holding(root_slot, e_avl_leftmost(root), visit, arg, hold, release, compare);
}
