/* SPDX-License-Identifier: MIT */
// What the tests and the fuzz targets both measure of a tree, free of any test framework: its
// height, the height bound of an AVL tree, its nodes in order, and byte copies of its headers that
// show whether a call wrote into it. Each side reports a fault its own way (a failed assertion, an abort).
#ifndef POMEL_AVL_TESTS_SUPPORT_TREE_FACTS_H
#define POMEL_AVL_TESTS_SUPPORT_TREE_FACTS_H

#include "pomel_avl.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace avltest
{

// Height of the subtree (0 for NULL), through child links only.
int height(const e_avl_node *root);

// The largest height an AVL tree of n nodes can have: 1.4405 log2(n + 2) - 0.3277.
double avl_height_bound(size_t n);

// Every node under root by child links, in order.
std::vector<e_avl_node *> nodes_in_order(e_avl_node *root);

// Byte copies of the root and of every header reached through child links.
struct TreeSnapshot {
    const e_avl_node *root = nullptr;
    std::vector<std::pair<const e_avl_node *, e_avl_node>> headers;
};
TreeSnapshot snapshot(const e_avl_node *root);

// The first node of the snapshot whose header no longer holds the bytes it held, with those
// bytes, or NULL when none was written. The root slot is the caller's to compare.
const std::pair<const e_avl_node *, e_avl_node> *first_written(const TreeSnapshot &before);

} // namespace avltest

#endif
