/* SPDX-License-Identifier: MIT */
/*
 * pomel_avl.h - intrusive, threaded AVL trees with a C ABI.
 *
 * The caller embeds an e_avl_node in each of its records and owns every byte of memory: the
 * library links, unlinks, rebalances, searches, steps through and walks those headers and never
 * allocates, copies or frees anything. The order of a tree is defined wholly by the comparator
 * that the caller passes to every keyed operation.
 *
 * A node without a right child does not keep an empty right link: the link is a thread to the
 * node's in-order successor, so iteration needs neither a stack nor parent links.
 *
 * Threads: the library keeps no state and takes no locks. Separate trees may be used from separate
 * threads at once; on one tree the caller serialises every operation against mutations of it.
 */
#ifndef POMEL_AVL_H
#define POMEL_AVL_H

#include <stddef.h>
#include <stdint.h>

/* The version of this header and of the library built from it, for tests at compile time:
 * POMEL_AVL_VERSION is MAJOR * 10000 + MINOR * 100 + PATCH (10203 for 1.2.3). The build reads the
 * project's version from these three lines. */
#define POMEL_AVL_VERSION_MAJOR 1
#define POMEL_AVL_VERSION_MINOR 0
#define POMEL_AVL_VERSION_PATCH 0
#define POMEL_AVL_VERSION                                                                          \
    (POMEL_AVL_VERSION_MAJOR * 10000 + POMEL_AVL_VERSION_MINOR * 100 + POMEL_AVL_VERSION_PATCH)

#if defined(__GNUC__) || defined(__clang__)
#define E_AVL_API __attribute__((visibility("default")))
#else
#define E_AVL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The node header, embedded anywhere in a caller's record. The library reads and writes these
 * four fields and nothing else of the record; callbacks and results hand back a pointer to the
 * header, which the caller maps back to its record (offsetof / container_of).
 *
 * Invariants of every node linked into a tree, between two calls:
 *  - Order: every node of N's left subtree orders before N, every node of its right subtree after
 *    N; no two nodes of a tree compare E_AVL_EQUAL, so the in-order sequence is strictly rising.
 *  - Balance: balance = height(right subtree) - height(left subtree), always -1, 0 or +1.
 *  - Right links: a node with a right child has right_thread 0 and right pointing at the child.
 *    A node without one has right_thread 1 and right pointing at its in-order successor in the
 *    whole tree, which is always an ancestor (the nearest one whose left subtree holds the node).
 *    Exactly one thread is NULL: the last node's.
 *  - Left links: left is the left child or NULL, never a thread. The first node is reached from
 *    the root by following left links; predecessors are found only by a keyed descent.
 *  - No parent links: the root is known only through the caller's root slot.
 *
 * Detached state: a node taken out by e_avl_delete reads left NULL, right NULL, right_thread 2,
 * balance 0. It belongs to no tree and may be freed, kept or inserted again. Passed as a root to
 * the read-only operations it behaves as a tree of one node.
 *
 * A header needs no initialisation before insertion: insertion writes all four fields. A root
 * slot (an e_avl_node * of the caller's) holds NULL for an empty tree.
 */
typedef struct e_avl_node {
    struct e_avl_node *left;  /* left child or NULL */
    struct e_avl_node *right; /* right child, thread to the successor, or NULL */
    uint8_t right_thread;     /* 0 child link, 1 thread, 2 detached */
    int8_t balance;           /* height(right) - height(left): -1, 0 or +1 */
} e_avl_node;

/* Comparator answers: how the first argument orders against the second. */
enum { E_AVL_LESS = 0, E_AVL_EQUAL = 1, E_AVL_GREATER = 2 };

/*
 * The comparator answer for a three-way int of the strcmp/memcmp kind (< 0, 0, > 0): E_AVL_LESS,
 * E_AVL_EQUAL or E_AVL_GREATER, without a branch. Such an answer must not be returned as it
 * stands: 1 means E_AVL_EQUAL here, so a strcmp-style "greater" would be taken for a match and -1
 * for a broken invariant. Static inline, so it adds nothing to the library's exports.
 *     return e_avl_from_three_way(strcmp(name_a, name_b));
 */
static inline int e_avl_from_three_way(int three_way)
{
    return (three_way > 0) - (three_way < 0) + 1;
}

/*
 * Three-way comparison of a against b, answering E_AVL_LESS, E_AVL_EQUAL or E_AVL_GREATER.
 *
 * Keys are node-shaped: a comparator must read a key from either position and answer the mirror
 * image when its arguments are swapped. It must order the records of a tree totally and must not
 * change the tree. The library never reads through a key pointer; it only hands it to the
 * comparator. Who passes what, and what each answer does ("left"/"right": the descent goes on
 * into that subtree of the tree node; one call per node on the path, none for an empty tree):
 *
 *   operation             a          b          LESS       EQUAL      GREATER    other
 *   e_avl_search          tree node  key        right      found      left       not found
 *   e_avl_get_next        tree node  key        right      see below  left (1)   as EQUAL
 *   e_avl_get_prev        tree node  key        right (1)  see below  left       as EQUAL
 *   e_avl_insert          new node   tree node  left       refused    right      abort
 *   e_avl_delete and      key        tree node  left       unlink it  right      abort
 *   e_avl_delete_recursive
 *
 *   (1) the tree node becomes the answer if the descent finds nothing nearer. On EQUAL the
 *   neighbour is the first node of the right subtree (get_next) or the last of the left subtree
 *   (get_prev), else the answer noted so far.
 *
 * e_show_avl_tree and the hold-mode walk of e_avl_walk_extended pass tree nodes as keys. Nothing
 * checks that the comparator is consistent: one that is no order but answers within 0..2 can
 * break a tree's order and nothing else. pomel_avl(3) says what each operation then does, and
 * which loops step by such answers.
 */
typedef int (*e_avl_compare_fn)(const void *a, const void *b);

/* Visit callback of e_avl_walk and e_avl_walk_extended: 0 stops the walk, anything else goes on.
 * node is the node being visited, arg the walk's arg, unchanged. The walk reads the node's links
 * only after the visit returns, so the visit may insert and delete nodes; the node itself must
 * stay readable until then (in hold mode, until its release). */
typedef int (*e_avl_walk_fn)(e_avl_node *node, void *arg);

/* Visit callback of e_avl_walk0: 0 stops the walk, anything else goes on. */
typedef int (*e_avl_walk0_fn)(e_avl_node *node);

/* One-node callback: hold and release of e_avl_walk_extended, release of e_avl_remove. It gets
 * no argument of the caller's, so any context it needs lives in the record or in the caller's
 * own (e.g. thread-local) state. */
typedef void (*e_avl_node_fn)(e_avl_node *node);

/* ---- Registration ------------------------------------------------------------------------- */

/*
 * The library's trace module id. Its address is handed to the host's trace facility at
 * registration; the library itself never reads or writes it. Zero at load.
 */
extern E_AVL_API uint16_t g_pomel_avl_trace_module_id;

/*
 * Registers the library with the host's trace facility under the name "pomel_avl": calls
 * kestil_module_init_fn("pomel_avl", &g_pomel_avl_trace_module_id, &<private 32-bit word>) once
 * per call and returns its result unchanged. Nothing inside the library calls this, loading the
 * library does not, and no tree operation depends on it. The hook's signature is in
 * pomel_avl_trace.h; the library only calls it.
 */
E_AVL_API int pomel_avl_trace_init(void);

/* ---- Keyed search ------------------------------------------------------------------------- */

/*
 * Returns the node of the subtree under root that compares E_AVL_EQUAL with key, or NULL.
 * Calls compare(tree node, key) once per node on the path, never follows a thread, and answers
 * NULL at once on a comparator answer outside 0..2. NULL root: NULL, no call. Writes nothing.
 * Not checked: compare, for a non-empty tree.
 */
E_AVL_API e_avl_node *e_avl_search(e_avl_node *root, const void *key, e_avl_compare_fn compare);

/* ---- Navigation --------------------------------------------------------------------------- */

/* First (leftmost) node of the subtree under root; NULL for a NULL root. */
E_AVL_API e_avl_node *e_avl_get_first(e_avl_node *root);

/* Last (rightmost) node of the subtree under root, found through child links only; NULL for
 * NULL. */
E_AVL_API e_avl_node *e_avl_get_last(e_avl_node *root);

/*
 * The first node of the subtree under root that orders strictly after key, whether or not key
 * is in the tree; NULL when none does. Calls compare(tree node, key) once per node on one path
 * down, never follows a thread, and confines itself to the subtree: given a subtree's root and
 * the key of its last node it answers NULL. An answer outside 0..2 counts as E_AVL_EQUAL.
 * Not checked: compare, for a non-empty tree.
 */
E_AVL_API e_avl_node *e_avl_get_next(e_avl_node *root, const void *key, e_avl_compare_fn compare);

/*
 * The last node of the subtree under root that orders strictly before key; NULL when none does.
 * Mirror of e_avl_get_next, with the same comparator calls and the same treatment of answers
 * outside 0..2. The only way to step backwards, since there are no threads to predecessors.
 * Not checked: compare, for a non-empty tree.
 */
E_AVL_API e_avl_node *e_avl_get_prev(e_avl_node *root, const void *key, e_avl_compare_fn compare);

/*
 * The in-order successor of node in the whole tree, by its thread or by one leftmost descent;
 * NULL for the last node, a detached node or NULL. No comparator.
 */
E_AVL_API e_avl_node *e_avl_get_next_threaded(e_avl_node *node);

/* 1 when node has neither a left nor a right child (a detached node counts as a leaf), else 0;
 * 0 for NULL. */
E_AVL_API int e_avl_is_leaf(e_avl_node *node);

/* ---- Insertion ---------------------------------------------------------------------------- */

/*
 * Links node into the tree in *root_slot, rebalancing with at most one rotation, and returns
 * node; returns NULL, writing nothing, when root_slot or node is NULL.
 *
 * reserved_ptr, reserved_int: never read; any value will do.
 * height_changed: set to 1 when the tree grew one level (always so for an empty tree), to 0 when
 *   the growth was absorbed or nothing was inserted; left unwritten when root_slot or node is NULL.
 *     outcome                           result height_changed
 *     root_slot or node NULL            NULL   not written
 *     empty tree, node is now its root  node   1        (compare not called)
 *     linked, the tree one level higher node   1
 *     linked, the growth absorbed       node   0        (a balance back to 0, or a rotation)
 *     an equal key is present           NULL   0
 * compare: called as compare(node, tree node) once per node on the path down. E_AVL_EQUAL refuses
 *   the node: NULL, height_changed 0, and neither the tree nor the node is written. An answer
 *   outside 0..2 aborts the process (before anything is written), as does a balance factor
 *   outside -1..+1 met on the way back up.
 *
 * The node's header needs no initialisation; a detached node may be inserted again. Not checked:
 * height_changed and compare themselves, and that node belongs to no other tree.
 */
E_AVL_API e_avl_node *e_avl_insert(void *reserved_ptr, int32_t reserved_int, e_avl_node **root_slot,
                                   e_avl_node *node, int *height_changed, e_avl_compare_fn compare);

/* ---- Deletion ----------------------------------------------------------------------------- */

/*
 * Unlinks the node that compares E_AVL_EQUAL with key from the tree in *root_slot and returns it
 * detached (left NULL, right NULL, right_thread 2, balance 0); NULL when the tree is empty or the
 * key is absent, in which case nothing is written but height_changed. A node with two children is
 * replaced by its in-order predecessor; every level whose subtree became lower is repaired.
 *
 * reserved_ptr, reserved_int: never read; any value will do.
 * height_changed: always written: 1 when the tree became one level lower, else 0.
 *     outcome                           result height_changed
 *     empty tree                        NULL   0        (compare not called)
 *     no node compares equal            NULL   0
 *     unlinked, the tree one level lower node  1
 *     unlinked, the height kept         node   0
 * compare: called as compare(key, tree node) once per node on the path down, and never while the
 *   predecessor is sought or the tree repaired. An answer outside 0..2 aborts the process
 *   (before anything is written), as does a balance factor outside -1..+1 met by a repair.
 *
 * Not checked: root_slot, height_changed and compare (for a non-empty tree).
 */
E_AVL_API e_avl_node *e_avl_delete(void *reserved_ptr, int32_t reserved_int, e_avl_node **root_slot,
                                   const void *key, int *height_changed, e_avl_compare_fn compare);

/*
 * The worker of e_avl_delete, for a subtree: slot is the address of the link that holds it (a root
 * slot, or parent's left or right link) and parent the node that owns that link, NULL for a root
 * slot. Returns the unlinked node with left NULL, right NULL and balance 0 but right_thread as it
 * was in the tree (0 or 1): marking it detached is the caller's business. height_changed is always
 * written: 1 when the subtree in slot became one level lower. Same comparator calls and aborts as
 * e_avl_delete; slot, height_changed and compare are not checked.
 */
E_AVL_API e_avl_node *e_avl_delete_recursive(void *reserved_ptr, int32_t reserved_int,
                                             e_avl_node **slot, e_avl_node *parent, const void *key,
                                             int *height_changed, e_avl_compare_fn compare);

/* ---- Walks -------------------------------------------------------------------------------- */

/*
 * Calls visit(node, arg) for every node of the tree under root in ascending order. Returns 1 when
 * the walk went past the last node or the tree is empty, 0 as soon as visit returns 0. No stack,
 * no allocation: a node's links are read only after its visit has returned, so visit may insert
 * or delete nodes and the walk goes on from the links as they stand then.
 *
 * A visit that deletes the node it was handed (with e_avl_delete) ends this walk after that node
 * with result 1, since the detached node's right link reads NULL. That is by design and callers
 * may rely on it; to go on past such deletions use e_avl_walk_extended with hold and release.
 * Not checked: visit, for a non-empty tree; a NULL one faults.
 */
E_AVL_API int e_avl_walk(e_avl_node *root, e_avl_walk_fn visit, void *arg);

/* As e_avl_walk, with a one-argument visit(node). Not checked: visit, for a non-empty tree; a NULL
 * one faults. */
E_AVL_API int e_avl_walk0(e_avl_node *root, e_avl_walk0_fn visit);

/*
 * In-order walk of the tree in *root_slot with visit(node, arg), results as e_avl_walk.
 *
 * Hold mode, when both hold and release are given: each node is passed to hold before its visit
 * and to release once the walk has held its successor (hold(next), release(current), visit(next)),
 * so at most two nodes are held at a time and none stays held when the walk returns. A visit may
 * then delete the node it was handed with e_avl_delete: the walk recognises the detached node,
 * reads *root_slot again and goes on at e_avl_get_next(root, node, compare), the first node that
 * orders after it. compare is used for that alone and must then read a key from either position.
 *
 * Plain mode, when hold or release is NULL: neither is called and the walk is e_avl_walk on the
 * slot's root, ending after a node that its visit deleted, with result 1.
 *
 * Call order in hold mode for nodes N1 < N2 < N3: hold(N1) visit(N1) hold(N2) release(N1)
 * visit(N2) hold(N3) release(N2) visit(N3) release(N3), result 1. A 0 from visit(Nk) ends it
 * with release(Nk) and result 0. An empty tree calls nothing and gives 1. compare is called
 * only at a detached node, as compare(tree node, detached node) down one path of the tree that
 * *root_slot holds after the visit.
 *
 * Not checked: root_slot, visit (for a non-empty tree) and, in hold mode, compare when a detached
 * node is met; each of them, NULL, faults where the walk first uses it.
 */
E_AVL_API int e_avl_walk_extended(e_avl_node **root_slot, e_avl_walk_fn visit, void *arg,
                                  e_avl_node_fn hold, e_avl_node_fn release,
                                  e_avl_compare_fn compare);

/* ---- Dump --------------------------------------------------------------------------------- */

/*
 * Prints the tree under root through printf for diagnosis: nothing at all for an empty tree,
 * otherwise the line "\nNode     Left     Right    Balance" and then, in order, one line
 * "\n%8p %8p %8p %d" per node (its address, left, right and balance). The right column is the raw
 * link, child or thread. The output ends without a newline and is not flushed. Steps with
 * e_avl_get_next(root, node, compare), so compare must answer E_AVL_EQUAL for a node against
 * itself. Not checked: compare; a NULL one faults at the first step of a non-empty tree.
 */
E_AVL_API void e_show_avl_tree(e_avl_node *root, e_avl_compare_fn compare);

/* ---- Teardown ----------------------------------------------------------------------------- */

/*
 * Tears down the subtree held in *slot in post-order (left subtree, right subtree, node), handing
 * each node to release, and leaves NULL in every child link it emptied and, last, in *slot. A
 * thread is never followed; released nodes keep their balance, right_thread and any thread in
 * right. Nothing of a node is read after release gets it, so release may free the record.
 * release(node) gets each node with left NULL, and right NULL unless it held a thread (the
 * thread's target stays in it); it must not write into the links of nodes not yet released,
 * which the teardown reads after it.
 * *slot NULL: nothing is called or written. slot may be a root slot (the tree is then empty) or
 * a node's left or right link (only that subtree goes; no balance or thread above is repaired:
 * through a right link, its owner is left with right NULL and right_thread 0, not a thread, so
 * only a root slot leaves a consistent tree). A right link must be a child link: given one that
 * holds a thread, the teardown would take the thread's target, an ancestor, for the subtree.
 * Not checked: slot, and release when *slot holds a node; a NULL one faults before anything is
 * written.
 */
E_AVL_API void e_avl_remove(e_avl_node **slot, e_avl_node_fn release);

#ifdef __cplusplus
}
#endif

#endif /* POMEL_AVL_H */
