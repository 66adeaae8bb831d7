/* SPDX-License-Identifier: MIT */
/*
 * pomel_avl_check.h - a reporting invariant checker for trees of pomel_avl.h.
 *
 * Header-only: every function is static inline, so including this header adds nothing to the
 * library's exports and needs nothing from it. Compiles as C99 and as C++. It works in every build
 * type (it does not depend on NDEBUG), allocates nothing, follows no thread, writes nothing into
 * the tree and uses a fixed amount of stack (about E_AVL_CHECK_MAX_DEPTH * 24 bytes, 2.3 KiB by
 * default), whatever the tree looks like, cycles of child links included.
 *
 * Typical use, in a test or behind a debug switch after every mutation:
 *
 *     e_avl_check_result r = e_avl_check_tree(root, compare, E_AVL_CHECK_ANY_COUNT);
 *     if (r.code != E_AVL_CHECK_OK)
 *         fprintf(stderr, "tree broken at node %p: %s\n", (const void *)r.node, r.message);
 */
#ifndef POMEL_AVL_CHECK_H
#define POMEL_AVL_CHECK_H

#include "pomel_avl.h"

#include <stddef.h>
#include <stdint.h>

/*
 * Deepest tree the checker descends into. An AVL tree of height h holds at least F(h+2) - 1 nodes
 * (F the Fibonacci numbers), and a 64-bit address space holds fewer than 2^64 / 24 headers, so no
 * valid tree is higher than 85 levels: a deeper descent means a cycle of child links or a tree
 * that is not balanced, reported as E_AVL_CHECK_TOO_DEEP. A translation unit may define a
 * different limit before including this header; the stack used grows with it.
 */
#ifndef E_AVL_CHECK_MAX_DEPTH
#define E_AVL_CHECK_MAX_DEPTH 96
#endif

/* Pass as expected_count to leave the node count unchecked. */
#define E_AVL_CHECK_ANY_COUNT SIZE_MAX

/* What failed. Each code has a fixed message, e_avl_check_message(code). */
typedef enum e_avl_check_code {
    E_AVL_CHECK_OK = 0,            /* every invariant holds */
    E_AVL_CHECK_TOO_DEEP,          /* node: the child one level past E_AVL_CHECK_MAX_DEPTH */
    E_AVL_CHECK_BAD_STATE,         /* node: right_thread is neither 0 nor 1 (e.g. detached, 2) */
    E_AVL_CHECK_NULL_CHILD,        /* node: right_thread 0 (child link) but right is NULL */
    E_AVL_CHECK_ORDER,             /* node: compare(predecessor, node) is not E_AVL_LESS */
    E_AVL_CHECK_MIRROR,            /* node: compare(node, predecessor) is not E_AVL_GREATER */
    E_AVL_CHECK_THREAD,            /* node: its thread is not its in-order successor */
    E_AVL_CHECK_EARLY_NULL_THREAD, /* node: a NULL thread on a node that is not the last */
    E_AVL_CHECK_LAST_THREAD,       /* node: the last node's thread is not NULL */
    E_AVL_CHECK_BALANCE_RANGE,     /* node: balance outside -1..+1 */
    E_AVL_CHECK_BALANCE,           /* node: balance differs from height(right) - height(left) */
    E_AVL_CHECK_COUNT              /* node NULL: the tree holds another number of nodes */
} e_avl_check_code;

/*
 * The outcome of a check.
 *  code:    E_AVL_CHECK_OK, or the first failure met (see e_avl_check_tree for the order).
 *  node:    the failing node; NULL when the check passed or the count is wrong.
 *  message: a static, NUL-terminated description of code; never NULL, never to be freed.
 *  count:   nodes met in order before the check stopped; on success, the tree's node count.
 *  height:  on success, the tree's height (0 for an empty tree, 1 for one node); else 0.
 */
typedef struct e_avl_check_result {
    e_avl_check_code code;
    const e_avl_node *node;
    const char *message;
    size_t count;
    int height;
} e_avl_check_result;

/* The fixed message of a code; "unknown check code" for any other int. An e_avl_check_code
 * converts to the int; taking an int lets C++ callers pass any value too, where an enumeration
 * value outside the enumeration's range is undefined. */
static inline const char *e_avl_check_message(int code)
{
    switch (code) {
    case E_AVL_CHECK_OK:
        return "every invariant holds";
    case E_AVL_CHECK_TOO_DEEP:
        return "deeper than any AVL tree can be: a cycle of child links?";
    case E_AVL_CHECK_BAD_STATE:
        return "right_thread is neither 0 (child) nor 1 (thread): a detached node in a tree?";
    case E_AVL_CHECK_NULL_CHILD:
        return "right_thread 0 (child link) with a NULL right";
    case E_AVL_CHECK_ORDER:
        return "does not order after its in-order predecessor";
    case E_AVL_CHECK_MIRROR:
        return "the comparator does not answer the mirror image when its arguments are swapped";
    case E_AVL_CHECK_THREAD:
        return "thread is not the in-order successor";
    case E_AVL_CHECK_EARLY_NULL_THREAD:
        return "NULL thread before the last node";
    case E_AVL_CHECK_LAST_THREAD:
        return "the last node's thread is not NULL";
    case E_AVL_CHECK_BALANCE_RANGE:
        return "balance outside -1..+1";
    case E_AVL_CHECK_BALANCE:
        return "balance differs from height(right) - height(left)";
    case E_AVL_CHECK_COUNT:
        return "node count differs from the expected count";
    }
    return "unknown check code";
}

/* One level of the checker's own stack: a node, the heights of its finished subtrees, and how
 * far its visit has got (0 entered, 1 left subtree done, 2 right subtree done). */
struct e_avl_check_frame {
    const e_avl_node *node;
    int left_height;
    int right_height;
    int stage;
};

static inline e_avl_check_result e_avl_check_failure(e_avl_check_result r, e_avl_check_code code,
                                                     const e_avl_node *node)
{
    r.code = code;
    r.node = node;
    /* An enumeration whose values are all non-negative may be unsigned in C: the cast says the
     * conversion is meant. */
#ifdef __cplusplus
    r.message = e_avl_check_message(static_cast<int>(code));
#else
    r.message = e_avl_check_message((int)code);
#endif
    r.height = 0;
    return r;
}

/*
 * Checks every invariant of the tree under root and reports the first failure.
 *
 * root: the tree's root node (not the root slot); NULL is an empty tree, which passes with count
 *   0 and height 0. Any node may be given as the root of its subtree, but then its last node's
 *   thread leads out of the subtree and is reported as E_AVL_CHECK_LAST_THREAD.
 * compare: the tree's comparator, called with two tree nodes: compare(p, n) and compare(n, p)
 *   for each node n and its in-order predecessor p, 2 * (count - 1) calls in all. NULL skips the
 *   order checks (ORDER and MIRROR) and checks the structure alone.
 * expected_count: the number of nodes the tree should hold, or E_AVL_CHECK_ANY_COUNT. The check
 *   stops as soon as it has met more nodes than expected.
 *
 * The walk descends child links only, never a thread: in pre-order it checks each node's depth
 * and right-link state (BAD_STATE, NULL_CHILD, TOO_DEEP); in order, each node against its
 * predecessor (the predecessor's thread, THREAD or EARLY_NULL_THREAD, then ORDER, MIRROR); in
 * post-order, once both subtree heights are measured, its balance (BALANCE_RANGE, BALANCE); at
 * the end the last node's NULL thread and the count. The first failure it meets is returned.
 * Together these say that the in-order sequence strictly ascends, every balance is the measured
 * height difference within -1..+1, every thread is the in-order successor (hence an ancestor),
 * exactly one thread is NULL and it is the last node's, and no left link leads back up.
 *
 * Not checked: that root, and every link it follows, points to readable memory (a wild link
 * crashes the checker as it would crash the library), and the comparator itself beyond the
 * answers above. A node whose child links are shared by two parents is reported where the second
 * visit breaks the order or a thread.
 */
static inline e_avl_check_result e_avl_check_tree(const e_avl_node *root, e_avl_compare_fn compare,
                                                  size_t expected_count)
{
    struct e_avl_check_frame stack[E_AVL_CHECK_MAX_DEPTH];
    e_avl_check_result r;
    const e_avl_node *prev = NULL;
    int depth = 0;
    int finished_height = 0;

    r.code = E_AVL_CHECK_OK;
    r.node = NULL;
    r.message = e_avl_check_message(E_AVL_CHECK_OK);
    r.count = 0;
    r.height = 0;

    if (root != NULL) {
        stack[0].node = root;
        stack[0].left_height = 0;
        stack[0].right_height = 0;
        stack[0].stage = 0;
        depth = 1;
    }
    while (depth > 0) {
        struct e_avl_check_frame *f = &stack[depth - 1];
        const e_avl_node *n = f->node;
        const e_avl_node *child = NULL;

        if (f->stage == 0) {
            if (n->right_thread > 1) {
                return e_avl_check_failure(r, E_AVL_CHECK_BAD_STATE, n);
            }
            if (n->right_thread == 0 && n->right == NULL) {
                return e_avl_check_failure(r, E_AVL_CHECK_NULL_CHILD, n);
            }
            f->stage = 1;
            child = n->left;
        } else if (f->stage == 1) {
            if (prev != NULL) {
                if (prev->right_thread == 1 && prev->right != n) {
                    return e_avl_check_failure(
                        r, prev->right == NULL ? E_AVL_CHECK_EARLY_NULL_THREAD : E_AVL_CHECK_THREAD,
                        prev);
                }
                if (compare != NULL && compare(prev, n) != E_AVL_LESS) {
                    return e_avl_check_failure(r, E_AVL_CHECK_ORDER, n);
                }
                if (compare != NULL && compare(n, prev) != E_AVL_GREATER) {
                    return e_avl_check_failure(r, E_AVL_CHECK_MIRROR, n);
                }
            }
            prev = n;
            ++r.count;
            if (expected_count != E_AVL_CHECK_ANY_COUNT && r.count > expected_count) {
                return e_avl_check_failure(r, E_AVL_CHECK_COUNT, NULL);
            }
            f->stage = 2;
            child = n->right_thread == 0 ? n->right : NULL;
        } else {
            const int hl = f->left_height;
            const int hr = f->right_height;
            if (n->balance < -1 || n->balance > 1) {
                return e_avl_check_failure(r, E_AVL_CHECK_BALANCE_RANGE, n);
            }
            if (n->balance != hr - hl) {
                return e_avl_check_failure(r, E_AVL_CHECK_BALANCE, n);
            }
            finished_height = 1 + (hl > hr ? hl : hr);
            --depth;
            if (depth > 0) {
                /* The parent's stage says which of its subtrees just finished. */
                struct e_avl_check_frame *parent = &stack[depth - 1];
                if (parent->stage == 1) {
                    parent->left_height = finished_height;
                } else {
                    parent->right_height = finished_height;
                }
            }
            continue;
        }
        if (child != NULL) {
            if (depth == E_AVL_CHECK_MAX_DEPTH) {
                return e_avl_check_failure(r, E_AVL_CHECK_TOO_DEEP, child);
            }
            stack[depth].node = child;
            stack[depth].left_height = 0;
            stack[depth].right_height = 0;
            stack[depth].stage = 0;
            ++depth;
        }
    }
    /* The last node in order has no right child, so its link is a thread, and it must be NULL. */
    if (prev != NULL && prev->right != NULL) {
        return e_avl_check_failure(r, E_AVL_CHECK_LAST_THREAD, prev);
    }
    if (expected_count != E_AVL_CHECK_ANY_COUNT && r.count != expected_count) {
        return e_avl_check_failure(r, E_AVL_CHECK_COUNT, NULL);
    }
    r.height = finished_height;
    return r;
}

#endif /* POMEL_AVL_CHECK_H */
