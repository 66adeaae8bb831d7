// SPDX-License-Identifier: MIT
#include "tree_facts.h"

#include <cmath>
#include <cstring>

namespace avltest
{

namespace
{

// Measures trees through child links alone, without calling the library. A right link counts as a
// child only while right_thread is 0, which keeps each recursion from leaving its subtree along a
// thread. Snapshots pair every node's address with a copy of its header, and first_written later
// compares the two.
bool has_right_child(const e_avl_node *n) { return n->right_thread == 0 && n->right != nullptr; }

void copy_headers(const e_avl_node *n, TreeSnapshot &s)
{
    if (n == nullptr) {
        return;
    }
    s.headers.emplace_back(n, *n);
    copy_headers(n->left, s);
    if (has_right_child(n)) {
        copy_headers(n->right, s);
    }
}

void collect(e_avl_node *n, std::vector<e_avl_node *> &out)
{
    if (n == nullptr) {
        return;
    }
    collect(n->left, out);
    out.push_back(n);
    if (n->right_thread == 0) {
        collect(n->right, out);
    }
}

} // namespace

int height(const e_avl_node *root)
{
    if (root == nullptr) {
        return 0;
    }
    const int hl = height(root->left);
    const int hr = has_right_child(root) ? height(root->right) : 0;
    return 1 + (hl > hr ? hl : hr);
}

double avl_height_bound(size_t n)
{
    // For n = 4 this gives about 3.40, so such a tree has a height of at most 3.
    return 1.4405 * std::log2(static_cast<double>(n) + 2.0) - 0.3277;
}

std::vector<e_avl_node *> nodes_in_order(e_avl_node *root)
{
    std::vector<e_avl_node *> out;
    collect(root, out);
    return out;
}

TreeSnapshot snapshot(const e_avl_node *root)
{
    TreeSnapshot s;
    s.root = root;
    copy_headers(root, s);
    return s;
}

const std::pair<const e_avl_node *, e_avl_node> *first_written(const TreeSnapshot &before)
{
    for (const auto &entry : before.headers) {
        if (std::memcmp(entry.first, &entry.second, sizeof(e_avl_node)) != 0) {
            // Points into the snapshot, so it is valid only as long as that is.
            return &entry;
        }
    }
    return nullptr;
}

} // namespace avltest
