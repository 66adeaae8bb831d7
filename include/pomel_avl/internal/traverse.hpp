// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/traverse.hpp - INTERNAL (see core.hpp): the in-order walks, the post-order
 * teardown and the dump.
 *
 * Callbacks are template parameters, called with the node: visit(node) answers something that
 * converts to int (0 stops the walk), hold(node), release(node) and the teardown's release(node)
 * answer nothing that is used. A walk reads a node's links only after its visit has returned, so
 * a visit may change the tree.
 */
#ifndef POMEL_AVL_INTERNAL_TRAVERSE_HPP
#define POMEL_AVL_INTERNAL_TRAVERSE_HPP

#include "core.hpp"
#include "lookup.hpp"

#include <cstdio>
#include <type_traits>

namespace pomel_avl::internal
{

/* The plain walk from first: each node's links are read only once its visit has returned, and a
 * 0 from the visit ends the walk, result 0, without reading the node again. A visit that deleted
 * its node leaves a NULL right link, which ends the walk, result 1. O(n). */
template <class Visit> inline int e_avl_walk_from(e_avl_node *first, Visit &&visit)
{
    for (e_avl_node *node = first; node != nullptr; node = e_avl_step(node)) {
        if (visit(node) == 0) {
            return 0;
        }
    }
    return 1;
}

/* Plain walk of the subtree under root; 1 for an empty one. */
template <class Visit> inline int e_avl_walk(e_avl_node *root, Visit &&visit)
{
    if (root == nullptr) {
        return 1;
    }
    return e_avl_walk_from(e_avl_leftmost_fetching_right(root), visit);
}

/* Releases the node it holds when the walk is left by an exception, so that every hold is matched
 * by its release; on every other way out the walk releases by hand, in its own order. */
template <class Release> class e_avl_held
{
  public:
    e_avl_held(Release &release, e_avl_node *node) : release_(release), node_(node) {}
    ~e_avl_held()
    {
        if (node_ != nullptr) {
            release_(node_);
        }
    }
    e_avl_held(const e_avl_held &) = delete;
    e_avl_held &operator=(const e_avl_held &) = delete;

    void hand_over(e_avl_node *node) { node_ = node; }
    /* Releases the node now, the guard holding nothing any more. */
    void release()
    {
        e_avl_node *node = node_;
        node_ = nullptr;
        release_(node);
    }

  private:
    Release &release_;
    e_avl_node *node_;
};

/* Hold mode, hand over hand: hold(next), release(current), visit(next), so a node is held while
 * the walk stands on it or is about to read its links, at most two at a time, none at the end. A
 * node that its visit deleted (detached) has no links left: the walk reads the root slot again
 * and goes on at the first node after it, e_avl_get_next(root, node, compare). O(n), plus one
 * O(log n) descent per deleted node. */
template <class Visit, class Hold, class Release, class Compare>
inline int e_avl_walk_holding_from(e_avl_node **root_slot, e_avl_node *first, Visit &&visit,
                                   Hold &&hold, Release &&release, Compare compare)
{
    e_avl_node *current = first;
    hold(current);
    e_avl_held<std::remove_reference_t<Release>> held(release, current);
    if (visit(current) == 0) {
        held.release();
        return 0;
    }
    for (;;) {
        e_avl_node *next = e_avl_is_detached(current) ? e_avl_get_next(*root_slot, current, compare)
                                                      : e_avl_step(current);
        if (next == nullptr) {
            held.release();
            return 1;
        }
        hold(next);
        /* Released by hand; should that throw, the guard still owes next its release. */
        held.hand_over(next);
        release(current);
        current = next;
        if (visit(current) == 0) {
            held.release();
            return 0;
        }
    }
}

/* Hold-mode walk of the tree in *root_slot; 1 for an empty one. */
template <class Visit, class Hold, class Release, class Compare>
inline int e_avl_walk_holding(e_avl_node **root_slot, Visit &&visit, Hold &&hold, Release &&release,
                              Compare compare)
{
    e_avl_node *root = *root_slot;
    if (root == nullptr) {
        return 1;
    }
    return e_avl_walk_holding_from(root_slot, e_avl_leftmost_fetching_right(root), visit, hold,
                                   release, compare);
}

/* Hold mode for a tree with equal keys, where a keyed successor cannot tell a deleted node's place
 * among the nodes equal to it: the walk holds the next node before it visits the current one,
 * hold(next), visit(current), release(current), so still at most two are held, none at the end;
 * after the visit it goes on at that next node. Should the visit have deleted the next node, the
 * walk goes on at current's successor when current stays, and otherwise at the first node after
 * next's key, e_avl_get_next(root, next, compare), passing over the nodes equal to it. A node
 * that the visit inserted between current and next is not visited. O(n), plus one O(log n)
 * descent per such double deletion. */
template <class Visit, class Hold, class Release, class Compare>
inline int e_avl_walk_holding_ahead(e_avl_node **root_slot, Visit &&visit, Hold &&hold,
                                    Release &&release, Compare compare)
{
    using R = std::remove_reference_t<Release>;
    if (*root_slot == nullptr) {
        return 1;
    }
    e_avl_node *current = e_avl_leftmost_fetching_right(*root_slot);
    hold(current);
    e_avl_held<R> held_current(release, current);
    for (;;) {
        e_avl_node *next = e_avl_step(current);
        if (next != nullptr) {
            hold(next);
        }
        e_avl_held<R> held_next(release, next);
        if (visit(current) == 0) {
            held_current.release();
            if (next != nullptr) {
                held_next.release();
            }
            return 0;
        }
        if (next != nullptr && next->right_thread == E_AVL_DETACHED) {
            /* Found while both are still held; current is released first, so that holding the
             * node found makes no third hold. */
            e_avl_node *after = current->right_thread == E_AVL_DETACHED
                                    ? e_avl_get_next(*root_slot, next, compare)
                                    : e_avl_step(current);
            held_current.release();
            if (after != nullptr) {
                hold(after);
            }
            /* Released by hand; should that throw, the guard still owes after its release. */
            held_next.hand_over(after);
            release(next);
            next = after;
        } else {
            held_current.release();
        }
        if (next == nullptr) {
            return 1;
        }
        /* The guard of next hands its node to the guard of current. */
        held_next.hand_over(nullptr);
        held_current.hand_over(next);
        current = next;
    }
}

/* Tears down the subtree in slot in post-order, handing each node to release and leaving NULL in
 * every child link it emptied and, last, in slot. Only child links are followed. release may free
 * the record: nothing of a node is read after it is handed over, and the one write after that goes
 * into slot, which lies in the parent (not yet released) or is the caller's root slot. The
 * recursion is as deep as the tree is high. O(n). */
template <class Release> inline void e_avl_remove(e_avl_node **slot, Release &&release)
{
    e_avl_node *node = *slot;
    if (node == nullptr) {
        return;
    }
    if (node->left != nullptr) {
        e_avl_remove(&node->left, release);
    }
    if (node->right != nullptr && node->right_thread == E_AVL_CHILD) {
        e_avl_remove(&node->right, release);
    }
    release(node);
    *slot = nullptr;
}

/* Prints the header line and one line per node, in order, stepping with e_avl_get_next(root, node
 * just printed, compare): a keyed search from the root, not a thread step, so the lines come in
 * the comparator's order whatever the links say. Nothing for an empty tree. O(n log n). */
template <class Compare> inline void e_avl_show_tree(e_avl_node *root, Compare compare)
{
    if (root == nullptr) {
        return;
    }
    std::printf("\nNode     Left     Right    Balance");
    for (e_avl_node *node = e_avl_leftmost(root); node != nullptr;
         node = e_avl_get_next(root, node, compare)) {
        std::printf("\n%8p %8p %8p %d", static_cast<void *>(node), static_cast<void *>(node->left),
                    static_cast<void *>(node->right), static_cast<int>(node->balance));
    }
}

} // namespace pomel_avl::internal

#endif
