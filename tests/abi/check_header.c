/* SPDX-License-Identifier: MIT */
/* The checker header as a C99 caller uses it: on trees built through the shared library, a
 * valid tree passes with its count and height, each kind of damage is reported at its node, and
 * a NULL comparator checks the structure alone. Exits 0 when every check holds. */
#include "c_check.h"
#include "c_record.h"
#include "pomel_avl_check.h"

#include <stddef.h>
#include <stdio.h>

int main(void)
{
    struct record recs[7];
    e_avl_node *root = NULL;
    int hc = 0;
    int i;
    e_avl_check_result r;

    for (i = 0; i < 7; ++i) {
        recs[i].key = 10 * (i + 1);
        CHECK(e_avl_insert(NULL, 0, &root, &recs[i].node, &hc, compare_records) == &recs[i].node);
    }
    r = e_avl_check_tree(root, compare_records, 7);
    CHECK(r.code == E_AVL_CHECK_OK && r.node == NULL && r.count == 7 && r.height == 3);
    CHECK(r.message != NULL);
    CHECK(e_avl_check_tree(root, compare_records, 6).code == E_AVL_CHECK_COUNT);
    CHECK(e_avl_check_tree(NULL, compare_records, 0).code == E_AVL_CHECK_OK);

    /* A balance that lies. */
    recs[0].node.balance = 1;
    r = e_avl_check_tree(root, compare_records, E_AVL_CHECK_ANY_COUNT);
    CHECK(r.code == E_AVL_CHECK_BALANCE && r.node == &recs[0].node);
    recs[0].node.balance = 0;

    /* Keys out of order: the comparator sees it; the structure alone is still sound. */
    recs[0].key = 25;
    r = e_avl_check_tree(root, compare_records, E_AVL_CHECK_ANY_COUNT);
    CHECK(r.code == E_AVL_CHECK_ORDER);
    CHECK(e_avl_check_tree(root, NULL, 7).code == E_AVL_CHECK_OK);
    recs[0].key = 10;

    /* A thread that skips its successor (10's thread leads to 20). */
    recs[0].node.right = &recs[3].node;
    r = e_avl_check_tree(root, NULL, E_AVL_CHECK_ANY_COUNT);
    CHECK(r.code == E_AVL_CHECK_THREAD && r.node == &recs[0].node);
    recs[0].node.right = &recs[1].node;

    CHECK(e_avl_check_tree(root, compare_records, 7).code == E_AVL_CHECK_OK);
    if (failures == 0) {
        printf("checker: every check holds\n");
    }
    return failures == 0 ? 0 : 1;
}
