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
 */
#ifndef POMEL_AVL_INTERNAL_SPINE_HPP
#define POMEL_AVL_INTERNAL_SPINE_HPP

#include "core.hpp"
#include "mutate.hpp"
#include "rebalance.hpp"

namespace pomel_avl::internal
{

/* The K deepest slots of a right spine (the root slot, then the right link of each node on it),
 * K a power of two, in a ring: slot(0) holds the last node, slot(i) the node i levels above it,
 * for i < count. count 0: nothing kept. The window reaches the root when its top slot,
 * slot(count - 1), is the root slot; a spine of fewer than K nodes always does. */
template <unsigned K> struct e_avl_spine_window {
    static_assert(K >= 2 && K <= 128 && (K & (K - 1)) == 0, "K: a power of two from 2 to 128");

    e_avl_node **slots[K] = {};
    uint8_t bottom = 0;
    uint8_t count = 0;
    /* The keeper's own flag, in what would be padding: the engine neither reads nor writes it. */
    uint8_t keeper_flag = 0;

    e_avl_node **slot(unsigned up) const { return slots[(bottom - up) & (K - 1)]; }

    /* A slot below the bottom: the one at the top leaves a full window. */
    void push(e_avl_node **below)
    {
        bottom = static_cast<uint8_t>((bottom + 1) & (K - 1));
        slots[bottom] = below;
        if (count < K) {
            ++count;
        }
    }
};

/* Fills window with the bottom of the right spine of the non-empty tree in *root_slot. O(log n),
 * no comparison. */
template <unsigned K>
inline void e_avl_fill_spine_window(e_avl_node **root_slot, e_avl_spine_window<K> *window)
{
    window->count = 0;
    e_avl_node **slot = root_slot;
    for (;;) {
        window->push(slot);
        e_avl_node *x = *slot;
        if (!e_avl_has_right_child(x)) {
            return;
        }
        slot = &x->right;
    }
}

/* The spine above a window that holds no leaning node, which the link of a new last node made
 * one level higher: the slot of its deepest node above top (the window's top slot) whose balance
 * is not 0, or NULL when there is none; the nodes below that one and above top lean right
 * afterwards, as the repairs of an insertion leave them. Two walks down from the root, O(log n). */
inline e_avl_node **e_avl_grow_spine_above(e_avl_node **root_slot, e_avl_node **top)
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
    if (window->count == 0) {
        if (*root_slot == nullptr) {
            e_avl_link_leaf(root_slot, nullptr, node, height_changed);
            window->push(root_slot);
            return;
        }
        e_avl_fill_spine_window(root_slot, window);
    }
    /* Read once: the balance stores below may alias the window, as far as the compiler knows. */
    const unsigned count = window->count;
    const unsigned bottom = window->bottom;
    auto slot = [window, bottom](unsigned up) { return window->slots[(bottom - up) & (K - 1)]; };
    e_avl_node *last = *slot(0);
    e_avl_link_leaf(&last->right, last, node, height_changed);
    /* The deepest node of the spine that leans: the growth stops there. The ones below it lean
     * right now. */
    unsigned up = 0;
    while (up < count && (*slot(up))->balance == 0) {
        ++up;
    }
    e_avl_node **leaning;
    if (up < count) {
        leaning = slot(up);
    } else if (slot(up - 1) == root_slot) {
        leaning = nullptr;
    } else {
        leaning = e_avl_grow_spine_above(root_slot, slot(up - 1));
    }
    for (unsigned i = 0; i < up; ++i) {
        (*slot(i))->balance = 1;
    }
    if (leaning != nullptr) {
        const bool rotates = (*leaning)->balance == 1;
        e_avl_rebalance_right_grown(leaning, height_changed);
        if (rotates && up < count) {
            /* A right-right rotation: the child below the leaning node took its place and the
             * leaning node left the spine, and with it its right link, the slot one level
             * below; the slots under that one move up into its place. (A leaning node above the
             * window takes its slot out at the window's top or above, which the push below
             * drops.) */
            for (unsigned i = up - 1; i > 0; --i) {
                window->slots[(bottom - i) & (K - 1)] = slot(i - 1);
            }
            window->slots[bottom] = &last->right;
            return;
        }
    }
    window->push(&last->right);
}

} // namespace pomel_avl::internal

#endif
