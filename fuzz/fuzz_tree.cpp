#include "fuzz_tree.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_TREE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_TREE_ASAN 1
#endif

// Valgrind's client requests are asm in AT&T syntax only; a build in another dialect
// (-masm=intel) defines NVALGRIND, valgrind.h's own switch, and goes without them.
#if defined(FUZZ_TREE_ASAN)
#include <sanitizer/asan_interface.h>
#elif !defined(NVALGRIND) && __has_include(<valgrind/memcheck.h>)
#define FUZZ_TREE_VALGRIND 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#include <valgrind/memcheck.h>
#endif

namespace fuzztree
{

Rec g_pool[kPoolSize];
Rec g_keys[2];

void fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("fuzz check failed: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}

namespace
{

FUZZ_UNCOVERED Rec *rec_unchecked(const e_avl_node *node)
{
    return reinterpret_cast<Rec *>(reinterpret_cast<uintptr_t>(node) - offsetof(Rec, node));
}

FUZZ_UNCOVERED bool is_key_record(const e_avl_node *node)
{
    return node == &g_keys[0].node || node == &g_keys[1].node;
}

} // namespace

FUZZ_UNCOVERED bool in_pool(const e_avl_node *node)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(node);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&g_pool[0].node);
    const uintptr_t end = first + kPoolSize * sizeof(Rec);
    return p >= first && p < end && (p - first) % sizeof(Rec) == 0;
}

FUZZ_UNCOVERED size_t index_of(const e_avl_node *node)
{
    FUZZ_CHECK(in_pool(node), "%p is no pool record's header", static_cast<const void *>(node));
    return static_cast<size_t>(rec_unchecked(node) - g_pool);
}

FUZZ_UNCOVERED Rec *rec_of(const e_avl_node *node)
{
    FUZZ_CHECK(in_pool(node) || is_key_record(node), "%p is no record's header",
               static_cast<const void *>(node));
    return rec_unchecked(node);
}

int key_of(const e_avl_node *node) { return rec_of(node)->key; }

int compare_recs(const void *a, const void *b)
{
    const int ka = key_of(static_cast<const e_avl_node *>(a));
    const int kb = key_of(static_cast<const e_avl_node *>(b));
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

void reset_pool(uint8_t fill)
{
    for (size_t i = 0; i < kPoolSize; ++i) {
        allow(&g_pool[i]);
        g_pool[i].key = static_cast<int>(i);
        g_pool[i].canary_before = kCanary;
        memset(&g_pool[i].node, fill, sizeof g_pool[i].node);
        g_pool[i].canary_after = kCanary;
    }
    for (Rec &k : g_keys) {
        k.key = 0;
        k.canary_before = kCanary;
        memset(&k.node, fill, sizeof k.node);
        k.canary_after = kCanary;
    }
}

FUZZ_UNCOVERED void forbid(Rec *rec)
{
#if defined(FUZZ_TREE_ASAN)
    ASAN_POISON_MEMORY_REGION(&rec->node, sizeof rec->node);
#elif defined(FUZZ_TREE_VALGRIND)
    VALGRIND_MAKE_MEM_NOACCESS(&rec->node, sizeof rec->node);
#else
    static_cast<void>(rec);
#endif
}

FUZZ_UNCOVERED void allow(Rec *rec)
{
#if defined(FUZZ_TREE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(&rec->node, sizeof rec->node);
#elif defined(FUZZ_TREE_VALGRIND)
    VALGRIND_MAKE_MEM_DEFINED(&rec->node, sizeof rec->node);
#else
    static_cast<void>(rec);
#endif
}

FUZZ_UNCOVERED bool poisoning_active()
{
#if defined(FUZZ_TREE_ASAN)
    return true;
#elif defined(FUZZ_TREE_VALGRIND)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

namespace
{

struct Checker {
    bool balanced;
    bool seen[kPoolSize] = {};
    std::vector<e_avl_node *> ancestors;
    TreeFacts facts;

    FUZZ_UNCOVERED int walk(e_avl_node *n, int depth)
    {
        const size_t i = index_of(n);
        FUZZ_CHECK(depth < 64, "node %d: deeper than any tree of the pool: a cycle?", key_of(n));
        FUZZ_CHECK(!seen[i], "node %d (record %zu) is linked twice", key_of(n), i);
        seen[i] = true;
        const Rec *r = rec_of(n);
        FUZZ_CHECK(r->canary_before == kCanary && r->canary_after == kCanary,
                   "node %d: canary around the header overwritten", r->key);
        FUZZ_CHECK(n->right_thread <= 1, "node %d: right_thread %d inside a tree", r->key,
                   n->right_thread);
        ancestors.push_back(n);
        const int hl = n->left != nullptr ? walk(n->left, depth + 1) : 0;
        facts.in_order.push_back(n);
        int hr = 0;
        if (n->right_thread == 0) {
            FUZZ_CHECK(n->right != nullptr, "node %d: child link state with a NULL right", r->key);
            hr = walk(n->right, depth + 1);
        } else if (n->right != nullptr) {
            bool ancestor = false;
            for (const e_avl_node *a : ancestors) {
                ancestor = ancestor || a == n->right;
            }
            FUZZ_CHECK(ancestor, "node %d: thread to %p, which is no ancestor", r->key,
                       static_cast<void *>(n->right));
        }
        ancestors.pop_back();
        if (balanced) {
            FUZZ_CHECK(n->balance == hr - hl, "node %d: balance %d, heights differ by %d", r->key,
                       n->balance, hr - hl);
            FUZZ_CHECK(n->balance >= -1 && n->balance <= 1, "node %d: balance %d", r->key,
                       n->balance);
        }
        return 1 + (hl > hr ? hl : hr);
    }
};

} // namespace

FUZZ_UNCOVERED TreeFacts check_tree(e_avl_node *root, bool balanced, bool ordered)
{
    Checker c;
    c.balanced = balanced;
    if (root == nullptr) {
        return c.facts;
    }
    c.facts.height = c.walk(root, 0);
    std::vector<e_avl_node *> &seq = c.facts.in_order;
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
    FUZZ_CHECK(seq.back()->right_thread == 1 && seq.back()->right == nullptr,
               "the last node %d does not hold the NULL thread", key_of(seq.back()));
    FUZZ_CHECK(seq.front()->left == nullptr, "the first node has a left link");
    if (balanced) {
        FUZZ_CHECK(c.facts.height <= avl_height_bound(seq.size()),
                   "height %d over the AVL bound for %zu nodes", c.facts.height, seq.size());
    }
    return c.facts;
}

FUZZ_UNCOVERED int height_of(const e_avl_node *root)
{
    if (root == nullptr) {
        return 0;
    }
    const int hl = height_of(root->left);
    const int hr = root->right_thread == 0 && root->right != nullptr ? height_of(root->right) : 0;
    return 1 + (hl > hr ? hl : hr);
}

double avl_height_bound(size_t n)
{
    return 1.4405 * std::log2(static_cast<double>(n) + 2.0) - 0.3277;
}

void silence_stdout()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    fflush(stdout);
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

} // namespace fuzztree
