/* SPDX-License-Identifier: MIT */
/* The public header as a C99 caller sees it: every declaration used with its exact type, the
 * layout callers embed checked at run time, and the exports called through the shared library
 * (with the stand-in trace facility). Exits 0 when every check holds. */
#include "pomel_avl.h"

#include "c_check.h"
#include "c_record.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Builds one seven-record tree and takes it through lookups, walks, two deletions and a teardown,
   calling the library through typed pointers. The order matters: the walks expect seven nodes, and
   the teardown expects the five that the deletions leave. The callbacks record their calls in a
   caller's total or in file-level counters, which main compares with those numbers. A failed check
   is only counted, so the later steps still run and the exit status covers them all. */
static int sum_keys(e_avl_node *node, void *arg)
{
    *(int *)arg += RECORD_OF(node)->key;
    return 1;
}

/* File-level because an e_avl_walk0 visitor receives no argument through which it could reach a
   counter. */
static int visits0;
static int count_visit(e_avl_node *node)
{
    (void)node;
    ++visits0;
    return 1;
}

/* Shared by the extended walk and the teardown, so main clears released between the two. */
static int held, released;
static void hold(e_avl_node *node)
{
    (void)node;
    ++held;
}
static void release(e_avl_node *node)
{
    (void)node;
    ++released;
}

int main(void)
{
    /* Every export, through a pointer of the exact type a C caller would write. */
    int (*trace_init)(void) = pomel_avl_trace_init;
    e_avl_node *(*search)(e_avl_node *, const void *, e_avl_compare_fn) = e_avl_search;
    e_avl_node *(*first)(e_avl_node *) = e_avl_get_first;
    e_avl_node *(*last)(e_avl_node *) = e_avl_get_last;
    e_avl_node *(*next)(e_avl_node *, const void *, e_avl_compare_fn) = e_avl_get_next;
    e_avl_node *(*prev)(e_avl_node *, const void *, e_avl_compare_fn) = e_avl_get_prev;
    e_avl_node *(*next_threaded)(e_avl_node *) = e_avl_get_next_threaded;
    int (*is_leaf)(e_avl_node *) = e_avl_is_leaf;
    e_avl_node *(*insert)(void *, int32_t, e_avl_node **, e_avl_node *, int *, e_avl_compare_fn) =
        e_avl_insert;
    e_avl_node *(*delete_node)(void *, int32_t, e_avl_node **, const void *, int *,
                               e_avl_compare_fn) = e_avl_delete;
    e_avl_node *(*delete_recursive)(void *, int32_t, e_avl_node **, e_avl_node *, const void *,
                                    int *, e_avl_compare_fn) = e_avl_delete_recursive;
    int (*walk)(e_avl_node *, e_avl_walk_fn, void *) = e_avl_walk;
    int (*walk0)(e_avl_node *, e_avl_walk0_fn) = e_avl_walk0;
    int (*walk_extended)(e_avl_node **, e_avl_walk_fn, void *, e_avl_node_fn, e_avl_node_fn,
                         e_avl_compare_fn) = e_avl_walk_extended;
    void (*show)(e_avl_node *, e_avl_compare_fn) = e_show_avl_tree;
    void (*remove_all)(e_avl_node **, e_avl_node_fn) = e_avl_remove;
    uint16_t *module_id = &g_pomel_avl_trace_module_id;

    e_avl_compare_fn compare = compare_records;
    e_avl_walk_fn visit = sum_keys;
    e_avl_walk0_fn visit0 = count_visit;
    e_avl_node_fn hold_fn = hold, release_fn = release;

    struct record records[7];
    struct record key;
    e_avl_node probe;
    e_avl_node *root = NULL;
    e_avl_node *n;
    /* Passed to each insertion and deletion; no check here depends on the value it ends with. */
    int height_changed = -1;
    int i, sum = 0, steps = 0;

    /* Layout: left first (a node's address is its left link's), one-byte state and balance. */
    CHECK(offsetof(e_avl_node, left) == 0);
    CHECK(offsetof(e_avl_node, right) == sizeof(e_avl_node *));
    CHECK(offsetof(e_avl_node, right_thread) == 2 * sizeof(e_avl_node *));
    /* The balance must directly follow the state byte, with no padding between them. */
    CHECK(offsetof(e_avl_node, balance) == offsetof(e_avl_node, right_thread) + 1);
    CHECK(sizeof(((e_avl_node *)0)->right_thread) == 1);
    CHECK(sizeof(((e_avl_node *)0)->balance) == 1);
    /* Stored and read back through the field: an unsigned byte would give 255 here, and the
       comparison below would fail. */
    probe.balance = -1;
    CHECK(probe.balance < 0); /* signed */
    /* Two 8-byte pointers and two single bytes make 18, which pointer alignment rounds up to 24. */
    if (sizeof(void *) == 8) {
        CHECK(sizeof(e_avl_node) == 24);
    }
    CHECK(E_AVL_LESS == 0 && E_AVL_EQUAL == 1 && E_AVL_GREATER == 2);

    /* Read before registering, so this sees the id's initial value. */
    CHECK(*module_id == 0);
    CHECK(trace_init() == 0); /* the stand-in accepts every registration */

    for (i = 0; i < 7; ++i) {
        /* Multiplying by 3 modulo 7 gives seven distinct keys out of order, so the insertions have
           to rebalance. Later checks rely on the positions: records[0] holds 1, records[1] holds 4
           and records[2] holds 7. */
        records[i].key = (i * 3) % 7 + 1; /* 1, 4, 7, 3, 6, 2, 5 */
        CHECK(insert(NULL, 0, &root, &records[i].node, &height_changed, compare) ==
              &records[i].node);
    }
    /* i is the key expected next, starting at 1, so a skipped or repeated node shows as a
       mismatch. */
    for (n = first(root), i = 1; n != NULL; n = next_threaded(n), ++i) {
        CHECK(RECORD_OF(n)->key == i);
        ++steps;
    }
    /* Catches a chain that ends early: stopping after key 3 would pass the key checks but leave
       steps at 3. */
    CHECK(steps == 7);
    CHECK(RECORD_OF(last(root))->key == 7);
    /* Only the key of this record is set, because the comparator reads nothing else. Its node is
       never linked into the tree; it just gives the comparator an address to work back from. */
    key.key = 4;
    CHECK(search(root, &key.node, compare) == &records[1].node);
    CHECK(RECORD_OF(next(root, &key.node, compare))->key == 5);
    CHECK(RECORD_OF(prev(root, &key.node, compare))->key == 3);
    /* The insertions leave 4 at the root above 2 and 6, so the first node, 1, has no children. */
    CHECK(is_leaf(first(root)) == 1);
    /* The keys 1 to 7 add up to 28, and the walk returns 1 when each visit has returned 1. */
    CHECK(walk(root, visit, &sum) == 1 && sum == 28);
    CHECK(walk0(root, visit0) == 1 && visits0 == 7);
    /* The visitor adds to what is already there, so without this reset the next walk would end at
       56. */
    sum = 0;
    CHECK(walk_extended(&root, visit, &sum, hold_fn, release_fn, compare) == 1 && sum == 28);
    /* Each visited node is held once and released once, so the two counts match. */
    CHECK(held == 7 && released == 7);
    show(NULL, compare); /* prints nothing for an empty tree */

    key.key = 7;
    n = delete_node(NULL, 0, &root, &key.node, &height_changed, compare);
    /* Deletion returns the caller's own record, the one with key 7, and leaves 2 in its
       right_thread as the mark of a detached node. */
    CHECK(n == &records[2].node && n->right_thread == 2);
    key.key = 1;
    n = delete_recursive(NULL, 0, &root, NULL, &key.node, &height_changed, compare);
    CHECK(n == &records[0].node);
    CHECK(search(root, &key.node, compare) == NULL);

    /* The extended walk left 7 here; the teardown must be counted from zero. */
    released = 0;
    remove_all(&root, release_fn);
    /* Seven records less the two deleted leave five to release, and the caller's root is set to
       NULL. */
    CHECK(root == NULL && released == 5);

    printf("%s: %d failed\n", failures == 0 ? "C99 ABI checks passed" : "C99 ABI checks", failures);
    return failures == 0 ? 0 : 1;
}
