/* SPDX-License-Identifier: MIT */
/* A C99 user of the installed library: builds a tree, checks it with the installed checker,
 * searches, deletes, walks, and registers with the trace facility it was linked with. */
#include "host_trace.h"

#include <pomel_avl.h>
#include <pomel_avl_check.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The header's version macros agree with the version of the package that installed it (the
 * CMake package's or pkg-config's, passed in by the build), and the one number is made of the
 * three parts. */
#ifdef CONSUMER_VERSION_MAJOR
#if POMEL_AVL_VERSION_MAJOR != CONSUMER_VERSION_MAJOR ||                                           \
    POMEL_AVL_VERSION_MINOR != CONSUMER_VERSION_MINOR ||                                           \
    POMEL_AVL_VERSION_PATCH != CONSUMER_VERSION_PATCH
#error "pomel_avl.h's version macros differ from the package's version"
#endif
#if POMEL_AVL_VERSION !=                                                                           \
    CONSUMER_VERSION_MAJOR * 10000 + CONSUMER_VERSION_MINOR * 100 + CONSUMER_VERSION_PATCH
#error "POMEL_AVL_VERSION is not MAJOR * 10000 + MINOR * 100 + PATCH"
#endif
#endif

struct rec {
    int key;
    e_avl_node link;
};

#define REC_OF(n) ((const struct rec *)(const void *)((const char *)(n)-offsetof(struct rec, link)))

static int by_key(const void *a, const void *b)
{
    const int ka = REC_OF(a)->key;
    const int kb = REC_OF(b)->key;
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

static int count_visit(e_avl_node *node, void *arg)
{
    (void)node;
    ++*(int *)arg;
    return 1;
}

static int fail(const char *what)
{
    fprintf(stderr, "consumer_c: %s\n", what);
    return 1;
}

int main(void)
{
    static struct rec recs[100];
    e_avl_node *root = NULL;
    int height_changed = 0;
    int visits = 0;
    int i;
    for (i = 0; i < 100; ++i) {
        recs[i].key = (i * 37) % 100;
        if (e_avl_insert(NULL, 0, &root, &recs[i].link, &height_changed, by_key) == NULL) {
            return fail("insert refused a fresh key");
        }
    }
    if (e_avl_check_tree(root, by_key, 100).code != E_AVL_CHECK_OK) {
        return fail("the tree does not pass the checker");
    }
    {
        struct rec key;
        key.key = 42;
        if (e_avl_search(root, &key.link, by_key) == NULL) {
            return fail("search missed 42");
        }
        if (e_avl_delete(NULL, 0, &root, &key.link, &height_changed, by_key) == NULL) {
            return fail("delete missed 42");
        }
    }
    if (e_avl_check_tree(root, by_key, 99).code != E_AVL_CHECK_OK) {
        return fail("the tree does not pass the checker after a deletion");
    }
    if (e_avl_walk(root, count_visit, &visits) != 1 || visits != 99) {
        return fail("the walk did not visit 99 nodes");
    }
#ifdef CONSUMER_HOST_TRACE
    if (pomel_avl_trace_init() != CONSUMER_HOST_STATUS || g_consumer_registered_name == NULL ||
        strcmp(g_consumer_registered_name, "pomel_avl") != 0 ||
        g_pomel_avl_trace_module_id != CONSUMER_HOST_MODULE_ID) {
        return fail("the registration did not reach the host's trace facility");
    }
    printf("consumer_c: ok (host trace facility)\n");
#else
    if (pomel_avl_trace_init() != 0 || g_pomel_avl_trace_module_id != 0) {
        return fail("the stand-in trace facility answered something else");
    }
    printf("consumer_c: ok (stand-in trace facility)\n");
#endif
    return 0;
}
