/* SPDX-License-Identifier: MIT */
/* The count of failed checks that each C program of these checks reports, and the check that
 * counts one without stopping, so that a run shows every failure. */
#ifndef POMEL_AVL_TESTS_ABI_C_CHECK_H
#define POMEL_AVL_TESTS_ABI_C_CHECK_H

#include <stdio.h>

static int failures;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            printf("FAILED: %s (line %d)\n", #cond, __LINE__);                                     \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

#endif
