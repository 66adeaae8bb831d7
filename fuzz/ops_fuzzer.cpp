// SPDX-License-Identifier: MIT
// Operation interpreter: the input drives inserts (fresh, duplicate, re-inserted, already linked),
// deletions by key (e_avl_delete, and e_avl_delete_recursive from the root or from a subtree's
// link, the caller marking the node detached itself), searches, keyed and threaded navigation,
// walks of every kind whose visit deletes or inserts nodes, dumps, and teardown of the whole tree
// or of one subtree, over a fixed pool of 256 records. After every operation the tree is checked
// against an ordered model (by record identity) and the invariant checker; records outside the
// tree are poisoned, so that the library touching a node it no longer owns faults.
//
// Every operation also runs on the other face: a twin tree over a second pool of records, driven
// through the C++ set, whose comparisons the engine inlines, and, where the set has no member for
// the operation (deletion that leaves the mark to the caller or starts below a link, the post-order
// teardown, lookups from a subtree), through the engine with an inlined comparison of the same
// kind. After every operation the two trees must be
// the same node for node, and every twin result must be the C call's.
#include "pomel_avl.h"

#include "fuzz_tree.h"
#include "pomel_avl.hpp"

#include <stdint.h>
#include <string.h>

#include <iterator>
#include <map>
#include <vector>

using namespace fuzztree;
namespace engine = pomel_avl::internal;

namespace
{

using TwinSet = pomel_avl::set<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>>;

// The set's insertion as a yes or no.
bool set_insert(TwinSet &set, Rec &rec) { return set.insert(rec).second; }

// The twin of g_pool[i] is g_twin[i]: same key, same header as long as the faces agree.
Rec g_twin[kPoolSize];

enum class Where : uint8_t { Fresh, InTree, Out };

struct World {
    e_avl_node *root = nullptr;
    TwinSet twin;
    std::map<int, Rec *> model; // key -> the record linked under it
    Where where[kPoolSize] = {};
    bool forbidden[kPoolSize] = {};
    e_avl_node snapshot[kPoolSize] = {}; // header of a record outside the tree, as last left
    int height = 0;                      // as the last check measured it
    Input *in = nullptr;
};

World *g_world = nullptr;

enum class DeleteHow { Delete, ThisRecord, RecursiveMarked, RecursiveUnmarked };

// A mutation to repeat on the twin tree, with what the C call answered. Mutations made inside a
// walk's visits wait for the twin's own walk, which repeats each at the same visit.
struct TwinOp {
    bool insert;        // else a deletion
    size_t rec;         // insert: the record
    int key;            // delete: the key
    DeleteHow how;      // delete: how the C side deleted
    int result;         // insert: 1 when linked; delete: the record unlinked, -1 for none
    int height_changed; // delete: the C call's
};

// The walk in progress, if any: its current node must stay readable until the walk leaves it.
struct WalkState {
    bool active = false;
    bool hold_mode = false;
    e_avl_node *current = nullptr;
    e_avl_node *expected_next = nullptr; // the node the next visit (or hold) must get
    int expected_result = 1;
    Rec *pending = nullptr; // the current node, deleted in plain mode: forbidden once left
    int held[kPoolSize] = {};
    std::vector<std::pair<char, e_avl_node *>> events;
    std::vector<e_avl_node *> visits;
    std::vector<int> results;                        // of each visit
    std::vector<std::pair<size_t, TwinOp>> twin_ops; // made during visit number first
};

WalkState g_walk;

size_t idx(const Rec *r) { return static_cast<size_t>(r - g_pool); }

// ---- the twin tree ---------------------------------------------------------------------------

int twin_key(const e_avl_node *node)
{
    return reinterpret_cast<const Rec *>(reinterpret_cast<uintptr_t>(node) - offsetof(Rec, node))
        ->key;
}

int three_way(int a, int b) { return a < b ? E_AVL_LESS : (a == b ? E_AVL_EQUAL : E_AVL_GREATER); }

// Comparisons for the engine's calls on the twin tree, with a bare int key as the set passes it.
struct twin_key_then_node {
    int operator()(const int *key, const e_avl_node *node) const
    {
        return three_way(*key, twin_key(node));
    }
};
struct twin_node_then_key {
    int operator()(const e_avl_node *node, const int *key) const
    {
        return three_way(twin_key(node), *key);
    }
};
struct twin_order {
    int operator()(const e_avl_node *a, const e_avl_node *b) const
    {
        return three_way(twin_key(a), twin_key(b));
    }
};

// Record numbers of headers, -1 for NULL and -2 for a header of neither pool, so that links of
// the two trees compare.
FUZZ_UNCOVERED int pool_number(const e_avl_node *node)
{
    return node == nullptr ? -1 : in_pool(node) ? static_cast<int>(index_of(node)) : -2;
}

FUZZ_UNCOVERED int twin_number(const e_avl_node *node)
{
    if (node == nullptr) {
        return -1;
    }
    const uintptr_t p = reinterpret_cast<uintptr_t>(node);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&g_twin[0].node);
    if (p < first || p >= first + sizeof g_twin || (p - first) % sizeof(Rec) != 0) {
        return -2;
    }
    return static_cast<int>((p - first) / sizeof(Rec));
}

e_avl_node *twin_of(const e_avl_node *node)
{
    return node == nullptr ? nullptr : &g_twin[index_of(node)].node;
}

// The twin of a link: the twin root slot for the root slot, else the same link in the twin
// record. Either way the twin set's root slot is asked for first: a change made below the set's
// back, through any link of its tree, must follow root_slot(), which drops the bottom of the
// right spine that the set keeps for appends.
e_avl_node **twin_slot(e_avl_node **slot)
{
    e_avl_node **const twin_root = g_world->twin.root_slot();
    if (slot == &g_world->root) {
        return twin_root;
    }
    const uintptr_t p = reinterpret_cast<uintptr_t>(slot);
    const uintptr_t first = reinterpret_cast<uintptr_t>(g_pool);
    FUZZ_CHECK(p >= first && p < first + sizeof g_pool, "a slot outside the pool");
    return reinterpret_cast<e_avl_node **>(reinterpret_cast<uintptr_t>(g_twin) + (p - first));
}

// The two trees node for node: the roots, and every record's links as record numbers, state
// and balance; a record outside the C tree by the header it was left with.
FUZZ_UNCOVERED void compare_twins()
{
    World &w = *g_world;
    FUZZ_CHECK(pool_number(w.root) == twin_number(w.twin.root()),
               "roots differ: record %d, twin record %d", pool_number(w.root),
               twin_number(w.twin.root()));
    for (size_t i = 0; i < kPoolSize; ++i) {
        const e_avl_node &c = w.where[i] == Where::InTree ? g_pool[i].node : w.snapshot[i];
        const e_avl_node &t = g_twin[i].node;
        FUZZ_CHECK(g_pool[i].key == g_twin[i].key, "record %zu: key %d, twin key %d", i,
                   g_pool[i].key, g_twin[i].key);
        FUZZ_CHECK(pool_number(c.left) == twin_number(t.left) &&
                       pool_number(c.right) == twin_number(t.right) &&
                       c.right_thread == t.right_thread && c.balance == t.balance,
                   "record %zu (key %d): {left %d, right %d, state %d, balance %d}, twin {left "
                   "%d, right %d, state %d, balance %d}",
                   i, g_pool[i].key, pool_number(c.left), pool_number(c.right), c.right_thread,
                   c.balance, twin_number(t.left), twin_number(t.right), t.right_thread, t.balance);
    }
}

// Repeats a mutation on the twin tree and checks its answer against the C call's.
void mirror(const TwinOp &op)
{
    TwinSet &twin = g_world->twin;
    if (op.insert) {
        FUZZ_CHECK(set_insert(twin, g_twin[op.rec]) == (op.result == 1),
                   "the set %s record %zu, the C call did not",
                   op.result == 1 ? "refused" : "linked", op.rec);
        return;
    }
    int got = -1;
    int hc = 0x5a5a;
    switch (op.how) {
    case DeleteHow::Delete: {
        Rec *erased = twin.erase_key(op.key);
        got = erased != nullptr ? twin_number(&erased->node) : -1;
        break;
    }
    case DeleteHow::ThisRecord:
        FUZZ_CHECK(op.result >= 0, "a record to delete that the C call did not find");
        got = twin.erase(g_twin[static_cast<size_t>(op.result)]) ? op.result : -1;
        break;
    case DeleteHow::RecursiveMarked:
    case DeleteHow::RecursiveUnmarked: {
        e_avl_node *d = engine::e_avl_delete_recursive(twin.root_slot(), nullptr, &op.key, &hc,
                                                       twin_key_then_node{});
        FUZZ_CHECK(hc == op.height_changed, "twin delete: height_changed %d, the C call's %d", hc,
                   op.height_changed);
        if (d != nullptr && op.how == DeleteHow::RecursiveMarked) {
            d->right_thread = 2;
        }
        got = twin_number(d);
        break;
    }
    }
    FUZZ_CHECK(got == op.result, "twin delete of key %d unlinked record %d, the C call %d", op.key,
               got, op.result);
}

// Mirrors now, or, inside a walk, at the twin walk's visit of the same number.
void twin_do(const TwinOp &op)
{
    if (g_walk.active) {
        g_walk.twin_ops.emplace_back(g_walk.visits.size() - 1, op);
        return;
    }
    mirror(op);
}

void do_forbid(Rec *r)
{
    const size_t i = idx(r);
    if (!g_world->forbidden[i]) {
        forbid(r);
        g_world->forbidden[i] = true;
    }
}

void do_allow(Rec *r)
{
    const size_t i = idx(r);
    if (g_world->forbidden[i]) {
        allow(r);
        g_world->forbidden[i] = false;
    }
    if (g_walk.pending == r) {
        g_walk.pending = nullptr;
    }
}

// Poisons a record outside the tree, unless the walk still stands on it: a plain walk reads the
// visited node's links once its visit returns, and in hold mode release() poisons it.
void forbid_unless_current(Rec *r)
{
    if (g_walk.active && &r->node == g_walk.current) {
        if (!g_walk.hold_mode) {
            g_walk.pending = r;
        }
        return;
    }
    do_forbid(r);
}

// A record has left the tree (deleted, or released by the teardown): remember its header.
void mark_out(Rec *r)
{
    const size_t i = idx(r);
    g_world->where[i] = Where::Out;
    g_world->snapshot[i] = r->node;
    forbid_unless_current(r);
}

FUZZ_UNCOVERED bool same_header(const e_avl_node &a, const e_avl_node &b)
{
    return a.left == b.left && a.right == b.right && a.right_thread == b.right_thread &&
           a.balance == b.balance;
}

// The whole world against the model: tree invariants, the linked records by identity, and every
// record outside the tree untouched since it left.
FUZZ_UNCOVERED int check_all(bool balanced = true)
{
    World &w = *g_world;
    TreeFacts facts = check_tree(w.root, balanced);
    w.height = facts.height;
    FUZZ_CHECK(facts.in_order.size() == w.model.size(), "tree holds %zu nodes, model %zu",
               facts.in_order.size(), w.model.size());
    size_t k = 0;
    for (const auto &entry : w.model) {
        FUZZ_CHECK(facts.in_order[k] == &entry.second->node,
                   "position %zu holds record %zu (key %d), model has record %zu (key %d)", k,
                   index_of(facts.in_order[k]), key_of(facts.in_order[k]), idx(entry.second),
                   entry.first);
        ++k;
    }
    for (size_t i = 0; i < kPoolSize; ++i) {
        Rec *r = &g_pool[i];
        FUZZ_CHECK(r->canary_before == kCanary && r->canary_after == kCanary,
                   "record %zu: canary overwritten", i);
        if (w.where[i] == Where::InTree) {
            continue;
        }
        // A poisoned header cannot have been touched: the access itself would have faulted.
        if (w.forbidden[i] && poisoning_active()) {
            continue;
        }
        if (w.forbidden[i]) {
            allow(r);
        }
        FUZZ_CHECK(same_header(r->node, w.snapshot[i]),
                   "record %zu outside the tree was written after it left", i);
        if (w.forbidden[i]) {
            forbid(r);
        }
    }
    // Inside a walk the twin tree waits for the twin walk.
    if (!g_walk.active) {
        compare_twins();
    }
    return facts.height;
}

void *junk_pointer(Input &in) { return reinterpret_cast<void *>(static_cast<uintptr_t>(in.u32())); }

FUZZ_UNCOVERED void post_order(e_avl_node *root, std::vector<e_avl_node *> &out)
{
    if (root == nullptr) {
        return;
    }
    post_order(root->left, out);
    if (root->right_thread == 0) {
        post_order(root->right, out);
    }
    out.push_back(root);
}

Rec *linked_rec(Input &in)
{
    World &w = *g_world;
    if (w.model.empty()) {
        return nullptr;
    }
    auto it = w.model.begin();
    std::advance(it, static_cast<long>(in.byte() % w.model.size()));
    return it->second;
}

// One of a linked record's two links, chosen by the input, as a slot for the subtree operations.
// empty: the link holds no subtree (NULL, or a right link that is a thread).
struct ChildLink {
    Rec *owner;
    e_avl_node **slot;
    bool right;
    bool empty;
};

bool pick_child_link(Input &in, ChildLink &link)
{
    link.owner = linked_rec(in);
    if (link.owner == nullptr) {
        return false;
    }
    e_avl_node &n = link.owner->node;
    link.right = in.byte() & 1;
    link.slot = link.right ? &n.right : &n.left;
    link.empty = *link.slot == nullptr || (link.right && n.right_thread != 0);
    return true;
}

// ---- insertion and deletion ------------------------------------------------------------------

void op_insert(Rec *r)
{
    World &w = *g_world;
    Input &in = *w.in;
    const size_t i = idx(r);
    const int before = g_world->height;
    do_allow(r);
    const e_avl_node old = r->node;
    int hc = 0x5a5a;
    e_avl_node *got = e_avl_insert(junk_pointer(in), static_cast<int32_t>(in.u32()), &w.root,
                                   &r->node, &hc, compare_recs);
    const bool linked_already = w.where[i] == Where::InTree;
    const bool duplicate = !linked_already && w.model.count(r->key) != 0;
    if (linked_already || duplicate) {
        FUZZ_CHECK(got == nullptr, "insert of key %d accepted a %s", r->key,
                   linked_already ? "node already linked" : "duplicate");
        FUZZ_CHECK(hc == 0, "refused insert left height_changed %d", hc);
        FUZZ_CHECK(memcmp(&old, &r->node, sizeof old) == 0, "refused node's header was written");
        if (!linked_already) {
            forbid_unless_current(r);
        }
        twin_do(TwinOp{true, i, 0, DeleteHow::Delete, 0, 0});
        check_all();
        return;
    }
    FUZZ_CHECK(got == &r->node, "insert of fresh key %d returned %p", r->key,
               static_cast<void *>(got));
    twin_do(TwinOp{true, i, 0, DeleteHow::Delete, 1, 0});
    w.where[i] = Where::InTree;
    w.model[r->key] = r;
    const int after = check_all();
    FUZZ_CHECK(hc == after - before, "insert: height %d -> %d but height_changed %d", before, after,
               hc);
}

void op_insert_null_arguments(Rec *r)
{
    World &w = *g_world;
    const TreeSnapshot before = snapshot(w.root);
    e_avl_node *const root = w.root;
    int hc = 0x77;
    FUZZ_CHECK(e_avl_insert(nullptr, 0, nullptr, &r->node, &hc, compare_recs) == nullptr,
               "insert with a NULL root slot linked a node");
    FUZZ_CHECK(e_avl_insert(nullptr, 0, &w.root, nullptr, &hc, compare_recs) == nullptr,
               "insert of a NULL node returned a node");
    FUZZ_CHECK(hc == 0x77, "insert with a NULL argument wrote height_changed");
    FUZZ_CHECK(w.root == root, "insert of a NULL node changed the root");
    expect_unchanged(before, w.root, "insert with a NULL argument");
    FUZZ_CHECK(engine::e_avl_insert(nullptr, &g_twin[idx(r)].node, &hc, twin_order{}) == nullptr &&
                   engine::e_avl_insert(w.twin.root_slot(), nullptr, &hc, twin_order{}) == nullptr,
               "twin insert with a NULL argument returned a node");
    FUZZ_CHECK(hc == 0x77, "twin insert with a NULL argument wrote height_changed");
    compare_twins();
}

// Deletes key from the whole tree; returns the unlinked record or NULL.
Rec *do_delete(int key, DeleteHow how)
{
    World &w = *g_world;
    Input &in = *w.in;
    const int before = g_world->height;
    auto it = w.model.find(key);
    Rec *expected = it == w.model.end() ? nullptr : it->second;
    const uint8_t old_state = expected != nullptr ? expected->node.right_thread : 0;
    const TreeSnapshot headers = snapshot(w.root);
    g_keys[1].key = key;
    int hc = 0x5a5a;
    e_avl_node *got;
    if (how == DeleteHow::Delete || how == DeleteHow::ThisRecord) {
        got = e_avl_delete(junk_pointer(in), static_cast<int32_t>(in.u32()), &w.root,
                           &g_keys[1].node, &hc, compare_recs);
    } else {
        got = e_avl_delete_recursive(junk_pointer(in), static_cast<int32_t>(in.u32()), &w.root,
                                     nullptr, &g_keys[1].node, &hc, compare_recs);
    }
    if (expected == nullptr) {
        FUZZ_CHECK(got == nullptr, "delete of absent key %d returned a node", key);
        FUZZ_CHECK(hc == 0, "delete of absent key left height_changed %d", hc);
        expect_unchanged(headers, w.root, "delete of an absent key");
        twin_do(TwinOp{false, 0, key, how, -1, hc});
        check_all();
        return nullptr;
    }
    FUZZ_CHECK(got == &expected->node, "delete of key %d returned %p, not record %zu", key,
               static_cast<void *>(got), idx(expected));
    FUZZ_CHECK(got->left == nullptr && got->right == nullptr && got->balance == 0,
               "deleted node %d keeps links or balance", key);
    if (how == DeleteHow::Delete || how == DeleteHow::ThisRecord) {
        FUZZ_CHECK(got->right_thread == 2, "e_avl_delete left right_thread %d", got->right_thread);
    } else {
        FUZZ_CHECK(got->right_thread == old_state,
                   "e_avl_delete_recursive changed right_thread %d to %d", old_state,
                   got->right_thread);
        if (how == DeleteHow::RecursiveMarked) {
            got->right_thread = 2; // the caller marks the node detached itself
        }
    }
    twin_do(TwinOp{false, 0, key, how, static_cast<int>(idx(expected)), hc});
    w.model.erase(it);
    mark_out(expected);
    const int after = check_all();
    FUZZ_CHECK(hc == before - after, "delete: height %d -> %d but height_changed %d", before, after,
               hc);
    return expected;
}

// ---- teardown --------------------------------------------------------------------------------

struct ReleaseRun {
    std::vector<e_avl_node *> expected;
    std::vector<e_avl_node> before;
    size_t pos = 0;
};
ReleaseRun *g_release = nullptr;

void release_checked(e_avl_node *node)
{
    ReleaseRun &run = *g_release;
    FUZZ_CHECK(run.pos < run.expected.size(), "release called more often than there are nodes");
    FUZZ_CHECK(node == run.expected[run.pos], "release %zu got key %d, post-order wants %d",
               run.pos, key_of(node), key_of(run.expected[run.pos]));
    const e_avl_node &was = run.before[run.pos];
    FUZZ_CHECK(node->left == nullptr, "released node %d still has a left link", key_of(node));
    FUZZ_CHECK(node->right == (was.right_thread == 0 ? nullptr : was.right),
               "released node %d: right should be %s", key_of(node),
               was.right_thread == 0 ? "NULL" : "its thread");
    FUZZ_CHECK(node->right_thread == was.right_thread && node->balance == was.balance,
               "released node %d: state or balance changed", key_of(node));
    ++run.pos;
    Rec *r = rec_of(node);
    g_world->model.erase(r->key);
    mark_out(r); // from here the record counts as freed
}

void release_never(e_avl_node *) { fail("release called for an empty slot"); }

// Tears down the subtree in slot and checks the post-order, the fields at release and the slot;
// then the same link of the twin tree, whose releases must come in the same order.
void teardown(e_avl_node **slot)
{
    ReleaseRun run;
    post_order(*slot, run.expected);
    for (e_avl_node *n : run.expected) {
        run.before.push_back(*n);
    }
    g_release = &run;
    e_avl_remove(slot, release_checked);
    g_release = nullptr;
    FUZZ_CHECK(run.pos == run.expected.size(), "teardown released %zu of %zu nodes", run.pos,
               run.expected.size());
    FUZZ_CHECK(*slot == nullptr, "teardown left its slot non-NULL");

    std::vector<int> twin_released;
    e_avl_node **twin = twin_slot(slot);
    engine::e_avl_remove(
        twin, [&twin_released](e_avl_node *node) { twin_released.push_back(twin_number(node)); });
    FUZZ_CHECK(twin_released.size() == run.expected.size(), "the twin teardown released %zu of %zu",
               twin_released.size(), run.expected.size());
    for (size_t k = 0; k < twin_released.size(); ++k) {
        FUZZ_CHECK(twin_released[k] == pool_number(run.expected[k]),
                   "twin release %zu is record %d, the C call's record %d", k, twin_released[k],
                   pool_number(run.expected[k]));
    }
    FUZZ_CHECK(*twin == nullptr, "the twin teardown left its slot non-NULL");
}

// Inserts the given records again, in an order the input picks.
void rebuild(std::vector<Rec *> recs)
{
    Input &in = *g_world->in;
    while (!recs.empty()) {
        const size_t k = in.byte() % recs.size();
        Rec *r = recs[k];
        recs.erase(recs.begin() + static_cast<long>(k));
        op_insert(r);
    }
}

std::vector<Rec *> linked_records()
{
    std::vector<Rec *> out;
    for (const auto &entry : g_world->model) {
        out.push_back(entry.second);
    }
    return out;
}

void op_teardown_all()
{
    World &w = *g_world;
    const std::vector<Rec *> recs = linked_records();
    teardown(&w.root);
    FUZZ_CHECK(w.model.empty(), "teardown of the root slot left nodes in the model");
    check_all();
    if (w.in->byte() & 1) {
        rebuild(recs);
    }
}

// Tears down the subtree in one of X's child links: the rest of the tree is then inconsistent
// (X keeps a child-link state with a NULL right), so it is torn down too and rebuilt.
void op_teardown_subtree()
{
    World &w = *g_world;
    ChildLink link;
    if (!pick_child_link(*w.in, link)) {
        return;
    }
    Rec *x = link.owner;
    e_avl_node **slot = link.slot;
    if (link.empty) {
        // An empty link: nothing is released and the slot stays as it is.
        e_avl_node *empty = nullptr;
        e_avl_remove(&empty, release_never);
        if (x->node.left == nullptr) {
            e_avl_remove(&x->node.left, release_never);
            engine::e_avl_remove(&g_twin[idx(x)].node.left, release_never);
        }
        check_all();
        return;
    }
    teardown(slot);
    const std::vector<Rec *> rest = linked_records();
    teardown(&w.root);
    check_all();
    rebuild(rest);
}

// Deletes from the subtree in one of X's links with e_avl_delete_recursive. When the subtree kept
// its height the whole tree must still be valid; when it shrank, X's balance is stale, so the
// order and threads are checked without balance and the tree is rebuilt.
void op_delete_in_subtree()
{
    World &w = *g_world;
    Input &in = *w.in;
    ChildLink link;
    if (!pick_child_link(in, link)) {
        return;
    }
    Rec *x = link.owner;
    e_avl_node **slot = link.slot;
    const bool right = link.right;
    const bool empty = link.empty;
    const std::vector<e_avl_node *> members =
        empty ? std::vector<e_avl_node *>() : nodes_in_order(*slot);
    int key = in.key();
    if (!members.empty() && (in.byte() & 1)) {
        key = key_of(members[static_cast<size_t>(in.byte()) % members.size()]);
    }
    Rec *expected = nullptr;
    for (e_avl_node *m : members) {
        if (key_of(m) == key) {
            expected = rec_of(m);
        }
    }
    const int before = empty ? 0 : avltest::height(*slot);
    const uint8_t old_state = expected != nullptr ? expected->node.right_thread : 0;
    const TreeSnapshot headers = snapshot(w.root);
    g_keys[0].key = key;
    int hc = 0x5a5a;
    e_avl_node *got =
        e_avl_delete_recursive(nullptr, 0, slot, &x->node, &g_keys[0].node, &hc, compare_recs);
    int twin_hc = 0x5a5a;
    e_avl_node *twin_got = engine::e_avl_delete_recursive(twin_slot(slot), &g_twin[idx(x)].node,
                                                          &key, &twin_hc, twin_key_then_node{});
    FUZZ_CHECK(twin_number(twin_got) == pool_number(got) && twin_hc == hc,
               "twin subtree delete of key %d: record %d, height_changed %d; the C call's "
               "record %d, %d",
               key, twin_number(twin_got), twin_hc, pool_number(got), hc);
    if (expected == nullptr) {
        FUZZ_CHECK(got == nullptr, "subtree delete of key %d outside it returned a node", key);
        FUZZ_CHECK(hc == 0, "subtree delete of an absent key left height_changed %d", hc);
        expect_unchanged(headers, w.root, "subtree delete of an absent key");
        check_all();
        return;
    }
    FUZZ_CHECK(got == &expected->node, "subtree delete of key %d returned the wrong node", key);
    FUZZ_CHECK(got->left == nullptr && got->right == nullptr && got->balance == 0 &&
                   got->right_thread == old_state,
               "subtree delete left the node's fields wrong");
    got->right_thread = 2;
    twin_got->right_thread = 2;
    w.model.erase(key);
    mark_out(expected);
    const bool now_empty = *slot == nullptr || (right && x->node.right_thread != 0);
    const int after = now_empty ? 0 : avltest::height(*slot);
    FUZZ_CHECK(hc == before - after, "subtree delete: height %d -> %d but height_changed %d",
               before, after, hc);
    if (hc == 0) {
        check_all();
        return;
    }
    check_all(false);
    const std::vector<Rec *> rest = linked_records();
    teardown(&w.root);
    check_all();
    rebuild(rest);
}

// ---- read-only operations --------------------------------------------------------------------

// The root for a read-only operation: the tree's root or any linked node's subtree; with the
// nodes of that subtree in order.
e_avl_node *pick_root(std::vector<e_avl_node *> &members)
{
    World &w = *g_world;
    e_avl_node *root = w.root;
    if (w.in->byte() & 1) {
        Rec *x = linked_rec(*w.in);
        root = x != nullptr ? &x->node : nullptr;
    }
    members = nodes_in_order(root);
    return root;
}

// The twin lookups answer as the C calls did, by record number.
FUZZ_UNCOVERED void expect_twin(const e_avl_node *twin_answer, const e_avl_node *c_answer,
                                const char *what)
{
    FUZZ_CHECK(twin_number(twin_answer) == pool_number(c_answer),
               "twin %s is record %d, the C call's %d", what, twin_number(twin_answer),
               pool_number(c_answer));
}

const e_avl_node *node_or_null(const Rec *rec) { return rec != nullptr ? &rec->node : nullptr; }

void op_search()
{
    std::vector<e_avl_node *> members;
    e_avl_node *root = pick_root(members);
    Input &in = *g_world->in;
    g_keys[0].key = members.empty() || (in.byte() & 1)
                        ? in.key()
                        : key_of(members[static_cast<size_t>(in.byte()) % members.size()]);
    e_avl_node *expected = nullptr;
    for (e_avl_node *m : members) {
        if (key_of(m) == g_keys[0].key) {
            expected = m;
        }
    }
    e_avl_node *got = e_avl_search(root, &g_keys[0].node, compare_recs);
    FUZZ_CHECK(got == expected, "search for %d found the wrong node", g_keys[0].key);
    const int key = g_keys[0].key;
    expect_twin(engine::e_avl_search(twin_of(root), &key, twin_node_then_key{}), got, "search");
    if (root == g_world->root) {
        TwinSet &twin = g_world->twin;
        const auto it = twin.find(key);
        expect_twin(it == twin.end() ? nullptr : &it->node, got, "find");
    }
}

void op_neighbours()
{
    std::vector<e_avl_node *> members;
    e_avl_node *root = pick_root(members);
    Input &in = *g_world->in;
    const int key = in.key();
    g_keys[0].key = key;
    e_avl_node *next = nullptr;
    e_avl_node *prev = nullptr;
    for (e_avl_node *m : members) {
        if (next == nullptr && key_of(m) > key) {
            next = m;
        }
        if (key_of(m) < key) {
            prev = m;
        }
    }
    FUZZ_CHECK(e_avl_get_next(root, &g_keys[0].node, compare_recs) == next,
               "get_next of %d is wrong", key);
    FUZZ_CHECK(e_avl_get_prev(root, &g_keys[0].node, compare_recs) == prev,
               "get_prev of %d is wrong", key);
    FUZZ_CHECK(e_avl_get_first(root) == (members.empty() ? nullptr : members.front()),
               "get_first is wrong");
    FUZZ_CHECK(e_avl_get_last(root) == (members.empty() ? nullptr : members.back()),
               "get_last is wrong");
    e_avl_node *twin = twin_of(root);
    expect_twin(engine::e_avl_get_next(twin, &key, twin_node_then_key{}), next, "get_next");
    expect_twin(engine::e_avl_get_prev(twin, &key, twin_node_then_key{}), prev, "get_prev");
    expect_twin(engine::e_avl_get_first(twin), e_avl_get_first(root), "get_first");
    expect_twin(engine::e_avl_get_last(twin), e_avl_get_last(root), "get_last");
    if (root == g_world->root) {
        expect_twin(node_or_null(g_world->twin.successor(key)), next, "successor");
        expect_twin(node_or_null(g_world->twin.predecessor(key)), prev, "predecessor");
    }
}

void op_threaded()
{
    World &w = *g_world;
    Rec *r = w.in->rec();
    const size_t i = idx(r);
    if (w.where[i] == Where::InTree) {
        auto it = w.model.upper_bound(r->key);
        e_avl_node *succ = it == w.model.end() ? nullptr : &it->second->node;
        FUZZ_CHECK(e_avl_get_next_threaded(&r->node) == succ, "next_threaded of %d is wrong",
                   r->key);
        const bool leaf = r->node.left == nullptr && r->node.right_thread == 1;
        FUZZ_CHECK(e_avl_is_leaf(&r->node) == (leaf ? 1 : 0), "is_leaf of %d is wrong", r->key);
        expect_twin(engine::e_avl_get_next_threaded(&g_twin[i].node), succ, "next_threaded");
        FUZZ_CHECK(engine::e_avl_is_leaf(&g_twin[i].node) == (leaf ? 1 : 0),
                   "twin is_leaf of %d is wrong", r->key);
        return;
    }
    if (w.where[i] == Where::Out && w.snapshot[i].right_thread == 2) {
        // A detached node: no successor, a leaf, a tree of one node for search.
        const bool was_forbidden = w.forbidden[i];
        if (was_forbidden) {
            allow(r);
        }
        FUZZ_CHECK(e_avl_get_next_threaded(&r->node) == nullptr, "detached node has a successor");
        FUZZ_CHECK(e_avl_is_leaf(&r->node) == 1, "detached node is no leaf");
        g_keys[0].key = r->key;
        FUZZ_CHECK(e_avl_search(&r->node, &g_keys[0].node, compare_recs) == &r->node,
                   "a detached node as root does not find itself");
        e_avl_node *twin = &g_twin[i].node;
        FUZZ_CHECK(engine::e_avl_get_next_threaded(twin) == nullptr &&
                       engine::e_avl_is_leaf(twin) == 1 &&
                       engine::e_avl_search(twin, &r->key, twin_node_then_key{}) == twin,
                   "the twin detached node is no lone leaf");
        if (was_forbidden) {
            forbid(r);
        }
    }
}

void op_dump()
{
    silence_stdout();
    std::vector<e_avl_node *> members;
    e_avl_node *root = pick_root(members);
    e_show_avl_tree(root, compare_recs);
    engine::e_avl_show_tree(twin_of(root), twin_order{});
    fflush(stdout);
}

// ---- walks -----------------------------------------------------------------------------------

int walk_visit_arg(e_avl_node *node, void *arg);

enum WalkMode { kWalk, kWalk0, kExtendedNone, kExtendedHoldOnly, kExtendedReleaseOnly, kHold };

void hold_cb(e_avl_node *node)
{
    FUZZ_CHECK(g_walk.hold_mode, "hold called in plain mode");
    FUZZ_CHECK(node == g_walk.expected_next, "hold of an unexpected node");
    const size_t i = index_of(node);
    FUZZ_CHECK(g_walk.held[i] == 0, "node %d held twice", key_of(node));
    g_walk.held[i] = 1;
    g_walk.events.emplace_back('H', node);
}

void release_cb(e_avl_node *node)
{
    FUZZ_CHECK(g_walk.hold_mode, "release called in plain mode");
    FUZZ_CHECK(node == g_walk.current, "release of a node other than the current one");
    const size_t i = index_of(node);
    FUZZ_CHECK(g_walk.held[i] == 1, "release of node %d, which is not held", key_of(node));
    g_walk.held[i] = 0;
    g_walk.events.emplace_back('R', node);
    Rec *r = rec_of(node);
    if (g_world->where[i] != Where::InTree) {
        g_walk.current = nullptr; // the owner may free it now
        do_forbid(r);
    }
}

void never_node_cb(e_avl_node *) { fail("a plain-mode walk called hold or release"); }

int compare_never(const void *, const void *) { fail("a walk called compare needlessly"); }

int walk_visit(e_avl_node *node)
{
    World &w = *g_world;
    Input &in = *w.in;
    FUZZ_CHECK(node != nullptr && node == g_walk.expected_next, "visit of an unexpected node");
    if (g_walk.pending != nullptr) {
        Rec *p = g_walk.pending;
        g_walk.pending = nullptr;
        do_forbid(p);
    }
    const size_t i = index_of(node);
    if (g_walk.hold_mode) {
        FUZZ_CHECK(g_walk.held[i] == 1, "visit of node %d, which is not held", key_of(node));
        for (size_t j = 0; j < kPoolSize; ++j) {
            FUZZ_CHECK(j == i || g_walk.held[j] == 0, "a node stays held past its step");
        }
    }
    g_walk.current = node;
    g_walk.visits.push_back(node);
    g_walk.events.emplace_back('V', node);
    Rec *self = rec_of(node);
    const int key = self->key;
    int ret = 1;
    switch (in.byte() % 14) {
    case 4:
        ret = 0;
        break;
    case 5: {
        static const int odd[] = {2, -1, 3, INT32_MIN, INT32_MAX, 0x100};
        ret = odd[in.byte() % 6];
        break;
    }
    case 6:
        do_delete(key, DeleteHow::ThisRecord);
        break;
    case 7:
        do_delete(key, DeleteHow::RecursiveMarked);
        break;
    case 8:
        do_delete(key, DeleteHow::RecursiveUnmarked);
        break;
    case 9:
        do_delete(in.key(), DeleteHow::Delete);
        break;
    case 10:
    case 11:
        op_insert(in.rec());
        break;
    case 12:
        do_delete(key, DeleteHow::Delete);
        op_insert(in.byte() & 1 ? self : in.rec());
        break;
    case 13:
        // A read-only walk inside the visit.
        FUZZ_CHECK(e_avl_walk(
                       w.root, [](e_avl_node *, void *) { return 1; }, nullptr) == 1,
                   "a nested walk did not finish");
        break;
    default:
        break;
    }
    check_all();
    g_walk.results.push_back(ret);
    if (ret == 0) {
        g_walk.expected_next = nullptr;
        g_walk.expected_result = 0;
        return ret;
    }
    const bool linked = w.where[i] == Where::InTree;
    if (linked || (g_walk.hold_mode && node->right_thread == 2)) {
        auto it = w.model.upper_bound(key);
        g_walk.expected_next = it == w.model.end() ? nullptr : &it->second->node;
    } else {
        // Deleted in plain mode, or unlinked without the detached mark: the walk ends here.
        g_walk.expected_next = nullptr;
    }
    g_walk.expected_result = 1;
    return ret;
}

int walk_visit_arg(e_avl_node *node, void *arg)
{
    FUZZ_CHECK(arg == &g_walk, "the walk did not pass its arg unchanged");
    return walk_visit(node);
}

// The C walk again on the twin tree, by the set's walk of the same kind (the engine's plain walk
// for one that starts at a subtree): each twin visit must be handed the record that the C visit
// was, makes the mutations that it made and answers what it answered, and the callbacks come in
// the same order.
struct TwinWalk {
    explicit TwinWalk(const WalkState &walk) : c(walk) {}
    const WalkState &c;
    size_t visits = 0;
    size_t ops = 0; // of c.twin_ops, mirrored
    std::vector<std::pair<char, e_avl_node *>> events;
};

bool twin_visit(TwinWalk &tw, Rec &r)
{
    const size_t k = tw.visits++;
    FUZZ_CHECK(k < tw.c.visits.size(), "the twin walk makes more visits than the C walk's %zu",
               tw.c.visits.size());
    FUZZ_CHECK(twin_number(&r.node) == pool_number(tw.c.visits[k]),
               "twin visit %zu is record %d, the C walk's %d", k, twin_number(&r.node),
               pool_number(tw.c.visits[k]));
    tw.events.emplace_back('V', &r.node);
    for (; tw.ops < tw.c.twin_ops.size() && tw.c.twin_ops[tw.ops].first == k; ++tw.ops) {
        mirror(tw.c.twin_ops[tw.ops].second);
    }
    return tw.c.results[k] != 0;
}

void walk_twin(WalkMode mode, bool from_root, e_avl_node *start, int c_result)
{
    TwinSet &twin = g_world->twin;
    TwinWalk tw(g_walk);
    const auto visit = [&tw](Rec &r) { return twin_visit(tw, r); };
    bool result;
    if (mode == kHold) {
        result = twin.walk_holding(
            visit, [&tw](Rec &r) { tw.events.emplace_back('H', &r.node); },
            [&tw](Rec &r) { tw.events.emplace_back('R', &r.node); });
    } else if (from_root) {
        result = twin.walk(visit);
    } else {
        result = engine::e_avl_walk(twin_of(start), [&visit](e_avl_node *node) {
                     return visit(*TwinSet::record_of(node)) ? 1 : 0;
                 }) != 0;
    }
    FUZZ_CHECK(result == (c_result != 0), "the twin walk answered %d, the C walk %d", result,
               c_result);
    FUZZ_CHECK(tw.visits == g_walk.visits.size(), "the twin walk made %zu of %zu visits", tw.visits,
               g_walk.visits.size());
    FUZZ_CHECK(tw.ops == g_walk.twin_ops.size(), "the twin walk left mutations undone");
    FUZZ_CHECK(tw.events.size() == g_walk.events.size(),
               "the twin walk made %zu callbacks, not %zu", tw.events.size(), g_walk.events.size());
    for (size_t k = 0; k < tw.events.size(); ++k) {
        FUZZ_CHECK(tw.events[k].first == g_walk.events[k].first &&
                       twin_number(tw.events[k].second) == pool_number(g_walk.events[k].second),
                   "twin walk callback %zu differs", k);
    }
}

void op_walk()
{
    World &w = *g_world;
    Input &in = *w.in;
    const auto mode = static_cast<WalkMode>(in.byte() % 6);
    // e_avl_walk and e_avl_walk0 may start at a subtree's root; they go on by threads past it.
    e_avl_node *start = w.root;
    if (mode <= kWalk0 && (in.byte() & 1)) {
        Rec *x = linked_rec(in);
        start = x != nullptr ? &x->node : nullptr;
    }
    const bool from_root = start == w.root;
    g_walk = WalkState();
    g_walk.active = true;
    g_walk.hold_mode = mode == kHold;
    g_walk.expected_next = start == nullptr ? nullptr : e_avl_get_first(start);
    g_walk.expected_result = 1;
    int result = -1;
    switch (mode) {
    case kWalk:
        result = e_avl_walk(start, walk_visit_arg, &g_walk);
        break;
    case kWalk0:
        result = e_avl_walk0(start, walk_visit);
        break;
    case kExtendedNone:
        result =
            e_avl_walk_extended(&w.root, walk_visit_arg, &g_walk, nullptr, nullptr, compare_never);
        break;
    case kExtendedHoldOnly:
        result = e_avl_walk_extended(&w.root, walk_visit_arg, &g_walk, never_node_cb, nullptr,
                                     compare_never);
        break;
    case kExtendedReleaseOnly:
        result = e_avl_walk_extended(&w.root, walk_visit_arg, &g_walk, nullptr, never_node_cb,
                                     compare_never);
        break;
    case kHold:
        result = e_avl_walk_extended(&w.root, walk_visit_arg, &g_walk, hold_cb, release_cb,
                                     compare_recs);
        break;
    }
    FUZZ_CHECK(g_walk.expected_next == nullptr, "the walk ended before the node it had to visit");
    FUZZ_CHECK(result == g_walk.expected_result, "walk returned %d, expected %d", result,
               g_walk.expected_result);
    if (g_walk.hold_mode) {
        // hold(v0) visit(v0), then hold(vi) release(vi-1) visit(vi), then release(vlast).
        std::vector<std::pair<char, e_avl_node *>> want;
        for (size_t k = 0; k < g_walk.visits.size(); ++k) {
            want.emplace_back('H', g_walk.visits[k]);
            if (k > 0) {
                want.emplace_back('R', g_walk.visits[k - 1]);
            }
            want.emplace_back('V', g_walk.visits[k]);
        }
        if (!g_walk.visits.empty()) {
            want.emplace_back('R', g_walk.visits.back());
        }
        FUZZ_CHECK(want == g_walk.events, "hold-mode call order is wrong");
    }
    g_walk.active = false;
    if (g_walk.pending != nullptr) {
        do_forbid(g_walk.pending);
    }
    for (size_t i = 0; i < kPoolSize; ++i) {
        FUZZ_CHECK(g_walk.held[i] == 0, "a node stays held after the walk");
        if (w.where[i] != Where::InTree) {
            do_forbid(&g_pool[i]);
        }
    }
    walk_twin(mode, from_root, start, result);
    g_walk = WalkState();
    check_all();
}

void op_batch_insert()
{
    Input &in = *g_world->in;
    const size_t count = in.byte() % 64;
    size_t first = in.byte();
    const size_t stride = 1 + in.byte() % 8;
    for (size_t k = 0; k < count; ++k) {
        op_insert(&g_pool[(first + k * stride) % kPoolSize]);
    }
}

void op_rekey()
{
    World &w = *g_world;
    Rec *r = w.in->rec();
    const int key = w.in->key();
    if (w.where[idx(r)] != Where::InTree) {
        r->key = key; // the key is the record's, outside the header
        g_twin[idx(r)].key = key;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    World w;
    w.in = &in;
    g_world = &w;
    g_walk = WalkState();
    const uint8_t fill = in.byte();
    reset_pool(fill);
    memcpy(g_twin, g_pool, sizeof g_twin);
    for (size_t i = 0; i < kPoolSize; ++i) {
        w.snapshot[i] = g_pool[i].node;
        do_forbid(&g_pool[i]);
    }
    size_t ops = 0;
    while (!in.empty() && ops++ < 2000) {
        switch (in.byte() % 20) {
        case 0:
        case 1:
        case 2:
            op_insert(in.rec());
            break;
        case 3:
            op_batch_insert();
            break;
        case 4:
        case 5:
            do_delete(in.key(), DeleteHow::Delete);
            break;
        case 6: {
            Rec *r = linked_rec(in);
            if (r != nullptr) {
                do_delete(r->key,
                          in.byte() & 1 ? DeleteHow::ThisRecord : DeleteHow::RecursiveMarked);
            }
            break;
        }
        case 7:
            do_delete(in.key(), DeleteHow::RecursiveMarked);
            break;
        case 8:
            op_delete_in_subtree();
            break;
        case 9:
            op_rekey();
            break;
        case 10:
            op_search();
            break;
        case 11:
            op_neighbours();
            break;
        case 12:
            op_threaded();
            break;
        case 13:
        case 14:
        case 15:
            op_walk();
            break;
        case 16:
            op_teardown_all();
            break;
        case 17:
            op_teardown_subtree();
            break;
        case 18:
            op_dump();
            break;
        case 19:
            op_insert_null_arguments(in.rec());
            break;
        }
    }
    // Leave every record readable for the next input.
    teardown(&w.root);
    for (size_t i = 0; i < kPoolSize; ++i) {
        do_allow(&g_pool[i]);
    }
    g_world = nullptr;
    return 0;
}
