// SPDX-License-Identifier: MIT
// Operations under a comparator that is no order at all: the input chooses every one of its
// answers, within 0..2 (an answer outside it aborts a mutation by design), so it is inconsistent,
// not transitive and changes its mind between calls as the fuzzer likes. The input also drives
// insertions, deletions (e_avl_delete and the worker from the root), searches, keyed neighbours,
// walks (a hold-mode walk whose visit deletes), the dump and the teardown, over the fixed pool.
// After every operation the tree's structure must hold without its order: threads, balances
// against measured heights, the AVL height bound, one NULL thread, the linked records by
// identity. Each call makes at most one comparator call per level and hands the comparator only
// records; records outside the tree are poisoned, so that the library touching one faults.
#include "pomel_avl.h"

#include "fuzz_tree.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <vector>

using namespace fuzztree;

namespace
{

Input *g_in = nullptr;
size_t g_calls = 0;

// The input's next byte, taken mod 3; 0 (LESS) once it runs out.
int compare_chosen(const void *a, const void *b)
{
    rec_of(static_cast<const e_avl_node *>(a)); // aborts on a pointer that is no record's
    rec_of(static_cast<const e_avl_node *>(b));
    ++g_calls;
    return g_in->byte() % 3;
}

struct World {
    e_avl_node *root = nullptr;
    std::set<e_avl_node *> linked;
};
World *g_world = nullptr;

FUZZ_UNCOVERED int check_world()
{
    const TreeFacts facts = check_tree(g_world->root, true, false);
    const std::set<e_avl_node *> seen(facts.in_order.begin(), facts.in_order.end());
    FUZZ_CHECK(seen == g_world->linked, "the tree holds %zu nodes, %zu were linked", seen.size(),
               g_world->linked.size());
    return facts.height;
}

FUZZ_UNCOVERED void expect_calls(size_t before, int levels, const char *what)
{
    FUZZ_CHECK(g_calls - before <= static_cast<size_t>(levels),
               "%s made %zu comparator calls in a tree %d levels high", what, g_calls - before,
               levels);
}

void op_insert()
{
    World &w = *g_world;
    Rec *r = g_in->rec();
    if (w.linked.count(&r->node) != 0) {
        return; // inserting a linked node is the caller's fault whatever the comparator
    }
    allow(r);
    const e_avl_node old = r->node;
    const TreeSnapshot before = snapshot(w.root);
    e_avl_node *const root = w.root;
    const int height = avltest::height(w.root);
    const size_t calls = g_calls;
    int hc = 0x5a;
    e_avl_node *got = e_avl_insert(nullptr, 0, &w.root, &r->node, &hc, compare_chosen);
    expect_calls(calls, height, "insert");
    if (got == nullptr) {
        FUZZ_CHECK(hc == 0, "a refused insert left height_changed %d", hc);
        FUZZ_CHECK(memcmp(&old, &r->node, sizeof old) == 0, "a refused node was written");
        FUZZ_CHECK(w.root == root, "a refused insert changed the root");
        expect_unchanged(before, w.root, "a refused insert");
        forbid(r);
        check_world();
        return;
    }
    FUZZ_CHECK(got == &r->node, "insert returned another node");
    w.linked.insert(got);
    const int after = check_world();
    FUZZ_CHECK(hc == after - height, "insert: height %d -> %d, height_changed %d", height, after,
               hc);
}

// Deletes by a key record; the comparator decides which node, if any, that is.
e_avl_node *op_delete(e_avl_node *key, bool direct)
{
    World &w = *g_world;
    const TreeSnapshot before = snapshot(w.root);
    e_avl_node *const root = w.root;
    const int height = avltest::height(w.root);
    const size_t calls = g_calls;
    int hc = 0x5a;
    e_avl_node *got =
        direct ? e_avl_delete_recursive(nullptr, 0, &w.root, nullptr, key, &hc, compare_chosen)
               : e_avl_delete(nullptr, 0, &w.root, key, &hc, compare_chosen);
    expect_calls(calls, height, "delete");
    if (got == nullptr) {
        FUZZ_CHECK(hc == 0, "a delete that unlinked nothing left height_changed %d", hc);
        FUZZ_CHECK(w.root == root, "a delete that unlinked nothing changed the root");
        expect_unchanged(before, w.root, "a delete that unlinked nothing");
        check_world();
        return nullptr;
    }
    FUZZ_CHECK(w.linked.erase(got) == 1, "delete returned a node that was not linked");
    FUZZ_CHECK(got->left == nullptr && got->right == nullptr && got->balance == 0,
               "the deleted node keeps links or balance");
    FUZZ_CHECK(direct ? got->right_thread <= 1 : got->right_thread == 2,
               "the deleted node's state is %d", got->right_thread);
    const int after = check_world();
    FUZZ_CHECK(hc == height - after, "delete: height %d -> %d, height_changed %d", height, after,
               hc);
    return got;
}

void op_lookups()
{
    World &w = *g_world;
    // Any record as the key, linked or not: the library never reads through a key, so a poisoned
    // one shows that it does not.
    Rec *key = g_in->rec();
    const TreeSnapshot before = snapshot(w.root);
    const int height = avltest::height(w.root);
    size_t calls = g_calls;
    const auto in_tree = [&w](e_avl_node *n) { return n == nullptr || w.linked.count(n) != 0; };
    FUZZ_CHECK(in_tree(e_avl_search(w.root, &key->node, compare_chosen)), "search: a stranger");
    expect_calls(calls, height, "search");
    calls = g_calls;
    FUZZ_CHECK(in_tree(e_avl_get_next(w.root, &key->node, compare_chosen)), "next: a stranger");
    expect_calls(calls, height, "get_next");
    calls = g_calls;
    FUZZ_CHECK(in_tree(e_avl_get_prev(w.root, &key->node, compare_chosen)), "prev: a stranger");
    expect_calls(calls, height, "get_prev");
    expect_unchanged(before, w.root, "a lookup");
}

// ---- the hold-mode walk whose visit deletes ---------------------------------------------------

struct WalkRun {
    size_t visits = 0;
    size_t bound = 0;
    std::vector<e_avl_node *> held;
    std::vector<Rec *> deleted; // poisoned once the walk is over
};
WalkRun *g_walk = nullptr;

void walk_hold(e_avl_node *n)
{
    FUZZ_CHECK(g_walk->held.size() < 2, "a third node held");
    FUZZ_CHECK(g_world->linked.count(n) != 0, "held a node that is not linked");
    g_walk->held.push_back(n);
}

void walk_release(e_avl_node *n)
{
    std::vector<e_avl_node *> &held = g_walk->held;
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i] == n) {
            held.erase(held.begin() + static_cast<long>(i));
            return;
        }
    }
    fail("released node %d, which is not held", key_of(n));
}

int walk_visit(e_avl_node *n, void *)
{
    WalkRun &run = *g_walk;
    ++run.visits;
    FUZZ_CHECK(run.visits <= run.bound, "the hold-mode walk made more than %zu visits", run.bound);
    FUZZ_CHECK(!run.held.empty() && run.held.back() == n, "visit of a node that is not held");
    const uint8_t what = g_in->byte();
    if (what % 2 == 0) {
        // Delete by the visited node as the key: the comparator may take it, another, or none.
        if (e_avl_node *got = op_delete(n, false)) {
            run.deleted.push_back(rec_of(got));
        }
    }
    return what == 0xFF ? 0 : 1;
}

// Between two deletions the walk steps forward by threads, so n nodes and a visit that inserts
// nothing give at most (n + 1) * n visits.
void op_walk()
{
    World &w = *g_world;
    WalkRun run;
    const size_t n = w.linked.size();
    run.bound = (n + 1) * n;
    g_walk = &run;
    e_avl_walk_extended(&w.root, walk_visit, nullptr, walk_hold, walk_release, compare_chosen);
    g_walk = nullptr;
    FUZZ_CHECK(run.held.empty(), "nodes left held after the walk");
    for (Rec *r : run.deleted) {
        forbid(r);
    }
    check_world();
}

// The dump steps by the comparator's answers and need not end; it does here because the input,
// and with it every answer but LESS, runs out. Each step is one descent.
void op_dump()
{
    silence_stdout();
    const TreeSnapshot before = snapshot(g_world->root);
    e_show_avl_tree(g_world->root, compare_chosen);
    fflush(stdout);
    expect_unchanged(before, g_world->root, "the dump");
}

int g_released = 0;
void release_counted(e_avl_node *n)
{
    FUZZ_CHECK(g_world->linked.erase(n) == 1, "released a node twice, or a stranger");
    ++g_released;
    forbid(rec_of(n));
}

void op_teardown()
{
    const size_t n = g_world->linked.size();
    g_released = 0;
    e_avl_remove(&g_world->root, release_counted);
    FUZZ_CHECK(g_world->root == nullptr && static_cast<size_t>(g_released) == n &&
                   g_world->linked.empty(),
               "the teardown released %d of %zu nodes", g_released, n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    World w;
    g_in = &in;
    g_world = &w;
    g_calls = 0;
    reset_pool(in.byte());
    for (Rec &r : g_pool) {
        forbid(&r);
    }
    size_t ops = 0;
    while (!in.empty() && ops++ < 2000) {
        switch (in.byte() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            op_insert();
            break;
        case 4:
        case 5: {
            g_keys[0].key = in.key();
            op_delete(&g_keys[0].node, (in.byte() & 1) != 0);
            break;
        }
        case 6:
            op_lookups();
            break;
        case 7:
            op_walk();
            break;
        case 8:
            op_dump();
            break;
        case 9:
            if (in.byte() < 16) {
                op_teardown();
            }
            break;
        }
    }
    op_teardown();
    for (Rec &r : g_pool) {
        allow(&r);
    }
    g_world = nullptr;
    g_in = nullptr;
    return 0;
}
