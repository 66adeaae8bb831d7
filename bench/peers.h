/* SPDX-License-Identifier: MIT */
/* The containers measured side by side: libpomel_avl and its peers, each behind the same small
 * adapter so that one workload template drives them all.
 *
 * Every peer holds the same records, a 64-bit key and a 32-byte payload. The intrusive ones
 * (libpomel_avl, Boost.Intrusive, BSD tree.h) embed their hook right after the key; the others
 * (std::set, GTree, tsearch) get the plain 40-byte record. Records live in one 64-byte aligned
 * array per peer, created before any timing, in the order of the pre-generated keys.
 *
 * Adapter interface: name, and form (how it compares: "branchy" or "branchless" for a comparator
 * called through a pointer, "inline" for a comparison compiled into the container); insert(i)
 * links record i, find(key) and erase(key) say whether the key was there, successor(key) answers
 * the first key after key (0 for none), iterate() sums the keys in order, clear() empties the
 * container without timing, pool.rekey(keys, n) gives the first n records of an empty container
 * new keys. A container with reads_only = true (the floor) is built like any other but only
 * searched.
 *
 * Optional members, each found by the trait at the end of this file, so that a container takes
 * part in a workload as soon as its adapter has the member: push_back(i) and insert_end(i) link
 * record i as the new maximum (push_back, and insertion with end() as the hint);
 * erase_record(i) unlinks record i itself and says whether it was linked; neighbours(i) answers
 * the keys before and after record i's (0 for none) while it is linked. A multiset adapter
 * (multi = true) takes records with equal keys; it carries the name of the set of its family,
 * since the workload's name says that it inserts into a multiset. */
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
#include <iterator>
#include <new>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench
{

constexpr size_t kPayload = 32;

/* How a comparator called through a pointer is written. Every such container (ours through the C
 * calls, GTree, tsearch, the floor) gets the same body, three_way<F>, in one of two forms. */
enum class Form { branchy, branchless };

constexpr const char *form_name(Form f) { return f == Form::branchy ? "branchy" : "branchless"; }

/* -1, 0 or 1 as a orders before, with or after b. The branchy form is the usual way to write it,
 * and gcc keeps a branch on "less" in it; the branch-free one compiles to two flag reads. */
template <Form F> inline int three_way(uint64_t a, uint64_t b)
{
    if constexpr (F == Form::branchy) {
        return a < b ? -1 : a == b ? 0 : 1;
    } else {
        return static_cast<int>(a > b) - static_cast<int>(a < b);
    }
}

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

/* The keys on either side of a linked record; 0 where it is the first or the last. */
struct Neighbours {
    uint64_t before;
    uint64_t after;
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
    /* New keys for the first count records, while no container links them. */
    void rekey(const uint64_t *keys, size_t count)
    {
        for (size_t i = 0; i < count && i < size_; ++i) {
            data_[i].key = keys[i];
        }
    }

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

/* E_AVL_LESS 0, E_AVL_EQUAL 1, E_AVL_GREATER 2: three_way<F> shifted by one; peers.cpp, so
 * that no caller can inline it. */
template <Form F> int avl_compare(const void *a, const void *b);

template <Form F> struct PomelAvl {
    static constexpr const char *name = "pomel_avl";
    static constexpr const char *form = form_name(F);
    static constexpr bool stores_copy = false;
    using Elem = AvlRecord;
    Pool<Elem> pool;
    e_avl_node *root = nullptr;
    e_avl_compare_fn compare = avl_compare<F>;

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
    /* The record's own header is the key: the descent compares it with each node on the way. */
    bool erase_record(size_t i)
    {
        int height_changed;
        return e_avl_delete(nullptr, 0, &root, &pool[i].node, &height_changed, compare) ==
               &pool[i].node;
    }
    /* After by the record's thread, before by a descent from the root. */
    Neighbours neighbours(size_t i)
    {
        const e_avl_node *after = e_avl_get_next_threaded(&pool[i].node);
        const e_avl_node *before = e_avl_get_prev(root, &pool[i].node, compare);
        return {before == nullptr ? 0 : avl_key(before), after == nullptr ? 0 : avl_key(after)};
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

/* ---- The floor: the least a descent through a comparator pointer can do --------------------
 * One comparator call through the pointer and one node load per level, over the very tree that
 * e_avl_insert built (a second copy, built from the same keys in the same order, so that it has
 * the same shape and layout but caches of its own). Each level's turn is a conditional move (csel
 * on aarch64), never a branch; the only branches end the descent. It answers as e_avl_search and
 * e_avl_get_next do, out-of-range answers included. floor.cpp. */

const e_avl_node *floor_search(const e_avl_node *root, const void *key, e_avl_compare_fn compare);
const e_avl_node *floor_next(const e_avl_node *root, const void *key, e_avl_compare_fn compare);

template <Form F> struct Floor {
    static constexpr const char *name = "floor";
    static constexpr const char *form = form_name(F);
    static constexpr bool reads_only = true;
    using Elem = AvlRecord;
    PomelAvl<F> tree;

    explicit Floor(const std::vector<uint64_t> &keys) : tree(keys) {}
    void insert(size_t i) { tree.insert(i); } /* builds the tree; never timed */
    bool find(uint64_t key) const
    {
        AvlRecord probe;
        probe.key = key;
        return floor_search(tree.root, &probe.node, tree.compare) != nullptr;
    }
    uint64_t successor(uint64_t key) const
    {
        AvlRecord probe;
        probe.key = key;
        const e_avl_node *next = floor_next(tree.root, &probe.node, tree.compare);
        return next == nullptr ? 0 : avl_key(next);
    }
};

/* ---- libpomel_avl through its typed C++ interface, on the same records -------------------
 * pomel_avl::set, keyed by the key member and ordered by std::less<>. Kept to the few members the
 * workloads need, so that it follows the set's interface as that changes. */

/* POMEL_AVL_PROFILE_SAFE_HOOK=1 (scripts/profile.sh with PROFILE_SAFE_LINK=1) links the records
 * through a checked hook instead, so that the set makes its safe-link checks. */
#if POMEL_AVL_PROFILE_SAFE_HOOK
struct AvlCxxRecord {
    uint64_t key;
    pomel_avl::basic_set_hook<true> node;
    char payload[kPayload];
};
#else
using AvlCxxRecord = AvlRecord;
#endif

struct PomelAvlCxx {
    static constexpr const char *name = "pomel_avl_cxx";
    static constexpr const char *form = "inline";
    static constexpr bool stores_copy = false;
    using Elem = AvlCxxRecord;
    using Set = pomel_avl::set<AvlCxxRecord, &AvlCxxRecord::node,
                               pomel_avl::key_member<&AvlCxxRecord::key>>;

    Pool<Elem> pool;
    Set set;

    explicit PomelAvlCxx(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    void push_back(size_t i) { set.push_back(pool[i]); }
    void insert_end(size_t i) { set.insert(set.end(), pool[i]); }
    bool find(uint64_t key) const { return found(set.find(key)); }
    uint64_t successor(uint64_t key) const
    {
        const auto next = set.successor(key);
        return found(next) ? (*next).key : 0;
    }
    bool erase(uint64_t key) { return found(set.erase_key(key)); }
    bool erase_record(size_t i) { return set.erase(pool[i]); }
    /* The iterator's steps: ++ by the thread, -- into the left subtree or by a descent from the
     * root; -- on the first record gives end(), so no walk to begin() is needed. */
    Neighbours neighbours(size_t i)
    {
        const auto it = set.iterator_to(pool[i]);
        const auto after = std::next(it);
        const auto before = std::prev(it);
        return {before == set.end() ? 0 : before->key, after == set.end() ? 0 : after->key};
    }
    /* Whether an answer names a record, be it a pointer, an iterator or a count. */
    template <class A> bool found(const A &answer) const
    {
        if constexpr (std::is_pointer_v<A>) {
            return answer != nullptr;
        } else if constexpr (std::is_integral_v<A>) {
            return answer != 0;
        } else {
            return answer != set.end();
        }
    }
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (const AvlCxxRecord &r : set) {
            sum += r.key;
        }
        return sum;
    }
    uint64_t walk() const
    {
        uint64_t sum = 0;
        set.walk([&sum](const AvlCxxRecord &r) { sum += r.key; });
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
    static constexpr const char *form = "inline";
    static constexpr bool stores_copy = true;
    using Elem = PlainRecord;
    Pool<Elem> pool;
    std::set<PlainRecord, PlainLess> set;

    explicit StdSet(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    void insert_end(size_t i) { set.insert(set.end(), pool[i]); }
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

/* ---- Boost.Intrusive avl_set: comparator inlined ---------------------------------------------
 * boost_avl is the set a Boost user gets by default: a 32-byte hook in safe_link mode, which
 * clears the hook on every unlink. boost_avl_small is the yardstick: optimize_size<true> and
 * normal_link, a 24-byte hook that, like ours in a release build, keeps no link state. */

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
    static constexpr const char *form = "inline";
    static constexpr bool stores_copy = false;
    using Elem = BoostRecord<Hook>;
    using Set = bi::avl_set<Elem, bi::member_hook<Elem, Hook, &Elem::hook>, bi::compare<KeyLess>>;
    Pool<Elem> pool;
    Set set;

    explicit BoostAvl(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    void push_back(size_t i) { set.push_back(pool[i]); }
    void insert_end(size_t i) { set.insert(set.end(), pool[i]); }
    bool find(uint64_t key) const { return set.find(key, KeyLess()) != set.end(); }
    uint64_t successor(uint64_t key) const
    {
        auto it = set.upper_bound(key, KeyLess());
        return it == set.end() ? 0 : it->key;
    }
    bool erase(uint64_t key) { return set.erase(key, KeyLess()) != 0; }
    /* By the iterator, which the parent links make O(1), with no comparison. Boost does not say
     * whether the record is linked; a record that is not would be undefined behaviour. */
    bool erase_record(size_t i)
    {
        set.erase(set.iterator_to(pool[i]));
        return true;
    }
    /* Both steps by the parent links. */
    Neighbours neighbours(size_t i)
    {
        const auto it = set.iterator_to(pool[i]);
        const auto after = std::next(it);
        const uint64_t before = it == set.begin() ? 0 : std::prev(it)->key;
        return {before, after == set.end() ? 0 : after->key};
    }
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
using BoostAvlSmall =
    BoostAvl<bi::avl_set_member_hook<bi::optimize_size<true>, bi::link_mode<bi::normal_link>>,
             kBoostSmall>;

/* ---- Multisets: Boost.Intrusive avl_multiset with the yardstick's hook, named boost_avl_small
 * (the multiset of that family), and pomel_avl::multiset, in the workloads that insert equal
 * keys. ----------------------------------------------------------------------------------- */

/* A multiset of records: insertion of equal keys, iteration. */
template <class E, class S> struct MultisetOf {
    static constexpr const char *form = "inline";
    static constexpr bool stores_copy = false;
    static constexpr bool multi = true;
    using Elem = E;
    using Set = S;
    Pool<Elem> pool;
    Set set;

    explicit MultisetOf(const std::vector<uint64_t> &keys) : pool(keys) {}
    void insert(size_t i) { set.insert(pool[i]); }
    uint64_t iterate() const
    {
        uint64_t sum = 0;
        for (const Elem &r : set) {
            sum += r.key;
        }
        return sum;
    }
    size_t size() const { return set.size(); }
    void clear() { set.clear(); }
};

using BoostMultiHook =
    bi::avl_set_member_hook<bi::optimize_size<true>, bi::link_mode<bi::normal_link>>;
struct BoostAvlMultiSmall
    : MultisetOf<BoostRecord<BoostMultiHook>,
                 bi::avl_multiset<BoostRecord<BoostMultiHook>,
                                  bi::member_hook<BoostRecord<BoostMultiHook>, BoostMultiHook,
                                                  &BoostRecord<BoostMultiHook>::hook>,
                                  bi::compare<KeyLess>>> {
    static constexpr const char *name = kBoostSmall;
    using MultisetOf::MultisetOf;
};

struct PomelAvlCxxMulti
    : MultisetOf<AvlCxxRecord, pomel_avl::multiset<AvlCxxRecord, &AvlCxxRecord::node,
                                                   pomel_avl::key_member<&AvlCxxRecord::key>>> {
    static constexpr const char *name = "pomel_avl_cxx";
    using MultisetOf::MultisetOf;
};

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
    static constexpr const char *form = "inline";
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

/* three_way<F>; peers.cpp. */
template <Form F> gint gtree_compare(gconstpointer a, gconstpointer b);

template <Form F> struct GTreePeer {
    static constexpr const char *name = "gtree";
    static constexpr const char *form = form_name(F);
    static constexpr bool stores_copy = false;
    using Elem = PlainRecord;
    static constexpr GCompareFunc compare = gtree_compare<F>;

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

/* three_way<F>; peers.cpp. */
template <Form F> int tsearch_compare(const void *a, const void *b);

template <Form F> struct TSearch {
    static constexpr const char *name = "tsearch";
    static constexpr const char *form = form_name(F);
    static constexpr bool stores_copy = false;
    using Elem = PlainRecord;
    static constexpr __compar_fn_t compare = tsearch_compare<F>;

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

/* ---- What an adapter offers, and the build every workload starts from --------------------- */

template <class P, class = void> struct HasIterate : std::false_type {
};
template <class P>
struct HasIterate<P, std::void_t<decltype(std::declval<P &>().iterate())>> : std::true_type {
};
template <class P, class = void> struct HasWalk : std::false_type {
};
template <class P>
struct HasWalk<P, std::void_t<decltype(std::declval<P &>().walk())>> : std::true_type {
};
template <class P, class = void> struct HasSuccessor : std::false_type {
};
template <class P>
struct HasSuccessor<P, std::void_t<decltype(std::declval<P &>().successor(uint64_t{}))>>
    : std::true_type {
};
template <class P, class = void> struct ReadsOnly : std::false_type {
};
template <class P>
struct ReadsOnly<P, std::void_t<decltype(P::reads_only)>> : std::bool_constant<P::reads_only> {
};

template <class P, class = void> struct HasPushBack : std::false_type {
};
template <class P>
struct HasPushBack<P, std::void_t<decltype(std::declval<P &>().push_back(size_t{}))>>
    : std::true_type {
};
template <class P, class = void> struct HasInsertEnd : std::false_type {
};
template <class P>
struct HasInsertEnd<P, std::void_t<decltype(std::declval<P &>().insert_end(size_t{}))>>
    : std::true_type {
};
/* Both halves of the order book's client: erasure of a record and its neighbours. */
template <class P, class = void> struct HasRecordOps : std::false_type {
};
template <class P>
struct HasRecordOps<P, std::void_t<decltype(std::declval<P &>().erase_record(size_t{})),
                                   decltype(std::declval<P &>().neighbours(size_t{}))>>
    : std::true_type {
};
template <class P, class = void> struct IsMulti : std::false_type {
};
template <class P>
struct IsMulti<P, std::void_t<decltype(P::multi)>> : std::bool_constant<P::multi> {
};

/* Links records 0 .. n-1, in that order. */
template <class P> void build(P &peer, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        peer.insert(i);
    }
}

} // namespace bench

#endif
