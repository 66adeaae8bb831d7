/* SPDX-License-Identifier: MIT */
/* Keeps a small catalogue of parts in a tree: the header is embedded in each record, the library
 * never allocates, and the comparator maps headers back to records. */
#include "pomel_avl.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct part {
    int number;
    char name[24];
    int pins;        /* > 0 while a walk holds the record */
    int removed;     /* taken out of the tree; free once unpinned */
    e_avl_node link; /* anywhere in the record: the comparator maps it back */
};

static struct part *part_of(e_avl_node *node)
{
    return (struct part *)(void *)((char *)node - offsetof(struct part, link));
}

static const struct part *cpart_of(const void *node)
{
    return (const struct part *)(const void *)((const char *)node - offsetof(struct part, link));
}

static int compare_parts(const void *a, const void *b)
{
    const int na = cpart_of(a)->number;
    const int nb = cpart_of(b)->number;
    return na < nb ? E_AVL_LESS : (na == nb ? E_AVL_EQUAL : E_AVL_GREATER);
}

static struct part *new_part(int number, const char *name)
{
    struct part *p = calloc(1, sizeof *p);
    if (p == NULL) {
        perror("calloc");
        exit(1);
    }
    p->number = number;
    snprintf(p->name, sizeof p->name, "%s", name);
    return p;
}

/* A key is node-shaped: a record with only its key field filled in. */
static struct part key_for(int number)
{
    struct part key;
    memset(&key, 0, sizeof key);
    key.number = number;
    return key;
}

static void print_part(const char *label, e_avl_node *node)
{
    if (node == NULL) {
        printf("%-24s none\n", label);
    } else {
        printf("%-24s %d %s\n", label, part_of(node)->number, part_of(node)->name);
    }
}

static void print_in_order(const char *label, e_avl_node *root)
{
    printf("%-24s", label);
    for (e_avl_node *n = e_avl_get_first(root); n != NULL; n = e_avl_get_next_threaded(n)) {
        printf(" %d", part_of(n)->number);
    }
    printf("\n");
}

static int print_until_60(e_avl_node *node, void *arg)
{
    (void)arg;
    printf(" %d", part_of(node)->number);
    return part_of(node)->number < 60; /* 0 stops the walk */
}

/* The deleting walk pins each record while the walk holds it. The visit deletes every part whose
 * number is a multiple of 20 from the tree being walked and marks it; release frees a marked
 * record once the walk has let go of it, which is the first moment nothing reads it any more. */
static int g_removed;

static void hold_part(e_avl_node *node) { part_of(node)->pins++; }

static void release_part(e_avl_node *node)
{
    struct part *p = part_of(node);
    if (--p->pins == 0 && p->removed) {
        free(p);
    }
}

static int drop_multiples_of_20(e_avl_node *node, void *root_slot)
{
    struct part *p = part_of(node);
    if (p->number % 20 == 0) {
        int height_changed;
        e_avl_delete(NULL, 0, root_slot, node, &height_changed, compare_parts);
        p->removed = 1;
        ++g_removed;
    }
    return 1;
}

static void free_part(e_avl_node *node) { free(part_of(node)); }

int main(void)
{
    static const struct {
        int number;
        const char *name;
    } catalogue[] = {{40, "bearing"}, {10, "bolt"},   {70, "gasket"}, {20, "nut"},
                     {60, "spring"},  {30, "washer"}, {50, "rivet"},  {80, "shaft"}};
    const size_t count = sizeof catalogue / sizeof catalogue[0];
    e_avl_node *root = NULL;
    int height_changed = 0;

    pomel_avl_trace_init();

    for (size_t i = 0; i < count; ++i) {
        struct part *p = new_part(catalogue[i].number, catalogue[i].name);
        e_avl_insert(NULL, 0, &root, &p->link, &height_changed, compare_parts);
    }
    printf("inserted %zu parts\n", count);

    struct part duplicate = key_for(20);
    if (e_avl_insert(NULL, 0, &root, &duplicate.link, &height_changed, compare_parts) == NULL) {
        printf("refused a second part 20 (height_changed %d)\n", height_changed);
    }

    print_in_order("in order by threads:", root);
    print_part("first:", e_avl_get_first(root));
    print_part("last:", e_avl_get_last(root));

    struct part key = key_for(60);
    print_part("search 60:", e_avl_search(root, &key.link, compare_parts));
    key = key_for(65);
    print_part("search 65:", e_avl_search(root, &key.link, compare_parts));

    /* Neighbours of any key, present or not. */
    key = key_for(45);
    print_part("after 45:", e_avl_get_next(root, &key.link, compare_parts));
    print_part("before 45:", e_avl_get_prev(root, &key.link, compare_parts));

    printf("%-24s", "backwards by key:");
    for (e_avl_node *n = e_avl_get_last(root); n != NULL;
         n = e_avl_get_prev(root, n, compare_parts)) {
        printf(" %d", part_of(n)->number);
    }
    printf("\n");

    /* Delete by key: the record comes back detached, ready to be freed or inserted again. */
    key = key_for(30);
    e_avl_node *washer = e_avl_delete(NULL, 0, &root, &key.link, &height_changed, compare_parts);
    print_part("deleted 30:", washer);
    printf("%-24s left %s, right %s, right_thread %d, balance %d; height_changed %d\n",
           "  detached header:", washer->left == NULL ? "NULL" : "set",
           washer->right == NULL ? "NULL" : "set", washer->right_thread, washer->balance,
           height_changed);
    key = key_for(70);
    e_avl_node *gasket = e_avl_delete(NULL, 0, &root, &key.link, &height_changed, compare_parts);
    print_part("deleted 70:", gasket);
    key = key_for(35);
    print_part("deleted 35 (absent):",
               e_avl_delete(NULL, 0, &root, &key.link, &height_changed, compare_parts));
    print_in_order("after deleting:", root);
    free(part_of(gasket));
    e_avl_insert(NULL, 0, &root, washer, &height_changed, compare_parts);
    print_in_order("30 inserted again:", root);

    printf("%-24s", "walk, stop after 60:");
    int done = e_avl_walk(root, print_until_60, NULL);
    printf("  (walk returned %d)\n", done);

    /* Deleting from inside a walk: with hold and release the walk notices that its node was
     * detached and goes on at the next node of the tree as it stands. */
    done = e_avl_walk_extended(&root, drop_multiples_of_20, &root, hold_part, release_part,
                               compare_parts);
    printf("deleting walk removed %d parts (walk returned %d)\n", g_removed, done);
    print_in_order("after the deleting walk:", root);

    printf("dump:");
    e_show_avl_tree(root, compare_parts);
    printf("\n");
    fflush(stdout);

    /* Teardown hands every record to the release callback, children first, so it may free them. */
    e_avl_remove(&root, free_part);
    printf("torn down: the root slot is %s\n", root == NULL ? "empty" : "NOT empty");
    return 0;
}
