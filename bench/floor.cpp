// SPDX-License-Identifier: MIT
/* The floor: a descent with nothing in it beyond what a comparator called through a pointer
 * forces, one call and one node load per level. Ours is measured against it (peers.h, Floor).
 *
 * Each level's turn is a conditional move on the comparator's answer. gcc 12 makes a branch (or
 * a mask select) of the same ?: in these loops, and a branch on a random key's turn mispredicts
 * on about every other level; so the move is written out for x86-64 (cmov) and aarch64 (csel).
 * Elsewhere a mask select stands in. Check with
 *     objdump -d --no-show-raw-insn build/bench/bench/CMakeFiles/pomel_avl_bench.dir/floor.cpp.o
 * that each loop holds its indirect call, the cmovs and only the branches that end it. */
#include "peers.h"

namespace bench
{
namespace
{

/* if_zero when v is 0, else other; never a branch. */
inline const e_avl_node *pick_if_zero(unsigned v, const e_avl_node *if_zero,
                                      const e_avl_node *other)
{
#if defined(__x86_64__)
    __asm__("test %k[v], %k[v]\n\tcmovz {%[z], %[o]|%[o], %[z]}" /* {AT&T|Intel} */
            : [o] "+r"(other)
            : [v] "r"(v), [z] "r"(if_zero)
            : "cc");
    return other;
#elif defined(__aarch64__)
    const e_avl_node *picked;
    __asm__("cmp %w[v], #0\n\tcsel %[p], %[z], %[o], eq"
            : [p] "=r"(picked)
            : [v] "r"(v), [z] "r"(if_zero), [o] "r"(other)
            : "cc");
    return picked;
#else
    const uintptr_t keep_other = static_cast<uintptr_t>(0) - static_cast<uintptr_t>(v != 0);
    return reinterpret_cast<const e_avl_node *>(
        (reinterpret_cast<uintptr_t>(if_zero) & ~keep_other) |
        (reinterpret_cast<uintptr_t>(other) & keep_other));
#endif
}

/* Answers other than LESS (0) and GREATER (2): EQUAL, or out of range. */
inline bool ends_descent(int answer) { return (answer & ~E_AVL_GREATER) != 0; }

/* The right child, or NULL where the right link is a thread: nothing of this subtree lies past a
 * node without a right child. */
inline const e_avl_node *right_child_or_null(const e_avl_node *node)
{
    return pick_if_zero(node->right_thread, node->right, nullptr);
}

} // namespace

/* As e_avl_search: LESS goes right, GREATER left, EQUAL is the answer, any other answer means
 * not found. */
const e_avl_node *floor_search(const e_avl_node *node, const void *key, e_avl_compare_fn compare)
{
    while (node != nullptr) {
        const int answer = compare(node, key);
        if (__builtin_expect(ends_descent(answer), 0)) {
            return answer == E_AVL_EQUAL ? node : nullptr;
        }
        node = pick_if_zero(static_cast<unsigned>(answer), right_child_or_null(node), node->left);
    }
    return nullptr;
}

/* As e_avl_get_next: a node after the key becomes the fallback answer on the way left; an equal
 * answer (or one taken as equal) ends at the first node of the right subtree. */
const e_avl_node *floor_next(const e_avl_node *node, const void *key, e_avl_compare_fn compare)
{
    const e_avl_node *fallback = nullptr;
    while (node != nullptr) {
        const int answer = compare(node, key);
        if (__builtin_expect(ends_descent(answer), 0)) {
            const e_avl_node *next = right_child_or_null(node);
            if (next == nullptr) {
                return fallback;
            }
            while (next->left != nullptr) {
                next = next->left;
            }
            return next;
        }
        fallback = pick_if_zero(static_cast<unsigned>(answer), fallback, node);
        node = pick_if_zero(static_cast<unsigned>(answer), right_child_or_null(node), node->left);
    }
    return fallback;
}

} // namespace bench
