// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/spine.hpp - INTERNAL (see core.hpp): linking a new last node through a
 * window kept on the bottom of the right spine.
 *
 * Keys that arrive in ascending order all go after the last node, and the growth of that one
 * link is absorbed a few levels above the bottom of the right spine, O(1) amortised over a run
 * of such links. A caller that keeps the K deepest slots of the spine links each new last node
 * with no descent and no comparison, leaving the tree exactly as e_avl_insert leaves it for a
 * node that orders after every node: the same leaf link, balances, rotation, threads and
 * *height_changed.
 *
 * Only e_avl_link_last keeps a window exact. Any other change to the tree may rotate the spine
 * or unlink a node of it, so whoever keeps a window drops it (count 0) at every other change of
 * the tree, and the next link fills it anew from the root, O(log n).
 *
 * The rare steps (the fill, the walk above the window, the push into a full window) stay out of
 * line, so that the common step of a link is small enough for the compilers to inline at -O2.
 */
#ifndef POMEL_AVL_INTERNAL_SPINE_HPP
#define POMEL_AVL_INTERNAL_SPINE_HPP

#include "core.hpp"
#include "mutate.hpp"
#include "rebalance.hpp"

namespace pomel_avl::internal
{

/* The K deepest slots of a right spine (the root slot, then the right link of each node on it),
 * top down: slots[count - 1] holds the last node, slots[count - 1 - i] the node i levels above
 * it. count 0: nothing kept. The window reaches the root when slots[0] is the root slot; a spine
 * of K nodes or fewer always does. */
template <unsigned K> struct e_avl_spine_window {
    static_assert(K >= 2 && K <= 255, "K: from 2 to 255 slots");

    e_avl_node **slots[K] = {};
    uint8_t count = 0;
    /* The keeper's own flag, in what would be padding: the engine neither reads nor writes it. */
    uint8_t keeper_flag = 0;

    /* The last node of the tree, in the bottom slot of a window that holds one. */
    e_avl_node *last() const { return *slots[count - 1]; }

    /* A slot below the bottom: the one at the top leaves a full window. */
    void push(e_avl_node **below)
    {
        if (count < K) {
            slots[count++] = below;
        } else {
            shift_in(below);
        }
    }
    /* The full window's push, out of the way of the links that keep its size. */
    __attribute__((noinline)) void shift_in(e_avl_node **below)
    {
        for (unsigned i = 0; i + 1 < K; ++i) {
            slots[i] = slots[i + 1];
        }
        slots[K - 1] = below;
    }
};

/* Fills window with the bottom of the right spine of the non-empty tree in *root_slot: one walk
 * down the spine to count it, one to the slots kept. O(log n), no comparison. */
template <unsigned K>
__attribute__((noinline)) inline void e_avl_fill_spine_window(e_avl_node **root_slot,
                                                              e_avl_spine_window<K> *window)
{
    unsigned depth = 1;
    for (e_avl_node *x = *root_slot; e_avl_has_right_child(x); x = x->right) {
        ++depth;
    }
    e_avl_node **slot = root_slot;
    for (; depth > K; --depth) {
        slot = &(*slot)->right;
    }
    window->count = static_cast<uint8_t>(depth);
    for (unsigned i = 0; i < depth; ++i) {
        window->slots[i] = slot;
        slot = &(*slot)->right;
    }
}

/* For a link with no window kept: links node into an empty tree and keeps its root slot, and
 * answers true; or fills window from the root of the tree there and answers false. */
template <unsigned K>
__attribute__((noinline)) inline bool
e_avl_start_spine_window(e_avl_node **root_slot, e_avl_spine_window<K> *window, e_avl_node *node,
                         int *height_changed)
{
    if (*root_slot == nullptr) {
        e_avl_link_leaf(root_slot, nullptr, node, height_changed);
        window->push(root_slot);
        return true;
    }
    e_avl_fill_spine_window(root_slot, window);
    return false;
}

/* The spine above a window that holds no leaning node, which the link of a new last node made
 * one level higher: the slot of its deepest node above top (the window's top slot) whose balance
 * is not 0, or NULL when there is none; the nodes below that one and above top lean right
 * afterwards, as the repairs of an insertion leave them. Two walks down from the root, O(log n). */
__attribute__((noinline)) inline e_avl_node **e_avl_grow_spine_above(e_avl_node **root_slot,
                                                                     e_avl_node **top)
{
    e_avl_node **leaning = nullptr;
    for (e_avl_node **slot = root_slot; slot != top; slot = &(*slot)->right) {
        if ((*slot)->balance != 0) {
            leaning = slot;
        }
    }
    for (e_avl_node **slot = leaning != nullptr ? &(*leaning)->right : root_slot; slot != top;
         slot = &(*slot)->right) {
        (*slot)->balance = 1;
    }
    return leaning;
}

/* Links node after the last node of the tree in *root_slot, exactly as e_avl_insert links a node
 * that orders after every node, and keeps window exact. window holds the bottom of the tree's
 * right spine, or nothing (count 0), when it is filled first. No comparison: node must order
 * after every node, and a kept window be the tree's (neither checked). O(1) amortised over a run
 * of links; O(log n) to fill the window, and where the window holds no node that leans, to walk
 * the spine above it; at most one rotation. */
template <unsigned K>
inline void e_avl_link_last(e_avl_node **root_slot, e_avl_spine_window<K> *window, e_avl_node *node,
                            int *height_changed)
{
    if (__builtin_expect(window->count == 0, 0) &&
        e_avl_start_spine_window(root_slot, window, node, height_changed)) {
        return;
    }
    const unsigned count = window->count;
    e_avl_node *last = *window->slots[count - 1];
    /* Up from the bottom to the deepest node that leans, where the growth stops; the ones on the
     * way lean right now. (The balances come first, so that the leaf link below follows a read of
     * the last node: the compiler then knows that the leaf has a parent.) */
    unsigned i = count;
    e_avl_node **leaning;
    bool in_window = true;
    for (;;) {
        e_avl_node *x = *window->slots[--i];
        if (x->balance != 0) {
            leaning = window->slots[i];
            break;
        }
        x->balance = 1;
        if (i == 0) {
            /* None in the window: the spine above it, unless the window reaches the root. */
            in_window = false;
            leaning = window->slots[0] == root_slot
                          ? nullptr
                          : e_avl_grow_spine_above(root_slot, window->slots[0]);
            break;
        }
    }
    e_avl_link_leaf(&last->right, last, node, height_changed);
    if (leaning != nullptr) {
        const bool rotates = (*leaning)->balance == 1;
        e_avl_rebalance_right_grown(leaning, height_changed);
        if (rotates && in_window) {
            /* A right-right rotation in the window: the child below the leaning node took its
             * place and the leaning node left the spine, and with it its right link, the slot
             * below; the slots under that one move up into its place. (A leaning node above the
             * window takes its slot out at the window's top or above, which the push below
             * drops.) */
            for (unsigned j = i + 1; j + 1 < count; ++j) {
                window->slots[j] = window->slots[j + 1];
            }
            window->slots[count - 1] = &last->right;
            return;
        }
    }
    window->push(&last->right);
}

} // namespace pomel_avl::internal

#endif
