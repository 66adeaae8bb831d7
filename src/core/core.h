/* Internal helpers shared by every subsystem: right-link states, the assertion that stays on in
 * every build type, and the small descents that several operations share. */
#ifndef POMEL_AVL_SRC_CORE_CORE_H
#define POMEL_AVL_SRC_CORE_CORE_H

#include "pomel_avl.h"

#include <stdint.h>

/* glibc's assertion-failure routine. <assert.h> hides its declaration under NDEBUG, and the
 * library must abort exactly as assert() does in every build type, so declare it here. The GNU
 * attribute, not [[noreturn]]: clang rejects [[noreturn]] on a redeclaration when <assert.h> came
 * first, as it does in a test that includes this header after GoogleTest. */
extern "C" void __assert_fail(const char *assertion, const char *file, unsigned int line,
                              const char *function) noexcept __attribute__((__noreturn__));

/* A broken invariant (a comparator answer outside 0..2 in a mutating descent, a balance factor
 * outside -1..+1 where a rebalancing step switches on it) ends the process with assert()'s
 * message and SIGABRT, with or without NDEBUG. */
#define E_AVL_ASSERT(expr)                                                                         \
    (static_cast<bool>(expr) ? static_cast<void>(0)                                                \
                             : __assert_fail(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__))

/* States of a node's right link. */
constexpr uint8_t E_AVL_CHILD = 0;    /* right is the right child */
constexpr uint8_t E_AVL_THREAD = 1;   /* right is the in-order successor, NULL for the last node */
constexpr uint8_t E_AVL_DETACHED = 2; /* unlinked by e_avl_delete; right is NULL */

/* Since left is the first field, a node's address is also the address of its left link: a slot
 * equals &parent->left exactly when it is parent's left link. Comparing with &parent->left says
 * the same without a cast. */
inline bool e_avl_is_left_slot(e_avl_node **slot, const e_avl_node *parent)
{
    return slot == &const_cast<e_avl_node *>(parent)->left;
}

/* A right child exists when the link is a child link and not NULL. */
inline bool e_avl_has_right_child(const e_avl_node *node)
{
    return node->right_thread == E_AVL_CHILD && node->right != nullptr;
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

#endif
