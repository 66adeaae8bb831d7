// SPDX-License-Identifier: MIT
// Read-only operations under a comparator that answers out of range (3, -1, or any int from the
// input) on chosen calls: search, get_next, get_prev, first/last, next_threaded, is_leaf, the
// three walks and the dump, from the root, from any subtree, from a detached node or from NULL.
// They must never crash, loop or write (the whole pool is compared byte for byte after each
// call), and must answer as a reference model of the keyed descents says: the library's
// comparator calls must be the reference's, call for call, and its result the reference's.
#include "pomel_avl.h"

#include "fuzz_tree.h"

#include <stdint.h>
#include <string.h>

#include <map>
#include <vector>

using namespace fuzztree;

namespace
{

// ---- the reference model ---------------------------------------------------------------------

struct RefNode {
    e_avl_node *node = nullptr;
    int left = -1;
    int right = -1;     // right child only; a thread or a NULL link is -1
    int successor = -1; // in-order successor in the whole tree (-1 for the last, or detached)
};

// Node addresses are turned into indices so the reference can follow links as plain numbers, with
// -1 standing for no node. build() puts the linked nodes first, in key order, and the detached
// ones after them.
struct Reference {
    std::vector<RefNode> nodes;
    std::map<const e_avl_node *, int> index;

    // Also a check on pointers: NULL gives -1, but an address that build() did not register fails
    // the run instead of being taken for "no node".
    int of(const e_avl_node *n) const
    {
        if (n == nullptr) {
            return -1;
        }
        auto it = index.find(n);
        FUZZ_CHECK(it != index.end(), "reference lookup of a node it does not know");
        return it->second;
    }
    // Passing -1 through as NULL lets callers convert a missing successor or an empty result
    // without a test of their own.
    e_avl_node *node(int i) const { return i < 0 ? nullptr : nodes[static_cast<size_t>(i)].node; }
    // i must be a valid index: -1 would be cast to a huge subscript. Callers test for an empty
    // root first.
    int leftmost(int i) const
    {
        while (nodes[static_cast<size_t>(i)].left >= 0) {
            i = nodes[static_cast<size_t>(i)].left;
        }
        return i;
    }
    // Stops at the last node of the subtree, because right is -1 where the real node holds a
    // thread; following threads would run on into the rest of the tree. i must not be -1.
    int rightmost(int i) const
    {
        while (nodes[static_cast<size_t>(i)].right >= 0) {
            i = nodes[static_cast<size_t>(i)].right;
        }
        return i;
    }
};

// Rebuilt by build() for each input and not updated afterwards, which holds because the operations
// under test must leave the tree as it is.
Reference g_ref;

// Answers of the comparator: scripted on chosen calls (1-based), the keys' order otherwise.
struct Script {
    // Two entries may name the same call; the later one wins, since RefCompare goes through the
    // whole list.
    std::vector<std::pair<int, int>> at; // call number, answer
};

struct Call {
    const void *a;
    const void *b;
    int answer;
};

// The reference's comparator: records every call with the answer it gave.
struct RefCompare {
    // Borrowed, so the script must outlive this object. The key may be changed between descents
    // while calls keeps counting, so scripted call numbers run across a whole walk or dump and do
    // not restart at each step.
    const Script *script = nullptr;
    const void *key = nullptr;
    int calls = 0;
    std::vector<Call> log;

    int operator()(int n)
    {
        // Counted before the script is searched, which makes call numbers 1-based: an entry {2, 3}
        // makes the second comparison answer 3.
        ++calls;
        FUZZ_CHECK(calls < 100000, "the reference itself runs away");
        const e_avl_node *a = g_ref.node(n);
        // The tree node is the first argument and the key the second, so E_AVL_LESS means the node
        // lies before the key and the descent goes right.
        int answer = compare_recs(a, key);
        for (const auto &s : script->at) {
            if (s.first == calls) {
                answer = s.second;
            }
        }
        log.push_back(Call{a, key, answer});
        return answer;
    }
};

// Only the three defined answers steer the search. Any other one ends it at once with NULL, even
// if the key is further down.
e_avl_node *ref_search(int n, RefCompare &cmp)
{
    while (n >= 0) {
        const RefNode &r = g_ref.nodes[static_cast<size_t>(n)];
        switch (cmp(n)) {
        case E_AVL_LESS:
            n = r.right;
            break;
        case E_AVL_GREATER:
            n = r.left;
            break;
        case E_AVL_EQUAL:
            return r.node;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

// The keyed successor as a recursion: going left opens a nested call whose own node is the
// answer when the nested call finds nothing.
e_avl_node *ref_next(int n, RefCompare &cmp)
{
    while (n >= 0) {
        const RefNode &r = g_ref.nodes[static_cast<size_t>(n)];
        // Unlike in ref_search, an answer out of range does not give up here: whatever is neither
        // LESS nor GREATER is handled as a match.
        const int answer = cmp(n);
        if (answer == E_AVL_LESS) {
            n = r.right;
            continue;
        }
        if (answer == E_AVL_GREATER) {
            // With 20 over 10 and 30 and key 10, node 20 answers GREATER, the nested call matches
            // 10, finds no right child and returns NULL, so the result is 20.
            e_avl_node *inner = ref_next(r.left, cmp);
            return inner != nullptr ? inner : r.node;
        }
        // After a match the successor is found through links alone, so no further comparator call
        // is logged.
        return r.right < 0 ? nullptr : g_ref.node(g_ref.leftmost(r.right));
    }
    return nullptr;
}

// Mirror image of ref_next, again taking an answer out of range as a match. With 20 over 10 and 30
// and key 30, node 20 answers LESS, the nested call matches 30, finds no left child, and 20 is the
// result.
e_avl_node *ref_prev(int n, RefCompare &cmp)
{
    while (n >= 0) {
        const RefNode &r = g_ref.nodes[static_cast<size_t>(n)];
        const int answer = cmp(n);
        if (answer == E_AVL_GREATER) {
            n = r.left;
            continue;
        }
        if (answer == E_AVL_LESS) {
            // Same result as a nested call on -1 would give: nothing further right, so this node
            // is the nearest one before the key.
            if (r.right < 0) {
                return r.node;
            }
            e_avl_node *inner = ref_prev(r.right, cmp);
            return inner != nullptr ? inner : r.node;
        }
        return r.left < 0 ? nullptr : g_ref.node(g_ref.rightmost(r.left));
    }
    return nullptr;
}

// ---- the library's comparator: the reference's calls, one for one ---------------------------

struct Replay {
    // Points at a log owned by the running operation, so it has to be set before the library is
    // called and dropped before that log goes out of scope.
    const std::vector<Call> *expected = nullptr;
    size_t calls = 0;
};
Replay g_replay;

// Compares no keys itself: it hands back the answers the reference logged, so both sides get the
// same false ones. The reference must therefore have run first.
int compare_replay(const void *a, const void *b)
{
    Replay &r = g_replay;
    // This bound also stops a descent that loops: the first call past the end of the log fails.
    // Between operations expected is null, so a comparator call there fails as well.
    FUZZ_CHECK(r.expected != nullptr && r.calls < r.expected->size(),
               "comparator call %zu beyond the reference's %zu (a loop, or a stray call)",
               r.calls + 1, r.expected == nullptr ? size_t{0} : r.expected->size());
    const Call &c = (*r.expected)[r.calls++];
    // Compared by address, not by key, so swapped arguments or another node with an equal key
    // count as a mismatch.
    FUZZ_CHECK(
        a == c.a && b == c.b, "comparator call %zu: (%d, %d), the reference has (%d, %d)", r.calls,
        key_of(static_cast<const e_avl_node *>(a)), key_of(static_cast<const e_avl_node *>(b)),
        key_of(static_cast<const e_avl_node *>(c.a)), key_of(static_cast<const e_avl_node *>(c.b)));
    return c.answer;
}

// Catches a library that made too few calls; compare_replay has already caught too many. expected
// must be set, even if it points at an empty log.
void expect_replayed(const char *what)
{
    FUZZ_CHECK(g_replay.calls == g_replay.expected->size(),
               "%s made %zu comparator calls, the reference %zu", what, g_replay.calls,
               g_replay.expected->size());
    g_replay = Replay();
}

// ---- no writes -------------------------------------------------------------------------------

unsigned char g_pool_bytes[sizeof g_pool];
unsigned char g_key_bytes[sizeof g_keys];

// Must be called again after each intended change to the pool or the key, or the next comparison
// would blame the library for it.
void remember_memory()
{
    memcpy(g_pool_bytes, g_pool, sizeof g_pool);
    memcpy(g_key_bytes, g_keys, sizeof g_keys);
}

void expect_memory_unchanged(const char *what)
{
    FUZZ_CHECK(memcmp(g_pool_bytes, g_pool, sizeof g_pool) == 0, "%s wrote into a record", what);
    FUZZ_CHECK(memcmp(g_key_bytes, g_keys, sizeof g_keys) == 0, "%s wrote into the key", what);
}

// ---- walks -----------------------------------------------------------------------------------

struct WalkRun {
    std::vector<int> answers; // what the visits return, in turn; 1 after the list
    // 'V' for a visit, 'H' for a hold, 'R' for a release, kept in one list so that their order
    // relative to each other is checked too.
    std::vector<std::pair<char, e_avl_node *>> events;
    size_t visits = 0;
};
// Global because the hold and release callbacks, and the visit used by e_avl_walk0, receive
// nothing but the node.
WalkRun g_walk;

int visit_answer(e_avl_node *node)
{
    g_walk.events.emplace_back('V', node);
    const size_t k = g_walk.visits++;
    return k < g_walk.answers.size() ? g_walk.answers[k] : 1;
}
int visit_arg(e_avl_node *node, void *arg)
{
    FUZZ_CHECK(arg == &g_walk, "walk did not hand its arg on unchanged");
    return visit_answer(node);
}
void hold_cb(e_avl_node *node) { g_walk.events.emplace_back('H', node); }
void release_cb(e_avl_node *node) { g_walk.events.emplace_back('R', node); }
// Used where only one of hold and release is supplied: such a walk must behave as a plain one and
// leave the lone callback uncalled.
void node_cb_never(e_avl_node *) { fail("a plain-mode walk called hold or release"); }

// The visits the reference expects from root: its leftmost node, then in-order successors in
// the whole tree (threads lead past a subtree), until a visit answers 0 or the tree ends. A
// hold-mode walk standing on a detached node (one passed as the root) looks for its keyed
// successor from the slot's root, which is the node itself: one comparator call, no successor.
std::vector<e_avl_node *> ref_walk(int root, const std::vector<int> &answers, bool hold_mode,
                                   RefCompare &cmp, int &result)
{
    std::vector<e_avl_node *> visits;
    result = 1;
    // An empty root gives no visits and a result of 1, the same as a walk that reached the end.
    int n = root < 0 ? -1 : g_ref.leftmost(root);
    while (n >= 0) {
        e_avl_node *node = g_ref.node(n);
        visits.push_back(node);
        const size_t k = visits.size() - 1;
        // Only 0 stops a walk; 2, -1 and INT32_MIN must all let it go on.
        if ((k < answers.size() ? answers[k] : 1) == 0) {
            result = 0;
            break;
        }
        // right_thread == 2 marks a detached node. For linked nodes the stored successor is used,
        // so the reference logs no comparator call for them in either mode.
        if (hold_mode && node->right_thread == 2) {
            cmp.key = node;
            n = g_ref.of(ref_next(root, cmp));
        } else {
            n = g_ref.nodes[static_cast<size_t>(n)].successor;
        }
    }
    return visits;
}

void op_walk(Input &in, e_avl_node *root)
{
    g_walk = WalkRun();
    const size_t count = in.byte() % 8;
    for (size_t k = 0; k < count; ++k) {
        static const int answers[] = {1, 1, 1, 0, 2, -1, INT32_MIN, 0x7f};
        g_walk.answers.push_back(answers[in.byte() % 8]);
    }
    const uint8_t mode = in.byte() % 6;
    int result = 0;
    // Left empty, so walks meet a truthful comparator; what varies here is the answers of the
    // visits.
    Script honest;
    RefCompare ref;
    ref.script = &honest;
    // Run before the library, as it fills the log that compare_replay reads. Only mode 5 passes
    // both callbacks and counts as hold mode.
    const std::vector<e_avl_node *> visits =
        ref_walk(g_ref.of(root), g_walk.answers, mode == 5, ref, result);
    g_replay.expected = &ref.log;
    // A local copy, so that a write through the slot pointer can be noticed afterwards.
    e_avl_node *slot = root;
    int got = -1;
    switch (mode) {
    case 0:
        got = e_avl_walk(root, visit_arg, &g_walk);
        break;
    case 1:
        got = e_avl_walk0(root, visit_answer);
        break;
    case 2:
        got = e_avl_walk_extended(&slot, visit_arg, &g_walk, nullptr, nullptr, compare_replay);
        break;
    case 3:
        got =
            e_avl_walk_extended(&slot, visit_arg, &g_walk, node_cb_never, nullptr, compare_replay);
        break;
    case 4:
        got =
            e_avl_walk_extended(&slot, visit_arg, &g_walk, nullptr, node_cb_never, compare_replay);
        break;
    default:
        got = e_avl_walk_extended(&slot, visit_arg, &g_walk, hold_cb, release_cb, compare_replay);
        break;
    }
    // In modes 0 to 4 the log is empty, so this demands that the walk made no comparator call at
    // all.
    expect_replayed("a walk");
    FUZZ_CHECK(slot == root, "walk_extended wrote its root slot");
    FUZZ_CHECK(got == result, "walk returned %d, the reference %d", got, result);
    std::vector<std::pair<char, e_avl_node *>> want;
    for (size_t k = 0; k < visits.size(); ++k) {
        // The next node is held before the previous one is released, and visited after both. Two
        // visits a and b give H a, V a, H b, R a, V b, R b.
        if (mode == 5) {
            want.emplace_back('H', visits[k]);
            if (k > 0) {
                want.emplace_back('R', visits[k - 1]);
            }
        }
        want.emplace_back('V', visits[k]);
    }
    // The last node visited is released whether the walk ran to the end or was stopped by a 0.
    if (mode == 5 && !visits.empty()) {
        want.emplace_back('R', visits.back());
    }
    FUZZ_CHECK(want == g_walk.events, "walk mode %d: %zu calls, the reference %zu", mode,
               g_walk.events.size(), want.size());
}

// ---- setup -----------------------------------------------------------------------------------

std::vector<e_avl_node *> g_linked;
std::vector<e_avl_node *> g_detached;

e_avl_node *build(Input &in)
{
    e_avl_node *root = nullptr;
    const size_t count = in.byte();
    for (size_t i = 0; i < count; ++i) {
        g_pool[i].key = in.key();
        int hc = 0;
        e_avl_insert(nullptr, 0, &root, &g_pool[i].node, &hc, compare_recs);
    }
    // Supplies the in-order list from which the deletions below choose their victims.
    TreeFacts facts = check_tree(root);
    const size_t deletions = facts.in_order.empty() ? 0 : in.byte() % 4;
    for (size_t k = 0; k < deletions && root != nullptr; ++k) {
        e_avl_node *victim = facts.in_order[in.byte() % facts.in_order.size()];
        // The list dates from before the first deletion, so the same node can be drawn twice; the
        // second time it is already detached.
        if (victim->right_thread == 2) {
            continue;
        }
        int hc = 0;
        e_avl_node *gone = e_avl_delete(nullptr, 0, &root, victim, &hc, compare_recs);
        FUZZ_CHECK(gone == victim, "setup deletion failed");
    }
    // The earlier facts still list deleted nodes, so they are taken afresh before the model is
    // built.
    facts = check_tree(root);
    g_linked = facts.in_order;
    g_detached.clear();
    for (size_t i = 0; i < count; ++i) {
        if (g_pool[i].node.right_thread == 2) {
            g_detached.push_back(&g_pool[i].node);
        }
    }

    g_ref = Reference();
    // All nodes are registered before any link is translated, since Reference::of() fails on an
    // unknown address. Linked nodes go first, so that an index equals the in-order position.
    for (e_avl_node *n : g_linked) {
        g_ref.index[n] = static_cast<int>(g_ref.nodes.size());
        g_ref.nodes.push_back(RefNode{n, -1, -1, -1});
    }
    for (e_avl_node *n : g_detached) {
        g_ref.index[n] = static_cast<int>(g_ref.nodes.size());
        g_ref.nodes.push_back(RefNode{n, -1, -1, -1});
    }
    // Detached nodes are left out and keep -1 for every link. With three linked nodes the
    // successors become 1, 2 and -1.
    for (size_t k = 0; k < g_linked.size(); ++k) {
        RefNode &r = g_ref.nodes[k];
        r.left = g_ref.of(r.node->left);
        // Only right_thread == 0 means a real child; otherwise the pointer is not a link down the
        // tree and must not be followed as one.
        r.right = r.node->right_thread == 0 ? g_ref.of(r.node->right) : -1;
        r.successor = k + 1 < g_linked.size() ? static_cast<int>(k + 1) : -1;
    }
    return root;
}

// Falls back to the tree root or NULL when the list it would draw from is empty, which also avoids
// a modulo by zero. The tree root itself can be NULL.
e_avl_node *pick_root(Input &in, e_avl_node *tree_root)
{
    switch (in.byte() % 6) {
    case 0:
        return nullptr;
    case 1:
    case 2:
        return tree_root;
    case 3:
        return g_detached.empty() ? tree_root : g_detached[in.byte() % g_detached.size()];
    default:
        return g_linked.empty() ? nullptr : g_linked[in.byte() % g_linked.size()];
    }
}

// At most three entries, each aimed at one of calls 1 to 12; a byte of 13 selects call 2. Entries
// beyond the number of calls made have no effect.
Script read_script(Input &in)
{
    Script s;
    const size_t count = in.byte() % 4;
    for (size_t k = 0; k < count; ++k) {
        const int at = 1 + in.byte() % 12;
        int answer;
        switch (in.byte() % 6) {
        case 0:
            answer = 3;
            break;
        case 1:
            answer = -1;
            break;
        case 2:
            answer = INT32_MIN;
            break;
        case 3:
            answer = INT32_MAX;
            break;
        default:
            answer = static_cast<int>(in.u32()); // in range now and then: a lying comparator
            break;
        }
        s.at.emplace_back(at, answer);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    reset_pool(0);
    e_avl_node *const tree_root = build(in);
    silence_stdout();
    remember_memory();
    // The cap bounds the work for one long input. All operations share the tree that was built
    // once above.
    for (size_t ops = 0; !in.empty() && ops < 500; ++ops) {
        e_avl_node *root = pick_root(in, tree_root);
        const int ri = g_ref.of(root);
        const uint8_t op = in.byte() % 10;
        // Walks branch off before the key is rewritten, so the snapshot taken earlier still
        // matches for their memory check.
        if (op == 9) {
            op_walk(in, root);
            expect_memory_unchanged("a walk");
            continue;
        }
        // The key: an existing node's key now and then, to meet E_AVL_EQUAL.
        g_keys[0].key = !g_linked.empty() && (in.byte() & 1)
                            ? key_of(g_linked[in.byte() % g_linked.size()])
                            : in.key();
        // The key record has just been changed on purpose, so the snapshot has to be renewed
        // before the library runs.
        remember_memory();
        const Script script = read_script(in);
        RefCompare ref;
        ref.script = &script;
        ref.key = &g_keys[0].node;
        switch (op) {
        case 0: {
            // In each keyed case the reference goes first, since its log is what the library's
            // comparator replays.
            e_avl_node *want = ref_search(ri, ref);
            g_replay.expected = &ref.log;
            FUZZ_CHECK(e_avl_search(root, &g_keys[0].node, compare_replay) == want,
                       "search disagrees with the reference");
            expect_replayed("search");
            break;
        }
        case 1: {
            e_avl_node *want = ref_next(ri, ref);
            g_replay.expected = &ref.log;
            FUZZ_CHECK(e_avl_get_next(root, &g_keys[0].node, compare_replay) == want,
                       "get_next disagrees with the reference");
            expect_replayed("get_next");
            break;
        }
        case 2: {
            e_avl_node *want = ref_prev(ri, ref);
            g_replay.expected = &ref.log;
            FUZZ_CHECK(e_avl_get_prev(root, &g_keys[0].node, compare_replay) == want,
                       "get_prev disagrees with the reference");
            expect_replayed("get_prev");
            break;
        }
        case 3:
            FUZZ_CHECK(e_avl_get_first(root) == (ri < 0 ? nullptr : g_ref.node(g_ref.leftmost(ri))),
                       "get_first disagrees with the reference");
            FUZZ_CHECK(e_avl_get_last(root) == (ri < 0 ? nullptr : g_ref.node(g_ref.rightmost(ri))),
                       "get_last disagrees with the reference");
            break;
        case 4: {
            // Taken from the whole tree, not the chosen subtree: for the last node of a subtree it
            // may lie outside. NULL and detached nodes have none.
            const int succ = ri < 0 ? -1 : g_ref.nodes[static_cast<size_t>(ri)].successor;
            FUZZ_CHECK(e_avl_get_next_threaded(root) == g_ref.node(succ),
                       "next_threaded disagrees with the reference");
            break;
        }
        case 5: {
            // A detached node counts as a leaf because the model gives it no children, while NULL
            // does not.
            const bool leaf = ri >= 0 && g_ref.nodes[static_cast<size_t>(ri)].left < 0 &&
                              g_ref.nodes[static_cast<size_t>(ri)].right < 0;
            FUZZ_CHECK(e_avl_is_leaf(root) == (leaf ? 1 : 0), "is_leaf disagrees");
            break;
        }
        default: {
            // The dump steps with the keyed successor, each printed node the next key.
            std::vector<Call> calls;
            // For a NULL root the expected log stays empty, so the dump may not call the
            // comparator at all.
            if (ri >= 0) {
                RefCompare step;
                step.script = &script;
                // False answers can send a step backwards, but only within the first 12 calls;
                // after that each successor lies further on, so the loop ends.
                for (int cur = g_ref.leftmost(ri); cur >= 0;) {
                    step.key = g_ref.node(cur);
                    cur = g_ref.of(ref_next(ri, step));
                }
                calls = step.log;
            }
            g_replay.expected = &calls;
            e_show_avl_tree(root, compare_replay);
            expect_replayed("the dump");
            break;
        }
        }
        expect_memory_unchanged("a read-only operation");
    }
    return 0;
}
