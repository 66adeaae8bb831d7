// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/core.hpp - the engine's shared pieces: right-link states, the assertion that
 * stays on in every build type, the branch-free turn and the small descents that several
 * algorithms share.
 *
 * INTERNAL. Everything under include/pomel_avl/internal/ is the engine behind both faces of the
 * library: the C calls of pomel_avl.h instantiate it with the caller's function pointer, the C++
 * set of pomel_avl.hpp with its own inlined comparison. It is installed only because both faces
 * compile it. Names in namespace pomel_avl::internal are not part of the interface and may change
 * in any release; include pomel_avl.h or pomel_avl.hpp instead.
 *
 * The engine is exception-neutral: it catches nothing and marks nothing noexcept that calls a
 * comparison or a callback, so a C++ comparison may throw through it. Every comparison of a
 * mutation comes before its first write.
 */
#ifndef POMEL_AVL_INTERNAL_CORE_HPP
#define POMEL_AVL_INTERNAL_CORE_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the pomel_avl engine needs C++17 or later; from C, include pomel_avl.h"
#endif

#include "../../pomel_avl.h"

#include <cstddef>
#include <cstdint>

/* glibc's assertion-failure routine. <assert.h> hides its declaration under NDEBUG, and the engine
 * must abort exactly as assert() does in every build type, so declare it here. The GNU attribute,
 * not [[noreturn]]: clang rejects [[noreturn]] on a redeclaration when <assert.h> came first. */
extern "C" void __assert_fail(const char *assertion, const char *file, unsigned int line,
                              const char *function) noexcept __attribute__((__noreturn__));

/* A broken invariant (a comparator answer outside 0..2 in a mutating descent, a balance factor
 * outside -1..+1 where a rebalancing step switches on it) ends the process with assert()'s
 * message and SIGABRT, with or without NDEBUG. */
#define E_AVL_ASSERT(expr)                                                                         \
    do {                                                                                           \
        if (__builtin_expect(!static_cast<bool>(expr), 0)) {                                       \
            __assert_fail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__);                         \
        }                                                                                          \
    } while (0)

/* The two invariant checks, each written once. A mutating descent's comparator answer: LESS,
 * EQUAL or GREATER. The balance of x, the node a repair switches on: -1..+1. Both take a plain
 * name, which the message shows as it stands. */
#define E_AVL_ASSERT_ANSWER(answer)                                                                \
    E_AVL_ASSERT(answer == E_AVL_LESS || answer == E_AVL_EQUAL || answer == E_AVL_GREATER)
#define E_AVL_ASSERT_BALANCE(x) E_AVL_ASSERT(x->balance >= -1 && x->balance <= 1)

namespace pomel_avl::internal
{

/* States of a node's right link. */
constexpr uint8_t E_AVL_CHILD = 0;    /* right is the right child */
constexpr uint8_t E_AVL_THREAD = 1;   /* right is the in-order successor, NULL for the last node */
constexpr uint8_t E_AVL_DETACHED = 2; /* unlinked by e_avl_delete; right is NULL */

/* Whether node was unlinked by e_avl_delete (or the C++ set) and belongs to no tree. */
inline bool e_avl_is_detached(const e_avl_node *node)
{
    return node->right_thread == E_AVL_DETACHED;
}

/* A comparator answer that a descent can act on: LESS or GREATER. EQUAL (1) and every value
 * outside 0..2 end a descent, and both fail one test, since LESS and GREATER are 0 and 2. */
inline bool e_avl_is_turn(int answer) { return (static_cast<unsigned>(answer) & ~2u) == 0; }

/* Since left is the first field, a node's address is also the address of its left link: a slot
 * equals &parent->left exactly when it is parent's left link. */
inline bool e_avl_is_left_slot(e_avl_node **slot, const e_avl_node *parent)
{
    return slot == &const_cast<e_avl_node *>(parent)->left;
}

/* A right child exists when the link is a child link and not NULL. */
inline bool e_avl_has_right_child(const e_avl_node *node)
{
    return node->right_thread == E_AVL_CHILD && node->right != nullptr;
}

/* if_equal when a == b, else otherwise, as a true conditional move. A descent's turn is a coin toss
 * at every level, which no branch predictor learns; with a conditional move the two children load
 * while the comparator runs and the choice costs no misprediction. Compilers turn a plain ?: in
 * these loops into a branch, or into a longer select through a mask, so the compare and the move
 * are written out for the targets the library builds on (x86-64, aarch64, s390x), and made with a
 * mask elsewhere. The x86-64 statement is written in both of the compilers' dialects, {AT&T|Intel},
 * since -masm=intel makes Intel syntax theirs: read as Intel, the AT&T operand order would move
 * the wrong way. */
template <class T>
inline T *e_avl_select_if_equal(unsigned a, unsigned b, T *if_equal, T *otherwise)
{
#if defined(__x86_64__)
    __asm__("cmp {%[b], %[a]|%[a], %[b]}\n\tcmove {%[x], %[r]|%[r], %[x]}"
            : [r] "+r"(otherwise)
            : [a] "r"(a), [b] "ri"(b), [x] "r"(if_equal)
            : "cc");
    return otherwise;
#elif defined(__aarch64__)
    T *result;
    __asm__("cmp %w[a], %w[b]\n\tcsel %[r], %[x], %[y], eq"
            : [r] "=r"(result)
            : [a] "r"(a), [b] "rI"(b), [x] "r"(if_equal), [y] "r"(otherwise)
            : "cc");
    return result;
#elif defined(__s390x__) && defined(__ARCH__) && __ARCH__ >= 9
    /* z196 and later (Debian's baseline): a 32-bit logical compare and a load on condition. */
    __asm__("clr %[a],%[b]\n\tlocgre %[r],%[x]"
            : [r] "+d"(otherwise)
            : [a] "d"(a), [b] "d"(b), [x] "d"(if_equal)
            : "cc");
    return otherwise;
#else
    const uintptr_t mask = 0 - static_cast<uintptr_t>(a == b);
    return reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(if_equal) & mask) |
                                 (reinterpret_cast<uintptr_t>(otherwise) & ~mask));
#endif
}

/* The right link as a child, or NULL where its state says it is no child link. */
inline e_avl_node *e_avl_right_child_or_null(const e_avl_node *node)
{
    return e_avl_select_if_equal<e_avl_node>(node->right_thread, E_AVL_CHILD, node->right, nullptr);
}

/* Asks for both children of a node ahead of the comparator call that decides between them: when
 * the call returns, the next node of the descent is on its way from memory whichever side it is
 * on. A prefetch reads nothing for the program and cannot fault, so a NULL link or a thread (an
 * ancestor, long in the cache) costs only the hint. Always inlined: a compiler may take a call
 * that only prefetches for one without effect, and drop it. */
__attribute__((always_inline)) inline void e_avl_prefetch_children(const e_avl_node *node)
{
    __builtin_prefetch(node->left);
    __builtin_prefetch(node->right);
}

/* The leftmost descent of an iteration step. Iteration reads every node once, in key order, which
 * in a large tree is no order in memory, so each step would wait for a node that the step before
 * it named. Every node this descent passes will be left later through its right link: asking for
 * that link on the way down puts the right child in the cache by the time the walk comes back up,
 * and the steps overlap. A prefetch reads nothing for the program, so it may run ahead of visits
 * that change the tree: each step still reads the links once the visit before it has returned. */
inline e_avl_node *e_avl_leftmost_fetching_right(e_avl_node *node)
{
    for (;;) {
        __builtin_prefetch(node->right);
        e_avl_node *left = node->left;
        if (left == nullptr) {
            return node;
        }
        node = left;
    }
}

/* Follow left links until a NULL one. */
inline e_avl_node *e_avl_leftmost(e_avl_node *node)
{
    while (node->left != nullptr) {
        node = node->left;
    }
    return node;
}

/* Follow right child links, never a thread, until a node without a right child. */
inline e_avl_node *e_avl_rightmost(e_avl_node *node)
{
    while (e_avl_has_right_child(node)) {
        node = node->right;
    }
    return node;
}

/* The in-order step from a node, reading its links now: a thread leads to the successor directly
 * (NULL after the last node), anything else is taken as a child link, whose leftmost node follows.
 * A detached node's right is NULL, so the step from it ends. */
inline e_avl_node *e_avl_step(const e_avl_node *node)
{
    e_avl_node *right = node->right;
    if (node->right_thread == E_AVL_THREAD || right == nullptr) {
        return right;
    }
    return e_avl_leftmost_fetching_right(right);
}

} // namespace pomel_avl::internal

#endif
