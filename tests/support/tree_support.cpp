#include "tree_support.h"

#include <ostream>
#include <sstream>

namespace avltest
{

int compare_items(const void *a, const void *b)
{
    const int ka = key_of(static_cast<const e_avl_node *>(a));
    const int kb = key_of(static_cast<const e_avl_node *>(b));
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

thread_local CompareLog *g_compare_log = nullptr;

int compare_logged(const void *a, const void *b)
{
    if (g_compare_log != nullptr) {
        g_compare_log->calls.emplace_back(key_of(static_cast<const e_avl_node *>(a)),
                                          key_of(static_cast<const e_avl_node *>(b)));
    }
    return compare_items(a, b);
}

thread_local CompareScript g_compare_script;

int compare_scripted(const void *a, const void *b)
{
    ++g_compare_script.calls;
    if (g_compare_script.calls == g_compare_script.at) {
        return g_compare_script.answer;
    }
    return compare_items(a, b);
}

Item *Pool::make(int key)
{
    items_.push_back(std::make_unique<Item>(key));
    return items_.back().get();
}

std::vector<Item *> Pool::make_all(const std::vector<int> &keys)
{
    std::vector<Item *> out;
    for (int k : keys) {
        out.push_back(make(k));
    }
    return out;
}

e_avl_node *build_tree(Pool &pool, const std::vector<int> &keys)
{
    e_avl_node *root = nullptr;
    for (int k : keys) {
        Item *item = pool.make(k);
        int height_changed = -1;
        e_avl_node *linked =
            e_avl_insert(nullptr, 0, &root, &item->node, &height_changed, compare_items);
        EXPECT_EQ(linked, &item->node) << "key " << k << " was not inserted";
    }
    return root;
}

static bool has_right_child(const e_avl_node *n)
{
    return n->right_thread == 0 && n->right != nullptr;
}

int height(const e_avl_node *root)
{
    if (root == nullptr) {
        return 0;
    }
    const int hl = height(root->left);
    const int hr = has_right_child(root) ? height(root->right) : 0;
    return 1 + (hl > hr ? hl : hr);
}

size_t count_nodes(const e_avl_node *root)
{
    if (root == nullptr) {
        return 0;
    }
    return 1 + count_nodes(root->left) + (has_right_child(root) ? count_nodes(root->right) : 0);
}

std::vector<int> keys_by_threads(e_avl_node *root)
{
    std::vector<int> keys;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        keys.push_back(key_of(n));
    }
    return keys;
}

namespace
{

struct Checker {
    std::vector<const e_avl_node *> in_order;
    std::vector<const e_avl_node *> ancestors;
    std::string error;

    bool fail(const e_avl_node *n, const std::string &what)
    {
        std::ostringstream os;
        os << "node " << key_of(n) << ": " << what;
        error = os.str();
        return false;
    }

    // Returns false on the first broken invariant; height is the subtree's measured height.
    bool walk(const e_avl_node *n, int depth, int &h)
    {
        if (depth > 200) {
            return fail(n, "deeper than any balanced tree: a cycle?");
        }
        if (!item_of(n)->canaries_intact()) {
            return fail(n, "canary around the header overwritten");
        }
        if (n->right_thread > 1) {
            return fail(n, "right_thread " + std::to_string(n->right_thread) + " in a tree");
        }
        int hl = 0;
        int hr = 0;
        ancestors.push_back(n);
        if (n->left != nullptr && !walk(n->left, depth + 1, hl)) {
            return false;
        }
        in_order.push_back(n);
        if (n->right_thread == 0) {
            if (n->right == nullptr) {
                return fail(n, "child link state with a NULL right");
            }
            if (!walk(n->right, depth + 1, hr)) {
                return false;
            }
        } else if (n->right != nullptr) {
            bool is_ancestor = false;
            for (const e_avl_node *a : ancestors) {
                is_ancestor = is_ancestor || a == n->right;
            }
            if (!is_ancestor) {
                return fail(n, "thread to " + std::to_string(key_of(n->right)) +
                                   ", which is no ancestor");
            }
        }
        ancestors.pop_back();
        if (n->balance != hr - hl) {
            return fail(n, "balance " + std::to_string(n->balance) + " but heights differ by " +
                               std::to_string(hr - hl));
        }
        if (n->balance < -1 || n->balance > 1) {
            return fail(n, "balance " + std::to_string(n->balance) + " out of range");
        }
        h = 1 + (hl > hr ? hl : hr);
        return true;
    }
};

} // namespace

testing::AssertionResult check_tree(const e_avl_node *root, long expected_count)
{
    Checker c;
    int h = 0;
    if (root != nullptr && !c.walk(root, 0, h)) {
        return testing::AssertionFailure() << c.error << " in " << shape(root);
    }
    for (size_t i = 0; i + 1 < c.in_order.size(); ++i) {
        if (compare_items(c.in_order[i], c.in_order[i + 1]) != E_AVL_LESS) {
            return testing::AssertionFailure()
                   << "order: " << key_of(c.in_order[i]) << " before " << key_of(c.in_order[i + 1]);
        }
    }
    for (size_t i = 0; i < c.in_order.size(); ++i) {
        const e_avl_node *n = c.in_order[i];
        const e_avl_node *succ = i + 1 < c.in_order.size() ? c.in_order[i + 1] : nullptr;
        if (n->right_thread == 1 && n->right != succ) {
            return testing::AssertionFailure()
                   << "node " << key_of(n) << ": thread is not the in-order successor";
        }
        if (succ == nullptr && n->right_thread != 1) {
            return testing::AssertionFailure()
                   << "the last node " << key_of(n) << " does not hold the NULL thread";
        }
    }
    if (expected_count >= 0 && c.in_order.size() != static_cast<size_t>(expected_count)) {
        return testing::AssertionFailure()
               << c.in_order.size() << " nodes, expected " << expected_count;
    }
    return testing::AssertionSuccess();
}

std::string shape(const e_avl_node *root)
{
    if (root == nullptr) {
        return "";
    }
    std::string s = std::to_string(key_of(root));
    if (root->balance > 0) {
        s += '+';
    } else if (root->balance < 0) {
        s += '-';
    }
    const bool right = has_right_child(root);
    if (root->left != nullptr || right) {
        s += '(' + shape(root->left) + ',' + (right ? shape(root->right) : "") + ')';
    }
    return s;
}

Fields fields_of(const e_avl_node *node)
{
    return Fields{node->left ? key_of(node->left) : 0, node->right ? key_of(node->right) : 0,
                  node->right_thread, node->balance};
}

std::ostream &operator<<(std::ostream &os, const Fields &f)
{
    return os << "{left " << f.left << ", right " << f.right << ", state " << f.right_thread
              << ", balance " << f.balance << "}";
}

} // namespace avltest
