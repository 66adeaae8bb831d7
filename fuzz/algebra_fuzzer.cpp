// SPDX-License-Identifier: MIT
// The set algebra mixed with ordinary mutations, through the engine, on three trees over one pool
// of 256 records: insertion and deletion by key, union, intersection and difference, split at a
// key (exact, as a lower bound, as an upper bound) with its parts moved to another tree or joined
// back (join, join2), join with a free record as middle, join2 of two trees, and a sorted batch
// built (e_avl_tree_from_list) into an empty tree, appended after a tree's last record
// (e_avl_append_list) or united with a tree. The first byte chooses how many records share a key
// (1, 2, 4 or 8), so that union, intersection and difference meet the same key in both trees.
// After every operation each tree is checked whole (the library's checker, the AVL bound, its
// height and ends as carried in e_avl_tree) against a model of its records by identity, and every
// record outside the trees is poisoned, so that the library touching one faults.
#include "pomel_avl.h"

#include "fuzz_tree.h"
#include "pomel_avl/internal/algebra.hpp"
#include "pomel_avl/internal/join.hpp"
#include "pomel_avl/internal/mutate.hpp"

#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

using namespace fuzztree;
namespace engine = pomel_avl::internal;
using engine::e_avl_tree;

namespace
{

constexpr int kTrees = 3;
constexpr int kOut = -1;

using Model = std::map<int, Rec *>; // key -> the record linked under it

struct World {
    e_avl_tree trees[kTrees] = {};
    Model models[kTrees];
    int where[kPoolSize]; // the tree a record is in, or kOut
    int shift = 0;        // records i and j share a key when i >> shift == j >> shift
};

World *g_world = nullptr;

size_t idx(const Rec *r) { return static_cast<size_t>(r - g_pool); }

struct Order {
    int operator()(const e_avl_node *x, const e_avl_node *y) const { return compare_recs(x, y); }
};

// A split that never answers EQUAL: a lower bound sends the equal record after the key, an upper
// bound before it.
struct Bound {
    bool upper;
    int operator()(const e_avl_node *node, const e_avl_node *key) const
    {
        const int answer = compare_recs(node, key);
        return answer != E_AVL_EQUAL ? answer : upper ? E_AVL_LESS : E_AVL_GREATER;
    }
};

// A record leaves every tree: detached, poisoned.
void take_out(Rec *r)
{
    g_world->where[idx(r)] = kOut;
    forbid(r);
}

void put_in(Rec *r, int tree)
{
    allow(r);
    g_world->where[idx(r)] = tree;
    g_world->models[tree][r->key] = r;
}

// What the disposer of intersection and difference is handed: a record of the tree, detached.
struct Dispose {
    int tree;
    void operator()(e_avl_node *node) const
    {
        Rec *r = rec_of(node);
        FUZZ_CHECK(g_world->where[idx(r)] == tree, "record %zu handed over from tree %d, not %d",
                   idx(r), g_world->where[idx(r)], tree);
        FUZZ_CHECK(node->left == nullptr && node->right == nullptr &&
                       node->right_thread == engine::E_AVL_DETACHED && node->balance == 0,
                   "record %zu handed over without the detached state", idx(r));
        FUZZ_CHECK(g_world->models[tree].erase(r->key) == 1, "record %zu's key was not kept",
                   idx(r));
        take_out(r);
    }
};

// Every tree whole and as its model says; every record in the tree its entry names.
FUZZ_UNCOVERED void check_all()
{
    World &w = *g_world;
    size_t linked = 0;
    for (int t = 0; t < kTrees; ++t) {
        const e_avl_tree &tree = w.trees[t];
        const TreeFacts facts = check_tree(tree.root);
        FUZZ_CHECK(facts.height == tree.height, "tree %d: height %d carried, %d measured", t,
                   tree.height, facts.height);
        FUZZ_CHECK(facts.in_order.size() == w.models[t].size(), "tree %d holds %zu, model %zu", t,
                   facts.in_order.size(), w.models[t].size());
        e_avl_node *first = facts.in_order.empty() ? nullptr : facts.in_order.front();
        e_avl_node *last = facts.in_order.empty() ? nullptr : facts.in_order.back();
        FUZZ_CHECK(tree.first == first && tree.last == last, "tree %d: first or last is wrong", t);
        size_t k = 0;
        for (const auto &entry : w.models[t]) {
            e_avl_node *n = facts.in_order[k++];
            FUZZ_CHECK(n == &entry.second->node, "tree %d: key %d is record %zu, model %zu", t,
                       entry.first, index_of(n), idx(entry.second));
            FUZZ_CHECK(w.where[index_of(n)] == t, "record %zu in tree %d, noted in %d", index_of(n),
                       t, w.where[index_of(n)]);
        }
        linked += facts.in_order.size();
    }
    size_t noted = 0;
    for (size_t i = 0; i < kPoolSize; ++i) {
        FUZZ_CHECK(g_pool[i].canary_before == kCanary && g_pool[i].canary_after == kCanary,
                   "record %zu: canary overwritten", i);
        noted += w.where[i] != kOut ? 1 : 0;
    }
    FUZZ_CHECK(linked == noted, "%zu records linked, %zu noted as linked", linked, noted);
}

// The whole tree again after an insertion or deletion through the engine: its height changed by
// growth levels (from height_changed), its ends by descents.
void refresh(e_avl_tree &tree, int growth)
{
    tree.height += growth;
    tree.first = tree.root != nullptr ? engine::e_avl_leftmost(tree.root) : nullptr;
    tree.last = tree.root != nullptr ? engine::e_avl_rightmost(tree.root) : nullptr;
}

int pick_key(Input &in)
{
    return static_cast<int>(in.byte() % ((kPoolSize >> g_world->shift) + 2)) - 1;
}

void op_insert(Input &in, int t)
{
    World &w = *g_world;
    Rec *r = in.rec();
    if (w.where[idx(r)] != kOut) {
        return; // linked already: inserting it again is the caller's error, left unchecked
    }
    allow(r);
    int hc = 0x5a;
    e_avl_node *got = engine::e_avl_insert(&w.trees[t].root, &r->node, &hc, Order{});
    const bool fresh = w.models[t].count(r->key) == 0;
    FUZZ_CHECK((got == &r->node) == fresh, "insert of key %d: %s", r->key,
               fresh ? "refused" : "took a duplicate");
    if (fresh) {
        put_in(r, t);
    } else {
        forbid(r);
    }
    refresh(w.trees[t], hc);
}

void op_delete(Input &in, int t)
{
    World &w = *g_world;
    g_keys[0].key = pick_key(in);
    int hc = 0x5a;
    e_avl_node *d = engine::e_avl_delete(&w.trees[t].root, &g_keys[0].node, &hc, Order{});
    const auto it = w.models[t].find(g_keys[0].key);
    FUZZ_CHECK((d == nullptr) == (it == w.models[t].end()), "delete of key %d: %s", g_keys[0].key,
               d == nullptr ? "found nothing" : "unlinked a record not there");
    if (d != nullptr) {
        FUZZ_CHECK(d == &it->second->node, "delete of key %d unlinked another record",
                   g_keys[0].key);
        w.models[t].erase(it);
        take_out(rec_of(d));
    }
    refresh(w.trees[t], -hc); // 1: the tree became one level lower
}

void op_union(int t, int u)
{
    World &w = *g_world;
    const size_t kept = engine::e_avl_union(&w.trees[t], &w.trees[u], Order{});
    for (auto it = w.models[u].begin(); it != w.models[u].end();) {
        if (w.models[t].emplace(*it).second) {
            w.where[idx(it->second)] = t;
            it = w.models[u].erase(it);
        } else {
            ++it;
        }
    }
    FUZZ_CHECK(kept == w.models[u].size(), "union: %zu kept in other, model %zu", kept,
               w.models[u].size());
}

void op_filter(bool common, int t, int u)
{
    World &w = *g_world;
    size_t expected = 0;
    for (const auto &entry : w.models[t]) {
        expected += (w.models[u].count(entry.first) == 1) == common ? 1 : 0;
    }
    if (common) {
        engine::e_avl_intersect(&w.trees[t], &w.trees[u], Order{}, Dispose{t});
    } else {
        engine::e_avl_subtract(&w.trees[t], &w.trees[u], Order{}, Dispose{t});
    }
    FUZZ_CHECK(w.models[t].size() == expected, "%s kept %zu records of tree, not %zu",
               common ? "intersection" : "difference", w.models[t].size(), expected);
    for (const auto &entry : w.models[t]) {
        FUZZ_CHECK((w.models[u].count(entry.first) == 1) == common, "%s kept key %d",
                   common ? "intersection" : "difference", entry.first);
    }
}

// Moves the records of model from with keys in [from_key, ...) (or after it) to tree to.
void move_tail(int from, int to, Model::iterator begin)
{
    World &w = *g_world;
    for (auto it = begin; it != w.models[from].end(); ++it) {
        w.where[idx(it->second)] = to;
    }
    w.models[to].insert(begin, w.models[from].end());
    w.models[from].erase(begin, w.models[from].end());
}

void op_split(Input &in, int t, int u)
{
    World &w = *g_world;
    g_keys[0].key = pick_key(in);
    const int key = g_keys[0].key;
    const uint8_t how = in.byte();
    engine::e_avl_split_result parts;
    Model &m = w.models[t];
    Model::iterator after_begin;
    switch (how % 3) {
    case 0:
        parts = engine::e_avl_split(w.trees[t], &g_keys[0].node, Order{});
        after_begin = m.upper_bound(key);
        FUZZ_CHECK((parts.equal != nullptr) == (m.count(key) == 1), "split at %d: equal %s", key,
                   parts.equal != nullptr ? "found, model has none" : "missing");
        break;
    case 1: // lower bound: the equal record starts after
        parts = engine::e_avl_split(w.trees[t], &g_keys[0].node, Bound{false});
        after_begin = m.lower_bound(key);
        break;
    default: // upper bound: the equal record ends before
        parts = engine::e_avl_split(w.trees[t], &g_keys[0].node, Bound{true});
        after_begin = m.upper_bound(key);
        break;
    }
    FUZZ_CHECK(how % 3 == 0 || parts.equal == nullptr, "a bound split found an equal record");
    if (parts.equal != nullptr) {
        FUZZ_CHECK(parts.equal == &m.at(key)->node, "split at %d: equal is another record", key);
        const e_avl_node &e = *parts.equal;
        FUZZ_CHECK(e.left == nullptr && e.right == nullptr &&
                       e.right_thread == engine::E_AVL_THREAD && e.balance == 0,
                   "split at %d: the equal record is not a one-node tree", key);
    }
    const bool move_after = t != u && w.trees[u].root == nullptr && (how & 4) != 0;
    const bool drop_equal = parts.equal != nullptr && (how & 8) != 0;
    e_avl_tree before = parts.before;
    e_avl_tree after = parts.after;
    if (drop_equal) {
        m.erase(key);
        engine::e_avl_mark_detached(parts.equal);
        take_out(rec_of(parts.equal));
    } else if (parts.equal != nullptr && move_after) {
        // The equal record goes along, first of after.
        after = engine::e_avl_join(e_avl_tree{nullptr, 0, nullptr, nullptr}, parts.equal, after);
        after_begin = m.lower_bound(key);
    } else if (parts.equal != nullptr) {
        before = engine::e_avl_join(before, parts.equal, e_avl_tree{nullptr, 0, nullptr, nullptr});
    }
    if (move_after) {
        w.trees[t] = before;
        w.trees[u] = after;
        move_tail(t, u, after_begin);
    } else {
        w.trees[t] = engine::e_avl_join2(before, after);
    }
}

Rec *max_rec(const Model &m) { return m.empty() ? nullptr : m.rbegin()->second; }
Rec *min_rec(const Model &m) { return m.empty() ? nullptr : m.begin()->second; }

// join(t, record, u) with a free record whose key lies between the two trees, then u empty.
void op_join(Input &in, int t, int u)
{
    World &w = *g_world;
    if (t == u) {
        return;
    }
    const Rec *lo = max_rec(w.models[t]);
    const Rec *hi = min_rec(w.models[u]);
    std::vector<Rec *> fits;
    for (Rec &r : g_pool) {
        if (w.where[idx(&r)] == kOut && (lo == nullptr || lo->key < r.key) &&
            (hi == nullptr || r.key < hi->key)) {
            fits.push_back(&r);
        }
    }
    if (fits.empty()) {
        return;
    }
    Rec *mid = fits[in.byte() % fits.size()];
    allow(mid);
    FUZZ_CHECK(engine::e_avl_join_in_order(w.trees[t], &mid->node, w.trees[u], Order{}),
               "join: the order check refused an ordered join");
    w.trees[t] = engine::e_avl_join(w.trees[t], &mid->node, w.trees[u]);
    w.trees[u] = e_avl_tree{nullptr, 0, nullptr, nullptr};
    put_in(mid, t);
    move_tail(u, t, w.models[u].begin());
}

void op_join2(int t, int u)
{
    World &w = *g_world;
    if (t == u) {
        return;
    }
    const bool ordered = engine::e_avl_join_in_order(w.trees[t], nullptr, w.trees[u], Order{});
    const Rec *lo = max_rec(w.models[t]);
    const Rec *hi = min_rec(w.models[u]);
    FUZZ_CHECK(ordered == (lo == nullptr || hi == nullptr || lo->key < hi->key),
               "join2: the order check answers %d", ordered);
    if (!ordered) {
        return;
    }
    w.trees[t] = engine::e_avl_join2(w.trees[t], w.trees[u]);
    w.trees[u] = e_avl_tree{nullptr, 0, nullptr, nullptr};
    move_tail(u, t, w.models[u].begin());
}

// A sorted batch of free records, of distinct keys, linked through right; into an empty tree, after
// the tree's last record, or united with the tree (the records whose keys it holds go free).
void op_build(Input &in, int t)
{
    World &w = *g_world;
    const size_t want = in.byte() % 40;
    size_t i = in.byte();
    const size_t stride = 1 + in.byte() % 7;
    std::vector<Rec *> batch;
    const Rec *after = nullptr;
    const bool append = w.trees[t].root != nullptr && (in.byte() & 1) != 0;
    if (append) {
        after = max_rec(w.models[t]);
    }
    for (size_t steps = 0; steps < kPoolSize && batch.size() < want; ++steps, i += stride) {
        Rec *r = &g_pool[i % kPoolSize];
        if (w.where[idx(r)] != kOut || (after != nullptr && r->key <= after->key)) {
            continue;
        }
        batch.push_back(r);
    }
    std::sort(batch.begin(), batch.end(),
              [](const Rec *a, const Rec *b) { return a->key < b->key; });
    batch.erase(std::unique(batch.begin(), batch.end(),
                            [](const Rec *a, const Rec *b) { return a->key == b->key; }),
                batch.end());
    for (size_t k = 0; k < batch.size(); ++k) {
        allow(batch[k]);
        batch[k]->node.right = k + 1 < batch.size() ? &batch[k + 1]->node : nullptr;
    }
    e_avl_node *first = batch.empty() ? nullptr : &batch[0]->node;
    FUZZ_CHECK(engine::e_avl_list_in_order(first, Order{}), "a sorted batch reads as unsorted");
    if (append) {
        w.trees[t] = engine::e_avl_append_list(w.trees[t], first);
        for (Rec *r : batch) {
            put_in(r, t);
        }
        return;
    }
    e_avl_tree built = engine::e_avl_tree_from_list(first);
    if (w.trees[t].root == nullptr) {
        w.trees[t] = built;
        for (Rec *r : batch) {
            put_in(r, t);
        }
        return;
    }
    // United: the built tree goes through the checker first.
    const TreeFacts facts = check_tree(built.root);
    FUZZ_CHECK(facts.height == built.height && facts.in_order.size() == batch.size(),
               "the built tree: height %d carried, %d measured", built.height, facts.height);
    engine::e_avl_union(&w.trees[t], &built, Order{});
    for (Rec *r : batch) {
        if (w.models[t].emplace(r->key, r).second) {
            w.where[idx(r)] = t;
        }
    }
    const TreeFacts rest = check_tree(built.root);
    for (e_avl_node *n : rest.in_order) {
        FUZZ_CHECK(w.models[t].at(key_of(n)) != rec_of(n), "record %zu both kept and left over",
                   index_of(n));
    }
    engine::e_avl_detach_all(built.root);
    for (e_avl_node *n : rest.in_order) {
        take_out(rec_of(n));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    World w;
    g_world = &w;
    reset_pool(in.byte());
    w.shift = in.byte() % 4;
    for (size_t i = 0; i < kPoolSize; ++i) {
        g_pool[i].key = static_cast<int>(i >> w.shift);
        w.where[i] = kOut;
        forbid(&g_pool[i]);
    }
    size_t ops = 0;
    while (!in.empty() && ops++ < 2000) {
        const uint8_t op = in.byte();
        const int t = in.byte() % kTrees;
        const int u = (t + 1 + in.byte() % 2) % kTrees;
        switch (op % 12) {
        case 0:
        case 1:
        case 2:
            op_insert(in, t);
            break;
        case 3:
            op_delete(in, t);
            break;
        case 4:
            op_union(t, u);
            break;
        case 5:
            op_filter(true, t, u);
            break;
        case 6:
            op_filter(false, t, u);
            break;
        case 7:
        case 8:
            op_split(in, t, u);
            break;
        case 9:
            op_join(in, t, u);
            break;
        case 10:
            op_join2(t, u);
            break;
        default:
            op_build(in, t);
            break;
        }
        check_all();
    }
    for (Rec &r : g_pool) {
        allow(&r);
    }
    return 0;
}
