// SPDX-License-Identifier: MIT
// The fuzz targets' checks of a whole tree. This file is built without the coverage
// instrumentation that guides the fuzzer (fuzz/CMakeLists.txt): the library's checker, inlined
// here, would otherwise flood it with features of its own branches.
#include "fuzz_tree.h"
#include "pomel_avl_check.h"

namespace fuzztree
{

namespace
{

// Pool records only, each once, canaries intact: what the library's checker cannot know.
struct Checker {
    bool seen[kPoolSize] = {};
    TreeFacts facts;

    // Recurses through the left subtree, the node, then the right subtree, so facts.in_order fills
    // in tree sequence. Returns the measured height, 1 for a leaf, without consulting the balance
    // field.
    int walk(e_avl_node *n, int depth)
    {
        const size_t i = index_of(n);
        FUZZ_CHECK(depth < 64, "node %d: deeper than any tree of the pool: a cycle?", key_of(n));
        FUZZ_CHECK(!seen[i], "node %d (record %zu) is linked twice", key_of(n), i);
        seen[i] = true;
        const Rec *r = rec_of(n);
        FUZZ_CHECK(r->canary_before == kCanary && r->canary_after == kCanary,
                   "node %d: canary around the header overwritten", r->key);
        // 0 marks a right child and 1 a thread; a higher value, such as the detached state 2, has
        // no place in a linked node.
        FUZZ_CHECK(n->right_thread <= 1, "node %d: right_thread %d inside a tree", r->key,
                   n->right_thread);
        const int hl = n->left != nullptr ? walk(n->left, depth + 1) : 0;
        facts.in_order.push_back(n);
        int hr = 0;
        // A non-null thread leads back up to an ancestor, so following it as a child would trip
        // the seen check.
        if (n->right_thread == 0) {
            FUZZ_CHECK(n->right != nullptr, "node %d: child link state with a NULL right", r->key);
            hr = walk(n->right, depth + 1);
        }
        return 1 + (hl > hr ? hl : hr);
    }
};

} // namespace

// The walk runs first and proves that the links end and that every node is a pool record, so the
// later checks work on a known shape of seq.size() nodes.
TreeFacts check_tree(e_avl_node *root, bool balanced, bool ordered)
{
    Checker c;
    if (root == nullptr) {
        return c.facts;
    }
    c.facts.height = c.walk(root, 0);
    std::vector<e_avl_node *> &seq = c.facts.in_order;
    if (balanced) {
        const e_avl_check_result r =
            e_avl_check_tree(root, ordered ? compare_recs : nullptr, seq.size());
        FUZZ_CHECK(r.code == E_AVL_CHECK_OK, "node %d: %s", r.node != nullptr ? key_of(r.node) : -1,
                   r.message);
        FUZZ_CHECK(c.facts.height <= avl_height_bound(seq.size()),
                   "height %d over the AVL bound for %zu nodes", c.facts.height, seq.size());
        return c.facts;
    }
    // With 2 at the root over 1 and 3, seq is 1, 2, 3: the thread of 1 must be seq[1], and the
    // thread of 3 must be null.
    for (size_t i = 0; i < seq.size(); ++i) {
        e_avl_node *succ = i + 1 < seq.size() ? seq[i + 1] : nullptr;
        if (succ != nullptr && ordered) {
            FUZZ_CHECK(compare_recs(seq[i], succ) == E_AVL_LESS, "order: %d before %d",
                       key_of(seq[i]), key_of(succ));
        }
        if (seq[i]->right_thread == 1) {
            FUZZ_CHECK(seq[i]->right == succ, "node %d: thread is not the in-order successor",
                       key_of(seq[i]));
        }
    }
    // seq.back() needs at least one node, which the early return for a null root guarantees.
    FUZZ_CHECK(seq.back()->right_thread == 1 && seq.back()->right == nullptr,
               "the last node %d does not hold the NULL thread", key_of(seq.back()));
    return c.facts;
}

void expect_unchanged(const TreeSnapshot &before, const e_avl_node *root_now, const char *what)
{
    FUZZ_CHECK(root_now == before.root, "%s changed the root", what);
    const auto *written = avltest::first_written(before);
    FUZZ_CHECK(written == nullptr, "%s wrote node %d", what,
               written != nullptr ? key_of(written->first) : 0);
}

} // namespace fuzztree
