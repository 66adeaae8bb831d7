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

} // namespace

e_avl_node *e_avl_unlink_predecessor(e_avl_node **slot, e_avl_node *parent,
                                     e_avl_node *node_to_delete, int *height_changed)
{
    e_avl_node *n = *slot;
    if (e_avl_has_right_child(n)) {
        e_avl_node *p = e_avl_unlink_predecessor(&n->right, n, node_to_delete, height_changed);
        if (*height_changed != 0) {
            e_avl_rebalance_right_shrunk(slot, height_changed);
        }
        return p;
    }
    /* n is the predecessor. As the deleted node's left child it is taken over in place by the
     * caller; deeper down it is its parent's right child. */
    if (n != node_to_delete->left) {
        if (n->left != nullptr) {
            /* The last node of n's left subtree keeps its thread to n, still its successor. */
            *slot = n->left;
        } else {
            /* parent's right keeps pointing at n, which becomes parent's successor. */
            parent->right_thread = E_AVL_THREAD;
        }
    }
    *height_changed = 1;
    return n;
}

extern "C" E_AVL_API e_avl_node *e_avl_delete_recursive(void *reserved_ptr, int32_t reserved_int,
                                                        e_avl_node **slot, e_avl_node *parent,
                                                        const void *key, int *height_changed,
                                                        e_avl_compare_fn compare)
{
    e_avl_node *n = *slot;
    /* A right link that holds the parent's thread is an empty slot: threads are never followed. */
    if (n == nullptr ||
        (parent != nullptr && parent->right_thread == E_AVL_THREAD && parent->right == n)) {
        *height_changed = 0;
        return nullptr;
    }

    const int answer = compare(key, n);
    E_AVL_ASSERT(answer == E_AVL_LESS || answer == E_AVL_EQUAL || answer == E_AVL_GREATER);
    if (answer == E_AVL_LESS) {
        e_avl_node *d = e_avl_delete_recursive(reserved_ptr, reserved_int, &n->left, n, key,
                                               height_changed, compare);
        if (*height_changed != 0) {
            e_avl_rebalance_left_shrunk(slot, height_changed);
        }
        return d;
    }
    if (answer == E_AVL_GREATER) {
        e_avl_node *d = e_avl_delete_recursive(reserved_ptr, reserved_int, &n->right, n, key,
                                               height_changed, compare);
        if (*height_changed != 0) {
            e_avl_rebalance_right_shrunk(slot, height_changed);
        }
        return d;
    }

    if (n->left != nullptr && e_avl_has_right_child(n)) {
        e_avl_replace_by_predecessor(slot, n, height_changed);
        return n;
    }
    e_avl_unlink_short(slot, parent, n);
    *height_changed = 1;
    n->balance = 0;
    n->left = nullptr;
    n->right = nullptr;
    return n;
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
