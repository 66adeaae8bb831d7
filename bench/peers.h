/* The containers measured side by side: libpomel_avl and its peers, each behind the same small
 * adapter so that one workload template drives them all.
 *
 * Every peer holds the same records, a 64-bit key and a 32-byte payload. The intrusive ones
 * (libpomel_avl, Boost.Intrusive, BSD tree.h) embed their hook right after the key; the others
 * (std::set, GTree, tsearch) get the plain 40-byte record. Records live in one 64-byte aligned
 * array per peer, created before any timing, in the order of the pre-generated keys.
 *
 * Adapter interface: insert(i) links record i, find(key) and erase(key) say whether the key was
 * there, successor(key) answers the first key after key (0 for none), iterate() sums the keys in
 * order, clear() empties the container without timing. */
#ifndef POMEL_AVL_BENCH_PEERS_H
#define POMEL_AVL_BENCH_PEERS_H

#include "pomel_avl.h"

#include "pomel_avl.hpp"

#include <bsd/sys/tree.h>
#include <glib.h>
#include <search.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <boost/intrusive/avl_set.hpp>
#include <cstdint>
#include <new>
#include <set>
#include <vector>

namespace bench
{

constexpr size_t kPayload = 32;

/* The key generator every benchmark shares: distinct outputs for distinct inputs, in an order
 * unrelated to theirs. */
inline uint64_t splitmix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

/* The record without any hook: what std::set, GTree and tsearch hold. */
struct PlainRecord {
    uint64_t key;
    char payload[kPayload];
};

/* Records in one aligned block, constructed with the given keys, never moved. */
template <class Elem> class Pool
{
  public:
    explicit Pool(const std::vector<uint64_t> &keys) : size_(keys.size())
    {
        const size_t bytes = (sizeof(Elem) * size_ + 63) / 64 * 64;
        data_ = static_cast<Elem *>(aligned_alloc(64, bytes == 0 ? 64 : bytes));
        for (size_t i = 0; i < size_; ++i) {
            Elem *e = new (&data_[i]) Elem();
            e->key = keys[i];
        }
    }
    ~Pool()
    {
        for (size_t i = 0; i < size_; ++i) {
            data_[i].~Elem();
        }
        free(data_);
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    Elem &operator[](size_t i) { return data_[i]; }

  private:
    size_t size_;
    Elem *data_;
};

/* ---- libpomel_avl: comparator through a function pointer ------------------------------------ */

struct AvlRecord {
    uint64_t key;
    e_avl_node node;
    char payload[kPayload];
};

inline uint64_t avl_key(const void *node)
{
    return static_cast<const AvlRecord *>(
               static_cast<const void *>(static_cast<const char *>(node) -
                                         offsetof(AvlRecord, node)))
        ->key;
}

/* LESS 0, EQUAL 1, GREATER 2 without a branch; peers.cpp. */
int avl_compare(const void *a, const void *b);
inline int avl_compare_inline(const void *a, const void *b)
{
    const uint64_t ka = avl_key(a);
    const uint64_t kb = avl_key(b);
    return static_cast<int>(ka >= kb) + static_cast<int>(ka > kb);
}

struct PomelAvl {
    static constexpr const char *name = "pomel_avl";
    static constexpr bool stores_copy = false;
    using Elem = AvlRecord;
    Pool<Elem> pool;
    e_avl_node *root = nullptr;
    e_avl_compare_fn compare = avl_compare;

    explicit PomelAvl(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i)
    {
        int height_changed;
        e_avl_insert(nullptr, 0, &root, &pool[i].node, &height_changed, compare);
    }
    bool find(uint64_t key) const
    {
        AvlRecord probe;
        probe.key = key;
        return e_avl_search(root, &probe.node, compare) != nullptr;
    }
    uint64_t successor(uint64_t key) const
    {
        AvlRecord probe;
        probe.key = key;
        const e_avl_node *next = e_avl_get_next(root, &probe.node, compare);
        return next == nullptr ? 0 : avl_key(next);
    }
    bool erase(uint64_t key)
    {
        AvlRecord probe;
        probe.key = key;
        int height_changed;
        return e_avl_delete(nullptr, 0, &root, &probe.node, &height_changed, compare) != nullptr;
    }
    /* By threads: e_avl_get_first, then e_avl_get_next_threaded. */
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            sum += avl_key(n);
        }
        return sum;
    }
    /* By the library's walk, with a visit callback through a pointer. */
    uint64_t walk() const
    {
        uint64_t sum = 0;
        e_avl_walk(
            root,
            [](e_avl_node *n, void *arg) {
                *static_cast<uint64_t *>(arg) += avl_key(n);
                return 1;
            },
            &sum);
        return sum;
    }
    void clear() { root = nullptr; /* insertion writes the whole header again */ }
};

/* ---- libpomel_avl through its typed C++ interface, on the same records -------------------
 * pomel_avl::set runs the same engine with its comparison (the key member and std::less)
 * inlined; beside the raw calls above it shows what the typed interface costs. The record keeps
 * its plain e_avl_node, so no safe-link check runs. */

struct PomelAvlCxx {
    static constexpr const char *name = "pomel_avl_cxx";
    static constexpr bool stores_copy = false;
    using Elem = AvlRecord;
    using Set = pomel_avl::set<AvlRecord, &AvlRecord::node, pomel_avl::key_member<&AvlRecord::key>>;

    Pool<Elem> pool;
    Set set;

    explicit PomelAvlCxx(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    bool find(uint64_t key) const { return set.contains(key); }
    uint64_t successor(uint64_t key) const
    {
        const AvlRecord *next = set.successor(key);
        return next == nullptr ? 0 : next->key;
    }
    bool erase(uint64_t key) { return set.erase_key(key) != nullptr; }
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (const AvlRecord &r : set) {
            sum += r.key;
        }
        return sum;
    }
    uint64_t walk() const
    {
        uint64_t sum = 0;
        set.walk([&sum](const AvlRecord &r) { sum += r.key; });
        return sum;
    }
    void clear() { set.clear(); }
};

/* ---- std::set: comparator inlined; allocates one node per element --------------------------- */

struct PlainLess {
    using is_transparent = void;
    bool operator()(const PlainRecord &a, const PlainRecord &b) const { return a.key < b.key; }
    bool operator()(const PlainRecord &a, uint64_t b) const { return a.key < b; }
    bool operator()(uint64_t a, const PlainRecord &b) const { return a < b.key; }
};

struct StdSet {
    static constexpr const char *name = "std_set";
    static constexpr bool stores_copy = true;
    using Elem = PlainRecord;
    Pool<Elem> pool;
    std::set<PlainRecord, PlainLess> set;

    explicit StdSet(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    bool find(uint64_t key) const { return set.find(key) != set.end(); }
    uint64_t successor(uint64_t key) const
    {
        auto it = set.upper_bound(key);
        return it == set.end() ? 0 : it->key;
    }
    bool erase(uint64_t key)
    {
        auto it = set.find(key);
        if (it == set.end()) {
            return false;
        }
        set.erase(it);
        return true;
    }
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (const PlainRecord &r : set) {
            sum += r.key;
        }
        return sum;
    }
    void clear() { set.clear(); }
};

/* ---- Boost.Intrusive avl_set: comparator inlined; default link mode (safe_link) ------------- */

namespace bi = boost::intrusive;

template <class Hook> struct BoostRecord {
    uint64_t key;
    Hook hook;
    char payload[kPayload];
};

struct KeyLess {
    template <class R> bool operator()(const R &a, const R &b) const { return a.key < b.key; }
    template <class R> bool operator()(const R &a, uint64_t b) const { return a.key < b; }
    template <class R> bool operator()(uint64_t a, const R &b) const { return a < b.key; }
};

template <class Hook, const char *Name> struct BoostAvl {
    static constexpr const char *name = Name;
    static constexpr bool stores_copy = false;
    using Elem = BoostRecord<Hook>;
    using Set = bi::avl_set<Elem, bi::member_hook<Elem, Hook, &Elem::hook>, bi::compare<KeyLess>>;
    Pool<Elem> pool;
    Set set;

    explicit BoostAvl(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    bool find(uint64_t key) const { return set.find(key, KeyLess()) != set.end(); }
    uint64_t successor(uint64_t key) const
    {
        auto it = set.upper_bound(key, KeyLess());
        return it == set.end() ? 0 : it->key;
    }
    bool erase(uint64_t key) { return set.erase(key, KeyLess()) != 0; }
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (const Elem &r : set) {
            sum += r.key;
        }
        return sum;
    }
    void clear() { set.clear(); }
};

inline constexpr char kBoostDefault[] = "boost_avl";
inline constexpr char kBoostSmall[] = "boost_avl_small";
using BoostAvlDefault = BoostAvl<bi::avl_set_member_hook<>, kBoostDefault>;
using BoostAvlSmall = BoostAvl<bi::avl_set_member_hook<bi::optimize_size<true>>, kBoostSmall>;

/* ---- BSD tree.h red-black tree: comparator a static function the generated code inlines ---- */

struct BsdRecord {
    uint64_t key;
    RB_ENTRY(BsdRecord) entry;
    char payload[kPayload];
};

/* The generated tree functions: bsd_rb.cpp, with the comparator in the same unit. */
RB_HEAD(bsd_tree, BsdRecord);
BsdRecord *bsd_insert(bsd_tree *head, BsdRecord *r);
BsdRecord *bsd_find(bsd_tree *head, uint64_t key);
BsdRecord *bsd_nfind(bsd_tree *head, uint64_t key);
BsdRecord *bsd_remove(bsd_tree *head, BsdRecord *r);
BsdRecord *bsd_min(bsd_tree *head);
BsdRecord *bsd_next(BsdRecord *r);

struct BsdRb {
    static constexpr const char *name = "bsd_rb";
    static constexpr bool stores_copy = false;
    using Elem = BsdRecord;
    Pool<Elem> pool;
    bsd_tree head = RB_INITIALIZER(&head);

    explicit BsdRb(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { bsd_insert(&head, &pool[i]); }
    bool find(uint64_t key) { return bsd_find(&head, key) != nullptr; }
    /* NFIND answers the least key >= key: for an absent key, its successor. */
    uint64_t successor(uint64_t key)
    {
        const BsdRecord *r = bsd_nfind(&head, key);
        return r == nullptr ? 0 : r->key;
    }
    bool erase(uint64_t key)
    {
        BsdRecord *r = bsd_find(&head, key);
        if (r == nullptr) {
            return false;
        }
        bsd_remove(&head, r);
        return true;
    }
    uint64_t iterate()
    {
        uint64_t sum = 0;
        for (BsdRecord *r = bsd_min(&head); r != nullptr; r = bsd_next(r)) {
            sum += r->key;
        }
        return sum;
    }
    void clear() { RB_INIT(&head); }
};

/* ---- GLib GTree: comparator through a function pointer; allocates one node per element ----- */

struct GTreePeer {
    static constexpr const char *name = "gtree";
    static constexpr bool stores_copy = false;
    using Elem = PlainRecord;
    static gint compare(gconstpointer a, gconstpointer b);

    Pool<Elem> pool;
    GTree *tree = g_tree_new(compare);

    explicit GTreePeer(const std::vector<uint64_t> &keys) : pool(keys) {}
    ~GTreePeer() { g_tree_destroy(tree); }
    GTreePeer(const GTreePeer &) = delete;
    GTreePeer &operator=(const GTreePeer &) = delete;
    void insert(size_t i) { g_tree_insert(tree, &pool[i], &pool[i]); }
    bool find(uint64_t key) const
    {
        PlainRecord probe;
        probe.key = key;
        return g_tree_lookup(tree, &probe) != nullptr;
    }
    /* upper_bound: the first key strictly after key. */
    uint64_t successor(uint64_t key) const
    {
        PlainRecord probe;
        probe.key = key;
        GTreeNode *n = g_tree_upper_bound(tree, &probe);
        return n == nullptr ? 0 : static_cast<const PlainRecord *>(g_tree_node_key(n))->key;
    }
    bool erase(uint64_t key)
    {
        PlainRecord probe;
        probe.key = key;
        return g_tree_remove(tree, &probe) != 0;
    }
    /* GTree is threaded too: g_tree_node_first, then g_tree_node_next. */
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (GTreeNode *n = g_tree_node_first(tree); n != nullptr; n = g_tree_node_next(n)) {
            sum += static_cast<const PlainRecord *>(g_tree_node_key(n))->key;
        }
        return sum;
    }
    /* g_tree_foreach, with its callback through a pointer. */
    uint64_t walk() const
    {
        uint64_t sum = 0;
        g_tree_foreach(
            tree,
            [](gpointer key, gpointer, gpointer arg) -> gboolean {
                *static_cast<uint64_t *>(arg) += static_cast<const PlainRecord *>(key)->key;
                return FALSE;
            },
            &sum);
        return sum;
    }
    void clear()
    {
        g_tree_destroy(tree);
        tree = g_tree_new(compare);
    }
};

/* ---- glibc tsearch: comparator through a function pointer; allocates one node per element --- */

struct TSearch {
    static constexpr const char *name = "tsearch";
    static constexpr bool stores_copy = false;
    using Elem = PlainRecord;
    static int compare(const void *a, const void *b);

    Pool<Elem> pool;
    void *root = nullptr;

    explicit TSearch(const std::vector<uint64_t> &keys) : pool(keys) {}
    ~TSearch() { clear(); }
    TSearch(const TSearch &) = delete;
    TSearch &operator=(const TSearch &) = delete;
    void insert(size_t i) { tsearch(&pool[i], &root, compare); }
    bool find(uint64_t key) const
    {
        PlainRecord probe;
        probe.key = key;
        return tfind(&probe, &root, compare) != nullptr;
    }
    bool erase(uint64_t key)
    {
        PlainRecord probe;
        probe.key = key;
        return tdelete(&probe, &root, compare) != nullptr;
    }
    /* twalk_r: glibc's recursive walk, its action called through a pointer. */
    uint64_t walk() const
    {
        uint64_t sum = 0;
        twalk_r(
            root,
            [](const void *nodep, VISIT which, void *arg) {
                if (which == postorder || which == leaf) {
                    *static_cast<uint64_t *>(arg) +=
                        (*static_cast<const PlainRecord *const *>(nodep))->key;
                }
            },
            &sum);
        return sum;
    }
    void clear()
    {
        tdestroy(root, [](void *) {});
        root = nullptr;
    }
};

} // namespace bench

#endif
