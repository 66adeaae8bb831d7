/* SPDX-License-Identifier: MIT */
/* e_avl_from_three_way, compiled as C99 with -pedantic-errors: every strcmp-style answer maps to
 * the comparator answer of its sign. Prints each wrong row and exits non-zero if there is one. */
#include "pomel_avl.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    static const struct {
        int three_way;
        int expected;
    } rows[] = {
        {INT_MIN, E_AVL_LESS}, {-1000, E_AVL_LESS}, {-2, E_AVL_LESS},
        {-1, E_AVL_LESS},      {0, E_AVL_EQUAL},    {1, E_AVL_GREATER},
        {2, E_AVL_GREATER},    {77, E_AVL_GREATER}, {INT_MAX, E_AVL_GREATER},
    };
    int failures = 0;
    size_t i;
    for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const int got = e_avl_from_three_way(rows[i].three_way);
        if (got != rows[i].expected) {
            printf("e_avl_from_three_way(%d) = %d, expected %d\n", rows[i].three_way, got,
                   rows[i].expected);
            ++failures;
        }
    }
    /* The answers of the library's own string function, as a comparator would pass them on. */
    if (e_avl_from_three_way(strcmp("apple", "banana")) != E_AVL_LESS ||
        e_avl_from_three_way(strcmp("pear", "pear")) != E_AVL_EQUAL ||
        e_avl_from_three_way(strcmp("plum", "fig")) != E_AVL_GREATER) {
        printf("strcmp answers map wrongly\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
