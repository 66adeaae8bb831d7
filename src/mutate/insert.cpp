#include "pomel_avl.h"

#include "mutate.h"

namespace
{

/* Links node as a leaf into the empty slot below parent. A left leaf's successor is its parent;
 * a right leaf takes over the parent's thread, and the parent's right link becomes a child. */
void e_avl_link_leaf(e_avl_node **slot, e_avl_node *parent, e_avl_node *node, int *height_changed)
{
    *height_changed = 1;
    node->left = nullptr;
    if (parent != nullptr && e_avl_is_left_slot(slot, parent)) {
        node->right = parent;
    } else {
        node->right = parent != nullptr ? parent->right : nullptr;
        if (parent != nullptr) {
            parent->right_thread = E_AVL_CHILD;
        }
    }
    node->right_thread = E_AVL_THREAD;
    node->balance = 0;
    *slot = node;
}

/* x's left subtree grew one level. */
void e_avl_grew_left(e_avl_node **slot, e_avl_node *x, int *height_changed)
{
    E_AVL_ASSERT(x->balance >= -1 && x->balance <= 1);
    const int8_t balance = x->balance;
    if (balance == 1) {
        x->balance = 0;
        *height_changed = 0;
        return;
    }
    if (balance == 0) {
        x->balance = -1;
        return;
    }
    e_avl_node *y = x->left;
    e_avl_node *top;
    if (y->balance == -1) {
        top = e_avl_rotate_left_left(x, y);
        x->balance = 0;
    } else {
        top = e_avl_rotate_left_right(x, y, y->right);
        e_avl_set_double_rotation_balances(y, x, top->balance);
    }
    *slot = top;
    top->balance = 0;
    *height_changed = 0;
}

/* x's right subtree grew one level: the mirror of e_avl_grew_left. */
void e_avl_grew_right(e_avl_node **slot, e_avl_node *x, int *height_changed)
{
    E_AVL_ASSERT(x->balance >= -1 && x->balance <= 1);
    const int8_t balance = x->balance;
    if (balance == -1) {
        x->balance = 0;
        *height_changed = 0;
        return;
    }
    if (balance == 0) {
        x->balance = 1;
        return;
    }
    e_avl_node *y = x->right;
    e_avl_node *top;
    if (y->balance == 1) {
        top = e_avl_rotate_right_right(x, y);
        x->balance = 0;
    } else {
        top = e_avl_rotate_right_left(x, y, y->left);
        e_avl_set_double_rotation_balances(x, y, top->balance);
    }
    *slot = top;
    top->balance = 0;
    *height_changed = 0;
}

} // namespace

/* The descent keeps the slots it passed in path[] instead of in recursive frames: the comparator
 * calls come first, all of them, then the leaf is linked and the levels are repaired bottom-up
 * while the subtree below them grew, exactly as the recursion would on its way back. Only the
 * levels above a rotation or a balance that absorbed the growth are never looked at again. */
e_avl_node *e_avl_insert_recursive(e_avl_node **slot, e_avl_node *parent, e_avl_node *node,
                                   int *height_changed, e_avl_compare_fn compare)
{
    e_avl_node **path[E_AVL_PATH_MAX + 1];
    int depth = 0;
    e_avl_node *result = node;
    for (;;) {
        e_avl_node *x = *slot;
        /* A right link that holds the parent's thread is an empty slot: threads are never
         * followed. */
        if (x == nullptr ||
            (parent != nullptr && parent->right_thread == E_AVL_THREAD && parent->right == x)) {
            e_avl_link_leaf(slot, parent, node, height_changed);
            break;
        }
        if (__builtin_expect(depth == E_AVL_PATH_MAX, 0)) {
            result = e_avl_insert_recursive(slot, parent, node, height_changed, compare);
            break;
        }
        path[depth++] = slot;
        e_avl_prefetch_children(x);
        const int answer = compare(node, x);
        E_AVL_ASSERT(answer == E_AVL_LESS || answer == E_AVL_EQUAL || answer == E_AVL_GREATER);
        if (__builtin_expect(answer == E_AVL_EQUAL, 0)) {
            *height_changed = 0;
            return nullptr;
        }
        parent = x;
        slot = answer == E_AVL_LESS ? &x->left : &x->right;
    }
    path[depth] = slot;

    /* path[i + 1] is a link of the node in path[i], which no repair below level i has moved. */
    for (int i = depth - 1; i >= 0 && *height_changed != 0; --i) {
        e_avl_node *x = *path[i];
        if (path[i + 1] == &x->left) {
            e_avl_grew_left(path[i], x, height_changed);
        } else {
            e_avl_grew_right(path[i], x, height_changed);
        }
    }
    return result;
}

extern "C" E_AVL_API e_avl_node *e_avl_insert(void *reserved_ptr, int32_t reserved_int,
                                              e_avl_node **root_slot, e_avl_node *node,
                                              int *height_changed, e_avl_compare_fn compare)
{
    static_cast<void>(reserved_ptr);
    static_cast<void>(reserved_int);
    if (root_slot == nullptr || node == nullptr) {
        return nullptr;
    }
    if (*root_slot == nullptr) {
        *height_changed = 1;
        *root_slot = node;
        node->left = nullptr;
        node->right = nullptr;
        node->right_thread = E_AVL_THREAD;
        node->balance = 0;
        return node;
    }
    return e_avl_insert_recursive(root_slot, nullptr, node, height_changed, compare);
}
