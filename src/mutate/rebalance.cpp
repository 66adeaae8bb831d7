/* Repairs after deletion. Unlike insertion, a rotation here may leave the subtree one level lower,
 * so the caller goes on repairing the next level up while height_changed stays 1. */
#include "pomel_avl.h"

#include "mutate.h"

/* n's left subtree became one level lower. Only n's balance is checked against -1..+1; the
 * child's balance chooses the rotation by its sign alone. */
void e_avl_rebalance_left_shrunk(e_avl_node **slot, int *height_changed)
{
    e_avl_node *n = *slot;
    E_AVL_ASSERT(n->balance >= -1 && n->balance <= 1);
    if (n->balance == -1) {
        n->balance = 0; /* both sides level now, one lower than the left was */
        return;
    }
    if (n->balance == 0) {
        n->balance = 1; /* the right side still holds the height */
        *height_changed = 0;
        return;
    }

    e_avl_node *r = n->right;
    if (r->balance < 0) {
        e_avl_node *rl = e_avl_rotate_right_left(n, r, r->left);
        e_avl_set_double_rotation_balances(n, r, rl->balance);
        *slot = rl;
        rl->balance = 0;
        return;
    }
    e_avl_rotate_right_right(n, r);
    if (r->balance == 0) {
        /* r's left subtree, as high as its right one, keeps n at its old height below r. */
        r->balance = -1;
        *height_changed = 0;
    } else {
        n->balance = 0;
        r->balance = 0;
    }
    *slot = r;
}

/* n's right subtree became one level lower: the mirror of e_avl_rebalance_left_shrunk. */
void e_avl_rebalance_right_shrunk(e_avl_node **slot, int *height_changed)
{
    e_avl_node *n = *slot;
    E_AVL_ASSERT(n->balance >= -1 && n->balance <= 1);
    if (n->balance == 1) {
        n->balance = 0;
        return;
    }
    if (n->balance == 0) {
        n->balance = -1;
        *height_changed = 0;
        return;
    }

    e_avl_node *l = n->left;
    if (l->balance > 0) {
        e_avl_node *lr = e_avl_rotate_left_right(n, l, l->right);
        e_avl_set_double_rotation_balances(l, n, lr->balance);
        *slot = lr;
        lr->balance = 0;
        return;
    }
    e_avl_rotate_left_left(n, l);
    if (l->balance == 0) {
        l->balance = 1;
        *height_changed = 0;
    } else {
        n->balance = 0;
        l->balance = 0;
    }
    *slot = l;
}
