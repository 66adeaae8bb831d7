/* Keeps a small catalogue of records in a tree: the header is embedded in each record, the
 * library never allocates, and the comparator maps headers back to records. */
#include "pomel_avl.h"

#include <stddef.h>
#include <stdio.h>

struct part {
    int number;
    const char *name;
    e_avl_node link; /* anywhere in the record: the comparator maps it back */
};

#define PART_OF(node)                                                                              \
    ((const struct part *)(const void *)((const char *)(node)-offsetof(struct part, link)))

static int compare_parts(const void *a, const void *b)
{
    const struct part *pa = PART_OF(a);
    const struct part *pb = PART_OF(b);
    return pa->number < pb->number ? E_AVL_LESS
                                   : (pa->number == pb->number ? E_AVL_EQUAL : E_AVL_GREATER);
}

/* A key is node-shaped: a record with only its key field filled in. */
static const struct part *find(e_avl_node *root, int number)
{
    struct part key = {number, NULL, {NULL, NULL, 0, 0}};
    e_avl_node *found = e_avl_search(root, &key.link, compare_parts);
    return found != NULL ? PART_OF(found) : NULL;
}

static void print_part(const char *label, const e_avl_node *node)
{
    if (node == NULL) {
        printf("%-22s none\n", label);
    } else {
        printf("%-22s %d %s\n", label, PART_OF(node)->number, PART_OF(node)->name);
    }
}

static void print_in_order(const char *label, e_avl_node *root)
{
    printf("%-22s", label);
    for (e_avl_node *n = e_avl_get_first(root); n != NULL; n = e_avl_get_next_threaded(n)) {
        printf(" %d", PART_OF(n)->number);
    }
    printf("\n");
}

int main(void)
{
    static struct part parts[] = {
        {40, "bearing", {0}}, {10, "bolt", {0}},   {70, "gasket", {0}}, {20, "nut", {0}},
        {60, "spring", {0}},  {30, "washer", {0}}, {50, "rivet", {0}},  {80, "shaft", {0}},
    };
    const size_t count = sizeof parts / sizeof parts[0];
    e_avl_node *root = NULL;
    int height_changed = 0;

    pomel_avl_trace_init();

    for (size_t i = 0; i < count; ++i) {
        e_avl_insert(NULL, 0, &root, &parts[i].link, &height_changed, compare_parts);
    }
    printf("inserted %zu parts\n", count);

    struct part duplicate = {20, "second nut", {0}};
    if (e_avl_insert(NULL, 0, &root, &duplicate.link, &height_changed, compare_parts) == NULL) {
        printf("refused a second part 20 (height_changed %d)\n", height_changed);
    }

    print_in_order("in order by threads:", root);
    print_part("first:", e_avl_get_first(root));
    print_part("last:", e_avl_get_last(root));

    const struct part *found = find(root, 60);
    printf("search 60:             %s\n", found != NULL ? found->name : "absent");
    found = find(root, 65);
    printf("search 65:             %s\n", found != NULL ? found->name : "absent");

    /* Neighbours of any key, present or not. */
    struct part key = {45, NULL, {0}};
    print_part("after 45:", e_avl_get_next(root, &key.link, compare_parts));
    print_part("before 45:", e_avl_get_prev(root, &key.link, compare_parts));

    printf("backwards by key:     ");
    for (e_avl_node *n = e_avl_get_last(root); n != NULL;
         n = e_avl_get_prev(root, n, compare_parts)) {
        printf(" %d", PART_OF(n)->number);
    }
    printf("\n");
    return 0;
}
