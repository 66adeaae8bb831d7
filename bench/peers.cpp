// SPDX-License-Identifier: MIT
/* The out-of-line parts of the peers: comparators that are called through a pointer, and the
 * BSD tree functions generated in the same unit as their comparator.
 *
 * The comparators live here, out of sight of every caller, so that each call goes through the
 * pointer. All share one body, three_way<F>; ours adds one for the library's 0/1/2 answers. */
#include "peers.h"

namespace bench
{

template <Form F> int avl_compare(const void *a, const void *b)
{
    return three_way<F>(avl_key(a), avl_key(b)) + 1;
}

template <Form F> gint gtree_compare(gconstpointer a, gconstpointer b)
{
    return three_way<F>(static_cast<const PlainRecord *>(a)->key,
                        static_cast<const PlainRecord *>(b)->key);
}

template <Form F> int tsearch_compare(const void *a, const void *b)
{
    return three_way<F>(static_cast<const PlainRecord *>(a)->key,
                        static_cast<const PlainRecord *>(b)->key);
}

template int avl_compare<Form::branchy>(const void *, const void *);
template int avl_compare<Form::branchless>(const void *, const void *);
template gint gtree_compare<Form::branchy>(gconstpointer, gconstpointer);
template gint gtree_compare<Form::branchless>(gconstpointer, gconstpointer);
template int tsearch_compare<Form::branchy>(const void *, const void *);
template int tsearch_compare<Form::branchless>(const void *, const void *);

namespace
{

/* Inlined into the generated tree functions. */
inline int bsd_compare(const BsdRecord *a, const BsdRecord *b)
{
    return three_way<Form::branchless>(a->key, b->key);
}

} // namespace

/* The generated code marks helpers __unused, which libbsd's <sys/cdefs.h> leaves undefined on
 * Linux. */
#ifndef __unused
#define __unused __attribute__((__unused__))
#endif
RB_GENERATE_STATIC(bsd_tree, BsdRecord, entry, bsd_compare)

BsdRecord *bsd_insert(bsd_tree *head, BsdRecord *r) { return RB_INSERT(bsd_tree, head, r); }

BsdRecord *bsd_find(bsd_tree *head, uint64_t key)
{
    BsdRecord probe;
    probe.key = key;
    return RB_FIND(bsd_tree, head, &probe);
}

BsdRecord *bsd_nfind(bsd_tree *head, uint64_t key)
{
    BsdRecord probe;
    probe.key = key;
    return RB_NFIND(bsd_tree, head, &probe);
}

BsdRecord *bsd_remove(bsd_tree *head, BsdRecord *r) { return RB_REMOVE(bsd_tree, head, r); }

BsdRecord *bsd_min(bsd_tree *head) { return RB_MIN(bsd_tree, head); }

BsdRecord *bsd_next(BsdRecord *r) { return RB_NEXT(bsd_tree, head, r); }

} // namespace bench
