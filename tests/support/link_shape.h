/* SPDX-License-Identifier: MIT */
// Hand-linked subtrees for testing the repairs alone: no insertion, no rebalancing, exactly the
// links and balances the description gives, with every right thread derived from the in-order
// sequence.
#ifndef POMEL_AVL_TESTS_SUPPORT_LINK_SHAPE_H
#define POMEL_AVL_TESTS_SUPPORT_LINK_SHAPE_H

#include "tree_support.h"

#include <string>

namespace avltest
{

// Builds the subtree that `text` describes, in the syntax shape() prints: a key, then '+' or '-'
// for a balance of +1 or -1 (none for 0), then "(left,right)" when the node has a child, either
// side possibly empty, e.g. "20+(,30+(,40))". The balances are taken as written, not measured,
// so a subtree can be made that is out of balance the way a repair finds it. A node without a
// right child gets right_thread 1 and its in-order successor as right; the last node's thread is
// `last_thread`, NULL by default, or a node outside the subtree to stand for the successor that a
// subtree inside a larger tree has. Keys must ascend in order; a malformed text fails the test
// and yields NULL.
e_avl_node *link_shape(Pool &pool, const std::string &text, e_avl_node *last_thread = nullptr);

} // namespace avltest

#endif
