// SPDX-License-Identifier: MIT
#include "tree_support.h"

#include "pomel_avl_check.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace avltest
{

// Builds trees of keyed records through the library's insert, then checks them or turns them into
// key lists, text and plain field values for comparison. Both public checks go through check_with,
// which looks at the canaries, then runs the library checker, and adds the printed shape to most
// failures. The pool owns the records and a tree only links them, so the pool must outlive its
// tree. A thread walk is cut off by key count and the recursive walks by depth, so a cycle met
// there ends in a result.
int compare_items(const void *a, const void *b)
{
    const int ka = key_of(static_cast<const e_avl_node *>(a));
    const int kb = key_of(static_cast<const e_avl_node *>(b));
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

void call_log_overflow(size_t limit)
{
    std::fprintf(stderr,
                 "a callback was called more than %zu times: the operation under test does not "
                 "end\n",
                 limit);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

Item *Pool::make(int key)
{
    // Each record has its own allocation: growth of the vector moves only the pointers, and links
    // between nodes stay valid.
    items_.push_back(std::make_unique<Item>(key));
    return items_.back().get();
}

e_avl_node *build_tree(Pool &pool, const std::vector<int> &keys)
{
    e_avl_node *root = nullptr;
    for (int k : keys) {
        Item *item = pool.make(k);
        int height_changed = -1;
        e_avl_node *linked =
            e_avl_insert(nullptr, 0, &root, &item->node, &height_changed, compare_items);
        // A key already in the tree fails here, but EXPECT lets the loop go on with the remaining
        // keys.
        EXPECT_EQ(linked, &item->node) << "key " << k << " was not inserted";
    }
    return root;
}

// With a non-zero right_thread, right is no child; descending through a thread would climb back to
// an ancestor.
static bool has_right_child(const e_avl_node *n)
{
    return n->right_thread == 0 && n->right != nullptr;
}

std::vector<int> keys_by_threads(e_avl_node *root, size_t limit)
{
    std::vector<int> keys;
    e_avl_node *n = e_avl_get_first(root);
    for (; n != nullptr && keys.size() <= limit; n = e_avl_get_next_threaded(n)) {
        keys.push_back(key_of(n));
    }
    return keys;
}

namespace
{

// A write outside the four header fields shows in the canaries. Child links only, and no deeper
// than the library checker goes, so a cycle is left for it to report.
const e_avl_node *first_broken_canary(const e_avl_node *n, int depth)
{
    if (n == nullptr || depth > E_AVL_CHECK_MAX_DEPTH) {
        return nullptr;
    }
    // Tested before its links are followed, so the damaged node nearest the root on a path is the
    // one named.
    if (!item_of(n)->canaries_intact()) {
        return n;
    }
    if (const e_avl_node *bad = first_broken_canary(n->left, depth + 1)) {
        return bad;
    }
    return n->right_thread == 0 ? first_broken_canary(n->right, depth + 1) : nullptr;
}

} // namespace

namespace
{

testing::AssertionResult check_with(const e_avl_node *root, e_avl_compare_fn compare,
                                    long expected_count)
{
    if (const e_avl_node *bad = first_broken_canary(root, 1)) {
        return testing::AssertionFailure()
               << "node " << key_of(bad) << ": canary around the header overwritten";
    }
    // Zero is a real expectation, an empty tree; only a negative count turns the comparison off.
    const size_t expected =
        expected_count >= 0 ? static_cast<size_t>(expected_count) : E_AVL_CHECK_ANY_COUNT;
    const e_avl_check_result r = e_avl_check_tree(root, compare, expected);
    if (r.code == E_AVL_CHECK_OK) {
        return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    if (r.code == E_AVL_CHECK_COUNT) {
        // Expecting 5, a count of 6 reads "at least 6 nodes" and a count of 4 reads "4 nodes".
        failure << (r.count > expected ? "at least " : "") << r.count << " nodes, expected "
                << expected_count;
        return failure;
    }
    failure << "node " << key_of(r.node) << ": " << r.message << " in " << shape(root);
    return failure;
}

} // namespace

testing::AssertionResult check_tree(const e_avl_node *root, long expected_count)
{
    return check_with(root, compare_items, expected_count);
}

testing::AssertionResult check_structure(const e_avl_node *root, long expected_count)
{
    return check_with(root, nullptr, expected_count);
}

namespace
{

// Bounded, so that a broken tree with a cycle of child links still prints.
std::string shape_to_depth(const e_avl_node *root, int depth)
{
    if (root == nullptr) {
        return "";
    }
    if (depth > E_AVL_CHECK_MAX_DEPTH) {
        return "...";
    }
    std::string s = std::to_string(key_of(root));
    // Only the sign is shown: balances of 1 and 2 print alike.
    if (root->balance > 0) {
        s += '+';
    } else if (root->balance < 0) {
        s += '-';
    }
    const bool right = has_right_child(root);
    // A missing left child leaves its place empty before the comma: 5 with only a right child 8
    // and balance 1 gives "5+(,8)".
    if (root->left != nullptr || right) {
        s += '(' + shape_to_depth(root->left, depth + 1) + ',' +
             (right ? shape_to_depth(root->right, depth + 1) : "") + ')';
    }
    return s;
}

} // namespace

std::string shape(const e_avl_node *root) { return shape_to_depth(root, 1); }

Fields fields_of(const e_avl_node *node)
{
    // right may be a thread here, so its key means child or successor depending on right_thread. A
    // link to key 0 looks like NULL.
    return Fields{node->left ? key_of(node->left) : 0, node->right ? key_of(node->right) : 0,
                  node->right_thread, node->balance};
}

std::ostream &operator<<(std::ostream &os, const Fields &f)
{
    return os << "{left " << f.left << ", right " << f.right << ", state " << f.right_thread
              << ", balance " << f.balance << "}";
}

} // namespace avltest
