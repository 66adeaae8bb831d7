#include "pomel_avl.h"

#include "mutate.h"

namespace
{

/* Takes d, which has at most one child, out of the link in slot. */
void e_avl_unlink_short(e_avl_node **slot, e_avl_node *parent, e_avl_node *d)
{
    if (e_avl_has_right_child(d)) {
        /* No left child, so no thread points at d. */
        *slot = d->right;
    } else if (d->left != nullptr) {
        /* The predecessor's thread points at d; it now leads to d's successor. */
        e_avl_rightmost(d->left)->right = d->right;
        *slot = d->left;
    } else if (parent != nullptr && e_avl_is_left_slot(slot, parent)) {
        *slot = nullptr;
    } else {
        /* A right leaf: the parent's right link becomes a thread to d's successor. At the top
         * d is the only node, its thread is NULL, and the slot empties. */
        *slot = d->right;
        if (parent != nullptr) {
            parent->right_thread = E_AVL_THREAD;
        }
    }
}

/* d has two children: its in-order predecessor p takes d's place, links, state and balance. */
void e_avl_replace_by_predecessor(e_avl_node **slot, e_avl_node *d, int *height_changed)
{
    e_avl_node *p = e_avl_unlink_predecessor(&d->left, d, d, height_changed);
    /* Read d's left only now: a repair on the spine may have rotated a new node into it. When p
     * was d's left child it keeps its own left subtree. */
    if (d->left != p) {
        p->left = d->left;
    }
    p->right = d->right;
    p->right_thread = d->right_thread;
    p->balance = d->balance;
    *slot = p;
    d->balance = 0;
    d->left = nullptr;
    d->right = nullptr;
    if (*height_changed != 0) {
        e_avl_rebalance_left_shrunk(slot, height_changed);
    }
}

/* Repairs the levels held in path[depth - 1] .. path[0], bottom-up, while the subtree below each
 * is one level lower: what the recursion did on its way back. path[i + 1] is a link of the node
 * in path[i], which no repair below level i has moved, so it tells the side that shrank. */
void e_avl_repair_path(e_avl_node **const *path, int depth, int *height_changed)
{
    for (int i = depth - 1; i >= 0 && *height_changed != 0; --i) {
        e_avl_node *n = *path[i];
        if (path[i + 1] == &n->left) {
            e_avl_rebalance_left_shrunk(path[i], height_changed);
        } else {
            e_avl_rebalance_right_shrunk(path[i], height_changed);
        }
    }
}

/* p, the rightmost node below node_to_delete's left link, leaves its place. As the deleted node's
 * left child it is taken over in place by the caller; deeper down it is its parent's right
 * child. */
void e_avl_take_out_predecessor(e_avl_node **slot, e_avl_node *parent, e_avl_node *p,
                                const e_avl_node *node_to_delete)
{
    if (p == node_to_delete->left) {
        return;
    }
    if (p->left != nullptr) {
        /* The last node of p's left subtree keeps its thread to p, still its successor. */
        *slot = p->left;
    } else {
        /* parent's right keeps pointing at p, which becomes parent's successor. */
        parent->right_thread = E_AVL_THREAD;
    }
}

/* Takes d out of the link in slot (parent owns it, NULL at the top) and clears its links. */
void e_avl_unlink_found(e_avl_node **slot, e_avl_node *parent, e_avl_node *d, int *height_changed)
{
    if (d->left != nullptr && e_avl_has_right_child(d)) {
        e_avl_replace_by_predecessor(slot, d, height_changed);
        return;
    }
    e_avl_unlink_short(slot, parent, d);
    *height_changed = 1;
    d->balance = 0;
    d->left = nullptr;
    d->right = nullptr;
}

} // namespace

/* Both descents below keep the slots they passed in path[] instead of in recursive frames, and
 * repair from it bottom-up once the node is unlinked; a descent deeper than the path (only in a
 * tree whose balance factors lie) goes on in a fresh call. */

e_avl_node *e_avl_unlink_predecessor(e_avl_node **slot, e_avl_node *parent,
                                     e_avl_node *node_to_delete, int *height_changed)
{
    e_avl_node **path[E_AVL_PATH_MAX + 1];
    int depth = 0;
    e_avl_node *p;
    for (;;) {
        p = *slot;
        if (!e_avl_has_right_child(p)) {
            e_avl_take_out_predecessor(slot, parent, p, node_to_delete);
            *height_changed = 1;
            break;
        }
        if (__builtin_expect(depth == E_AVL_PATH_MAX, 0)) {
            p = e_avl_unlink_predecessor(slot, parent, node_to_delete, height_changed);
            break;
        }
        path[depth++] = slot;
        parent = p;
        slot = &p->right;
    }
    path[depth] = slot;
    e_avl_repair_path(path, depth, height_changed);
    return p;
}

extern "C" E_AVL_API e_avl_node *e_avl_delete_recursive(void *reserved_ptr, int32_t reserved_int,
                                                        e_avl_node **slot, e_avl_node *parent,
                                                        const void *key, int *height_changed,
                                                        e_avl_compare_fn compare)
{
    e_avl_node **path[E_AVL_PATH_MAX + 1];
    int depth = 0;
    e_avl_node *d;
    for (;;) {
        e_avl_node *n = *slot;
        /* A right link that holds the parent's thread is an empty slot: threads are never
         * followed. */
        if (n == nullptr ||
            (parent != nullptr && parent->right_thread == E_AVL_THREAD && parent->right == n)) {
            *height_changed = 0;
            return nullptr;
        }
        if (__builtin_expect(depth == E_AVL_PATH_MAX, 0)) {
            d = e_avl_delete_recursive(reserved_ptr, reserved_int, slot, parent, key,
                                       height_changed, compare);
            if (d == nullptr) {
                return nullptr;
            }
            break;
        }
        e_avl_prefetch_children(n);
        const int answer = compare(key, n);
        E_AVL_ASSERT(answer == E_AVL_LESS || answer == E_AVL_EQUAL || answer == E_AVL_GREATER);
        if (answer == E_AVL_EQUAL) {
            d = n;
            e_avl_unlink_found(slot, parent, d, height_changed);
            break;
        }
        path[depth++] = slot;
        parent = n;
        slot = answer == E_AVL_LESS ? &n->left : &n->right;
    }
    path[depth] = slot;
    e_avl_repair_path(path, depth, height_changed);
    return d;
}

extern "C" E_AVL_API e_avl_node *e_avl_delete(void *reserved_ptr, int32_t reserved_int,
                                              e_avl_node **root_slot, const void *key,
                                              int *height_changed, e_avl_compare_fn compare)
{
    if (*root_slot == nullptr) {
        *height_changed = 0;
        return nullptr;
    }
    e_avl_node *d = e_avl_delete_recursive(reserved_ptr, reserved_int, root_slot, nullptr, key,
                                           height_changed, compare);
    if (d != nullptr) {
        d->left = nullptr;
        d->right = nullptr;
        d->right_thread = E_AVL_DETACHED;
    }
    return d;
}
