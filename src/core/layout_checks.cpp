// SPDX-License-Identifier: MIT
/* Compile-time checks of the node header's layout, which callers embed in their records. */
#include "pomel_avl.h"

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

// Standard layout makes the offsetof checks below well defined and guarantees that a node and its
// first member share one address.
static_assert(std::is_standard_layout<e_avl_node>::value, "e_avl_node must be standard layout");
static_assert(offsetof(e_avl_node, left) == 0,
              "left must be the first field: a node's address is its left link's address");
// Strict inequalities fix the order left, right, right_thread, balance but no exact offsets, so
// targets with other pointer sizes pass too.
static_assert(offsetof(e_avl_node, right) > offsetof(e_avl_node, left), "field order");
static_assert(offsetof(e_avl_node, right_thread) > offsetof(e_avl_node, right), "field order");
static_assert(offsetof(e_avl_node, balance) > offsetof(e_avl_node, right_thread), "field order");
static_assert(sizeof(e_avl_node::right_thread) == 1, "one-byte state");
static_assert(sizeof(e_avl_node::balance) == 1, "one-byte balance");
static_assert(std::is_signed<decltype(e_avl_node::balance)>::value, "balance is signed");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// Two 8-byte pointers and two one-byte fields take 18 bytes, which 8-byte alignment pads to 24.
static_assert(sizeof(e_avl_node) == 24, "the header is 24 bytes on 64-bit targets");
#endif
