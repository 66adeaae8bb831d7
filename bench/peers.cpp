/* The out-of-line parts of the peers: comparators that are called through a pointer, and the
 * BSD tree functions generated in the same unit as their comparator. */
#include "peers.h"

namespace bench
{

int avl_compare(const void *a, const void *b) { return avl_compare_inline(a, b); }

gint GTreePeer::compare(gconstpointer a, gconstpointer b)
{
    const uint64_t ka = static_cast<const PlainRecord *>(a)->key;
    const uint64_t kb = static_cast<const PlainRecord *>(b)->key;
    return static_cast<gint>(ka > kb) - static_cast<gint>(ka < kb);
}

int TSearch::compare(const void *a, const void *b)
{
    const uint64_t ka = static_cast<const PlainRecord *>(a)->key;
    const uint64_t kb = static_cast<const PlainRecord *>(b)->key;
    return static_cast<int>(ka > kb) - static_cast<int>(ka < kb);
}

namespace
{

inline int bsd_compare(const BsdRecord *a, const BsdRecord *b)
{
    return static_cast<int>(a->key > b->key) - static_cast<int>(a->key < b->key);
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
