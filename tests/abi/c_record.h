/* SPDX-License-Identifier: MIT */
/* The record of the C programs of these checks: an int key, and the header deliberately not at
 * offset 0, with the comparator that orders records by key from either argument. */
#ifndef POMEL_AVL_TESTS_ABI_C_RECORD_H
#define POMEL_AVL_TESTS_ABI_C_RECORD_H

#include "pomel_avl.h"

#include <stddef.h>

struct record {
    int key;
    e_avl_node node; /* deliberately not at offset 0 */
};

#define RECORD_OF(n)                                                                               \
    ((const struct record *)(const void *)((const char *)(n)-offsetof(struct record, node)))

static int compare_records(const void *a, const void *b)
{
    const int ka = RECORD_OF((const e_avl_node *)a)->key;
    const int kb = RECORD_OF((const e_avl_node *)b)->key;
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

#endif
