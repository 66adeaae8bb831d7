// SPDX-License-Identifier: MIT
// The three in-order walks, through a log of every callback they make (hold, visit, release and
// the extended walk's comparator, in the order made), and a randomised deletion-tolerant walk
// checked against std::set.
#include "faces.h"
#include "readonly_arena.h"
#include "tree_probe.h"
#include "tree_support.h"

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

using namespace avltest;

namespace
{

// A face's insertion and deletion under compare_items, for the visits that change the tree.
struct Mutations {
    e_avl_node *(*insert)(e_avl_node **root_slot, e_avl_node *node, int *height_changed);
    e_avl_node *(*erase)(e_avl_node **root_slot, const e_avl_node *key, int *height_changed);
};

// The lambdas capture nothing, so they convert to the plain function pointers of Mutations. This
// lets code that is not a template change the tree through the face under test.
template <class Face> Mutations mutations_of()
{
    return {[](e_avl_node **root_slot, e_avl_node *node, int *height_changed) {
                return Face::insert(root_slot, node, height_changed, fn<compare_items>);
            },
            [](e_avl_node **root_slot, const e_avl_node *key, int *height_changed) {
                return Face::delete_key(root_slot, key, height_changed, fn<compare_items>);
            }};
}

// What a visit does when it is handed the node with this key: first delete the keys in del (the
// visited node's own key included, if listed), then insert those in ins, then return result.
struct Action {
    int key;
    int result;
    std::vector<int> del;
    std::vector<int> ins;
};

// One walk's world: the tree, the scripted visits and the log of callbacks.
struct WalkRun {
    // Set by run_walk, not by the test that builds the run, so do_action must not be called before
    // it.
    Mutations face;
    Pool pool;
    // The walks that take a slot get the address of this field, and do_action changes the tree
    // through the same field, so a walk sees a new root after a deletion.
    e_avl_node *root = nullptr;
    std::vector<Action> actions;
    int default_result = 1;
    std::vector<std::string> log;
    bool arg_seen_unchanged = true;
};

// Hold, release, compare and visit0 have no argument that could carry the run, so they find it
// here. It is set only while run_walk is running.
thread_local WalkRun *g_run = nullptr;

std::string event(char kind, const e_avl_node *node) { return kind + std::to_string(key_of(node)); }

// Runs inside a visit, while the walk stands on the node. The tree is checked after each single
// change, so a failure points at the deletion or insertion that caused it.
void do_action(const Action &a)
{
    for (int k : a.del) {
        // The key is a separate record with an equal key, so the deletion has to find the tree's
        // node by comparison and not by address.
        Item key(k);
        int hc = -1;
        EXPECT_NE(g_run->face.erase(&g_run->root, &key.node, &hc), nullptr)
            << "key " << k << " to delete is absent";
        EXPECT_TRUE(check_tree(g_run->root));
    }
    for (int k : a.ins) {
        // The pool belongs to the run, so the new node outlives the walk that may still visit it.
        Item *item = g_run->pool.make(k);
        int hc = -1;
        EXPECT_EQ(g_run->face.insert(&g_run->root, &item->node, &hc), &item->node);
        EXPECT_TRUE(check_tree(g_run->root));
    }
}

int on_visit(e_avl_node *node)
{
    record_call(g_run->log, event('v', node));
    // The first action with a matching key wins and later ones for that key are ignored. A key
    // without an action changes nothing and returns default_result.
    for (const Action &a : g_run->actions) {
        if (a.key == key_of(node)) {
            do_action(a);
            return a.result;
        }
    }
    return g_run->default_result;
}

int visit(e_avl_node *node, void *arg)
{
    // Once false, the flag stays false, so one wrong argument in the middle of a walk still shows
    // at the end. Walks through visit0 leave it true.
    g_run->arg_seen_unchanged = g_run->arg_seen_unchanged && arg == g_run;
    return on_visit(node);
}
int visit0(e_avl_node *node) { return on_visit(node); }
void hold(e_avl_node *node) { record_call(g_run->log, event('h', node)); }
void release(e_avl_node *node) { record_call(g_run->log, event('r', node)); }
// Logs the keys in argument order before comparing. In the hold-mode logs the tree node comes
// first and the deleted node second, so c4:2 means that node 4 was compared with the deleted 2.
int compare(const void *a, const void *b)
{
    record_call(g_run->log, "c" + std::to_string(key_of(static_cast<const e_avl_node *>(a))) + ":" +
                                std::to_string(key_of(static_cast<const e_avl_node *>(b))));
    return compare_items(a, b);
}

enum class Walker { walk, walk0, hold_only, release_only, neither, hold_mode };
// These walkers share one expected log per case, and that log holds visits only. A lone hold or a
// lone release that got called would therefore add an event and fail the case.
constexpr Walker kPlainWalkers[] = {Walker::walk, Walker::walk0, Walker::hold_only,
                                    Walker::release_only, Walker::neither};

const char *name_of(Walker w)
{
    switch (w) {
    case Walker::walk:
        return "e_avl_walk";
    case Walker::walk0:
        return "e_avl_walk0";
    case Walker::hold_only:
        return "e_avl_walk_extended, hold only";
    case Walker::release_only:
        return "e_avl_walk_extended, release only";
    case Walker::neither:
        return "e_avl_walk_extended, neither";
    case Walker::hold_mode:
        return "e_avl_walk_extended, hold and release";
    }
    return "?";
}

// The walks with one of hold and release missing are e_avl_walk_extended's alone.
template <class Face> bool face_has(Walker w)
{
    return Face::has_half_held_walks || w == Walker::walk || w == Walker::walk0 ||
           w == Walker::hold_mode;
}

// Runs one walker over the run's tree and returns the walk's result. The caller fills in root,
// actions and default_result first and reads the log afterwards.
template <class Face> int run_walk(Walker w, WalkRun &run)
{
    g_run = &run;
    run.face = mutations_of<Face>();
    // The walks are expected to return 0 or 1, so -99 shows up as a failure if no walk was run.
    int result = -99;
    switch (w) {
    case Walker::walk:
        result = Face::walk(run.root, fn<visit>, &run);
        break;
    case Walker::walk0:
        result = Face::walk0(run.root, fn<visit0>);
        break;
    case Walker::hold_only:
    case Walker::release_only:
    case Walker::neither:
        if constexpr (Face::has_half_held_walks) {
            // At most one of the two is non-null here, and with Walker::neither both are null.
            e_avl_node_fn h = w == Walker::hold_only ? hold : nullptr;
            e_avl_node_fn r = w == Walker::release_only ? release : nullptr;
            result = e_avl_walk_extended(&run.root, visit, &run, h, r, compare);
        }
        break;
    case Walker::hold_mode:
        result = Face::walk_holding(&run.root, fn<visit>, &run, fn<hold>, fn<release>, fn<compare>);
        break;
    }
    g_run = nullptr;
    return result;
}

// Splits at white space. An empty string gives an empty vector, which is what the log of a walk
// without callbacks must equal.
std::vector<std::string> events(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string e; in >> e;) {
        out.push_back(e);
    }
    return out;
}

// The keys are listed level by level, so each insertion only adds a leaf and no rotation is
// needed. The comparator events in the table depend on this exact shape.
const std::vector<int> k1to7 = {4, 2, 6, 1, 3, 5, 7}; // 4(2(1,3),6(5,7))

struct WalkCase {
    const char *name;
    std::vector<int> keys;
    std::vector<Action> actions;
    int default_result;
    // e_avl_walk, e_avl_walk0 and e_avl_walk_extended with hold or release missing:
    int plain_result;
    const char *plain_log;
    // e_avl_walk_extended with hold and release ("cA:B" is compare(A, B)):
    int hold_result;
    const char *hold_log;
};

// In hold mode the next node is held before the current one is released, and the release comes
// before the next visit: h1 v1 h2 r1 v2. If a visit deletes its own node, a plain walk ends there
// and still returns 1, while hold mode searches from the root for the successor. After 2 is
// deleted, c4:2 goes left with 4 as candidate, c1:2 goes right, and c3:2 makes 3 the candidate, so
// h3 follows.
const WalkCase kWalkCases[] = {
    {"empty tree: no callback at all", {}, {}, 1, 1, "", 1, ""},
    {"one node", {5}, {}, 1, 1, "v5", 1, "h5 v5 r5"},
    {"one node whose visit stops", {5}, {{5, 0, {}, {}}}, 1, 0, "v5", 0, "h5 v5 r5"},
    {"every node in order; the last node's NULL thread ends it",
     k1to7,
     {},
     1,
     1,
     "v1 v2 v3 v4 v5 v6 v7",
     1,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    {"stop on the first visit", k1to7, {{1, 0, {}, {}}}, 1, 0, "v1", 0, "h1 v1 r1"},
    {"stop on the third visit",
     k1to7,
     {{3, 0, {}, {}}},
     1,
     0,
     "v1 v2 v3",
     0,
     "h1 v1 h2 r1 v2 h3 r2 v3 r3"},
    {"stop on the last visit",
     k1to7,
     {{7, 0, {}, {}}},
     1,
     0,
     "v1 v2 v3 v4 v5 v6 v7",
     0,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    {"visits returning -1 go on",
     k1to7,
     {},
     -1,
     1,
     "v1 v2 v3 v4 v5 v6 v7",
     1,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    {"visits returning 2 go on",
     k1to7,
     {},
     2,
     1,
     "v1 v2 v3 v4 v5 v6 v7",
     1,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    // 4(1+(,3),6(5,7)) after the delete: the successor search runs 4, 1, 3.
    {"visit deletes its own node, which has two children",
     k1to7,
     {{2, 1, {2}, {}}},
     1,
     1,
     "v1 v2",
     1,
     "h1 v1 h2 r1 v2 c4:2 c1:2 c3:2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    // 3 replaces 4 as root: the search must start from the slot's new root, not from 4.
    {"visit deletes the root",
     k1to7,
     {{4, 1, {4}, {}}},
     1,
     1,
     "v1 v2 v3 v4",
     1,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 c3:4 c6:4 c5:4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    {"visit deletes the first node",
     k1to7,
     {{1, 1, {1}, {}}},
     1,
     1,
     "v1",
     1,
     "h1 v1 c4:1 c2:1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 r7"},
    {"visit deletes the last node",
     k1to7,
     {{7, 1, {7}, {}}},
     1,
     1,
     "v1 v2 v3 v4 v5 v6 v7",
     1,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h5 r4 v5 h6 r5 v6 h7 r6 v7 c4:7 c6:7 r7"},
    {"visit deletes its own node and stops",
     k1to7,
     {{2, 0, {2}, {}}},
     1,
     0,
     "v1 v2",
     0,
     "h1 v1 h2 r1 v2 r2"},
    // The slot is empty after the delete: no search, no comparator call.
    {"visit deletes the tree's only node", {5}, {{5, 1, {5}, {}}}, 1, 1, "v5", 1, "h5 v5 r5"},
    {"visits delete every node in turn",
     {2, 1, 3},
     {{1, 1, {1}, {}}, {2, 1, {2}, {}}, {3, 1, {3}, {}}},
     1,
     1,
     "v1",
     1,
     "h1 v1 c2:1 h2 r1 v2 c3:2 h3 r2 v3 r3"},
    // The visited node keeps its links, so no search is needed and no comparator is called.
    {"visit deletes nodes behind and ahead of it",
     k1to7,
     {{3, 1, {1, 5, 6}, {}}},
     1,
     1,
     "v1 v2 v3 v4 v7",
     1,
     "h1 v1 h2 r1 v2 h3 r2 v3 h4 r3 v4 h7 r4 v7 r7"},
    {"visit inserts nodes before and after it: only those after are visited",
     {2, 4, 6},
     {{4, 1, {}, {1, 3, 5}}},
     1,
     1,
     "v2 v4 v5 v6",
     1,
     "h2 v2 h4 r2 v4 h5 r4 v5 h6 r5 v6 r6"},
};

} // namespace

template <class Face> class WalkTest : public testing::Test
{
};
TYPED_TEST_SUITE(WalkTest, Faces, FaceNames);

TEST(WalkTest, FixtureTreeHasTheExpectedShape)
{
    Pool pool;
    EXPECT_EQ(shape(build_tree(pool, k1to7)), "4(2(1,3),6(5,7))");
}

TYPED_TEST(WalkTest, CallbacksComeInTheExpectedOrder)
{
    for (const WalkCase &c : kWalkCases) {
        SCOPED_TRACE(c.name);
        for (Walker w : kPlainWalkers) {
            if (!face_has<TypeParam>(w)) {
                continue;
            }
            SCOPED_TRACE(name_of(w));
            // Each walker gets a fresh tree, because the scripted visits change it and the next
            // walker has to start from the same shape.
            WalkRun run;
            run.root = build_tree(run.pool, c.keys);
            run.actions = c.actions;
            run.default_result = c.default_result;
            EXPECT_EQ(run_walk<TypeParam>(w, run), c.plain_result);
            EXPECT_EQ(run.log, events(c.plain_log));
            EXPECT_TRUE(run.arg_seen_unchanged);
            EXPECT_TRUE(check_tree(run.root));
        }
        SCOPED_TRACE(name_of(Walker::hold_mode));
        // Hold mode runs on every face, so there is no face_has check here. It has its own result
        // and log because it goes on after a visit has deleted its own node.
        WalkRun run;
        run.root = build_tree(run.pool, c.keys);
        run.actions = c.actions;
        run.default_result = c.default_result;
        EXPECT_EQ(run_walk<TypeParam>(Walker::hold_mode, run), c.hold_result);
        EXPECT_EQ(run.log, events(c.hold_log));
        EXPECT_TRUE(run.arg_seen_unchanged);
        EXPECT_TRUE(check_tree(run.root));
    }
}

namespace
{

std::vector<int> g_read_only_visits;

int record_visit(e_avl_node *node, void *)
{
    record_call(g_read_only_visits, key_of(node));
    return 1;
}
int record_visit0(e_avl_node *node) { return record_visit(node, nullptr); }
// Does nothing, but gives the walk a non-null hold and release, so that hold mode is what runs.
void ignore_node(e_avl_node *) {}

} // namespace

// The tree and its root slot sit in read-only pages: a walk that wrote into any node, or into
// the slot, would crash.
TYPED_TEST(WalkTest, WalksWriteNothingIntoTheTreeOrTheSlot)
{
    ReadOnlyArena arena(64);
    std::vector<int> keys;
    for (int k = 1; k <= 50; ++k) {
        // 101 is prime and k stays below it, so the 50 keys are distinct. They start 37, 74, 10
        // and so arrive out of order.
        keys.push_back((k * 37) % 101);
    }
    e_avl_node *root = arena.build(keys);
    std::set<int> sorted(keys.begin(), keys.end());
    const std::vector<int> expected(sorted.begin(), sorted.end());
    arena.protect();

    g_read_only_visits.clear();
    EXPECT_EQ(TypeParam::walk(root, fn<record_visit>, nullptr), 1);
    EXPECT_EQ(g_read_only_visits, expected);
    g_read_only_visits.clear();
    EXPECT_EQ(TypeParam::walk0(root, fn<record_visit0>), 1);
    EXPECT_EQ(g_read_only_visits, expected);
    g_read_only_visits.clear();
    EXPECT_EQ(TypeParam::walk_holding(arena.slot(), fn<record_visit>, nullptr, fn<ignore_node>,
                                      fn<ignore_node>, fn<compare_items>),
              1);
    EXPECT_EQ(g_read_only_visits, expected);
    if constexpr (TypeParam::has_half_held_walks) {
        g_read_only_visits.clear();
        // Hold is null and release is given, so this is a plain walk that takes the slot instead
        // of the root.
        EXPECT_EQ(e_avl_walk_extended(arena.slot(), record_visit, nullptr, nullptr, ignore_node,
                                      compare_items),
                  1);
        EXPECT_EQ(g_read_only_visits, expected);
    }

    arena.unprotect();
    EXPECT_TRUE(check_tree(root, 50));
}

// A right_thread other than 1 (in hold mode, other than 1 and 2) is taken as a child link.
TYPED_TEST(WalkTest, RightLinkInAnOddStateIsTakenAsAChildLink)
{
    for (Walker w : {Walker::walk, Walker::walk0, Walker::neither, Walker::hold_mode}) {
        if (!face_has<TypeParam>(w)) {
            continue;
        }
        SCOPED_TRACE(name_of(w));
        WalkRun run;
        run.root = build_tree(run.pool, {2, 1, 4, 3, 5});
        ASSERT_EQ(shape(run.root), "2+(1,4(3,5))");
        // Node 2 has a real right child, 4, whose left child is 3. A walk that took state 3 for a
        // thread would step straight to 4 and miss 3, giving v1 v2 v4 v5.
        run.root->right_thread = 3;
        EXPECT_EQ(run_walk<TypeParam>(w, run), 1);
        std::vector<std::string> visits;
        for (const std::string &e : run.log) {
            // Only the visits are compared, so one expected list serves both the plain walks and
            // hold mode, whose log also has holds and releases.
            if (e[0] == 'v') {
                visits.push_back(e);
            }
        }
        EXPECT_EQ(visits, events("v1 v2 v3 v4 v5"));
    }
}

// ---- Randomised walks that mutate the tree from inside the visit ----------------------------

namespace
{

// Keys run from 0 upwards, so -1 cannot be mistaken for one.
constexpr int kEnd = -1; // no further visit expected

// State of a randomised walk. The rule it checks: after each visit (and whatever that visit
// changed), the next visit is the first key present that orders after the visited one; none
// comes after a visit returned 0, nor in plain mode after a visit deleted its own node.
struct RandomWalk {
    Mutations face;
    std::mt19937 rng;
    bool hold_mode;
    // The index is the key. A key that is deleted and later inserted again uses the same record,
    // so a node can return to the tree at its old address.
    std::vector<std::unique_ptr<Item>> items; // one record per possible key
    std::set<int> model;
    e_avl_node *root = nullptr;
    int expect = kEnd;
    bool stopped = false;
    std::set<const e_avl_node *> held;
    size_t holds = 0;
    size_t releases = 0;
    size_t visits = 0;
    // Turns false at the first visit out of order and stays so. The test asserts it after the
    // walk, which ends the remaining rounds.
    bool ok = true;

    RandomWalk(Mutations f, unsigned seed, bool hold) : face(f), rng(seed), hold_mode(hold) {}

    // n must not be 0, since it is the divisor. The result lies between 0 and n - 1.
    unsigned pick(unsigned n) { return static_cast<unsigned>(rng() % n); }
    e_avl_node *node_of(int k) { return &items[static_cast<size_t>(k)]->node; }

    void erase(int k)
    {
        Item key(k);
        int hc = -1;
        EXPECT_EQ(face.erase(&root, &key.node, &hc), node_of(k));
        model.erase(k);
        EXPECT_TRUE(check_tree(root, static_cast<long>(model.size())));
    }

    // The key must be absent from the model, because its one record would otherwise be linked
    // already. Both callers check this first.
    void insert(int k)
    {
        int hc = -1;
        EXPECT_EQ(face.insert(&root, node_of(k), &hc), node_of(k));
        model.insert(k);
        EXPECT_TRUE(check_tree(root, static_cast<long>(model.size())));
    }

    // The model must not be empty, or pick would divide by 0.
    int random_present_key()
    {
        auto it = model.begin();
        std::advance(it, pick(static_cast<unsigned>(model.size())));
        return *it;
    }

    // Checks the visit against the prediction, changes the tree at random, then predicts the next
    // visit from the model. The prediction has to come last, because it depends on the tree as
    // this visit leaves it.
    int visit(e_avl_node *node)
    {
        const int k = key_of(node);
        ++visits;
        EXPECT_EQ(k, expect) << "visit out of order";
        EXPECT_EQ(node, node_of(k));
        if (hold_mode) {
            // The node before must have been released by now, and the node after must not be held
            // yet.
            EXPECT_EQ(held, std::set<const e_avl_node *>{node}) << "visited node not held alone";
        }
        ok = ok && k == expect;
        if (pick(3) == 0) {
            erase(k);
        }
        // Makes up to three more deletions and stops early when the tree is empty. They can hit
        // the visited node, its neighbours or the root.
        for (unsigned n = pick(4); n > 0 && !model.empty(); --n) {
            erase(random_present_key());
        }
        for (unsigned n = pick(3); n > 0; --n) {
            const int fresh = static_cast<int>(pick(static_cast<unsigned>(items.size())));
            if (model.count(fresh) == 0) {
                insert(fresh); // may put back the visited node itself
            }
        }
        // Asked only after the insertions: a node that was deleted and put back has valid links
        // again, so a plain walk is expected to go on from it.
        const bool self_deleted = model.count(k) == 0;
        // Any non-zero result goes on; now and then a visit stops the walk.
        static constexpr int kGoOn[] = {1, -1, 2, 7, -2147483647 - 1};
        const int result = pick(50) == 0 ? 0 : kGoOn[pick(5)];
        if (result == 0) {
            stopped = true;
        }
        const auto next = model.upper_bound(k);
        // Say 5 is visited and deleted, 6 is inserted and 9 is present. Hold mode must visit 6
        // next, while a plain walk must end. upper_bound works whether or not k itself is still in
        // the model.
        expect = result == 0 || (!hold_mode && self_deleted) || next == model.end() ? kEnd : *next;
        return result;
    }
};

thread_local RandomWalk *g_random = nullptr;

int random_visit(e_avl_node *node, void *arg)
{
    EXPECT_EQ(arg, g_random);
    return g_random->visit(node);
}

void random_hold(e_avl_node *node)
{
    RandomWalk &w = *g_random;
    ++w.holds;
    EXPECT_TRUE(w.held.insert(node).second) << "held twice";
    // Two nodes are held for a moment at each step, when the next one is taken before the current
    // one is let go.
    EXPECT_LE(w.held.size(), 2u);
    EXPECT_EQ(w.model.count(key_of(node)), 1u) << "held node not in the tree";
}

void random_release(e_avl_node *node)
{
    RandomWalk &w = *g_random;
    ++w.releases;
    // The model is not consulted here, since the visit may have deleted the node before its
    // release.
    EXPECT_EQ(w.held.erase(node), 1u) << "released without a hold";
}

// The walk's comparator runs only to find the successor of a detached node, always as
// compare(tree node, detached node).
int random_compare(const void *a, const void *b)
{
    const auto *tree_node = static_cast<const e_avl_node *>(a);
    const auto *key = static_cast<const e_avl_node *>(b);
    EXPECT_EQ(key->right_thread, 2) << "comparator called with a key that is not detached";
    EXPECT_EQ(g_random->model.count(key_of(tree_node)), 1u);
    return compare_items(a, b);
}

} // namespace

TYPED_TEST(WalkTest, RandomMutatingVisitsMatchStdSet)
{
    for (const Seed &seed : test_seeds(7000, 400)) {
        // Rounds 0, 4, 8 and so on are plain walks; the other three of each four use hold mode.
        const bool hold_mode = seed.round % 4 != 0;
        SCOPED_TRACE(seed_trace(seed) + (hold_mode ? ", hold mode" : ", plain mode"));
        RandomWalk w(mutations_of<TypeParam>(), seed.value, hold_mode);
        const unsigned n = w.pick(120);
        // With n from 0 to 119 the range runs from 4 to 361. It is never 0, even for an empty
        // tree, and leaves plenty of absent keys for the visits to insert.
        const unsigned range = 3 * n + 4;
        for (unsigned k = 0; k < range; ++k) {
            w.items.push_back(std::make_unique<Item>(static_cast<int>(k)));
        }
        for (unsigned i = 0; i < n; ++i) {
            const int k = static_cast<int>(w.pick(range));
            // A key drawn twice is skipped, so the tree may start with fewer than n nodes.
            if (w.model.count(k) == 0) {
                w.insert(k);
            }
        }
        w.expect = w.model.empty() ? kEnd : *w.model.begin();
        g_random = &w;
        int result;
        if (hold_mode) {
            result = TypeParam::walk_holding(&w.root, fn<random_visit>, &w, fn<random_hold>,
                                             fn<random_release>, fn<random_compare>);
        } else if constexpr (TypeParam::has_half_held_walks) {
            // Passes a hold without a release. The walk must then act as a plain one and never
            // call the hold, which the check for 0 holds below confirms.
            result = e_avl_walk_extended(&w.root, random_visit, &w, random_hold, nullptr,
                                         random_compare);
        } else {
            result = TypeParam::walk(w.root, fn<random_visit>, &w);
        }
        g_random = nullptr;

        EXPECT_EQ(result, w.stopped ? 0 : 1);
        // A walk that ended too early would leave the key of the missed node in expect.
        EXPECT_EQ(w.expect, kEnd) << "the walk ended before a node that should have been visited";
        EXPECT_TRUE(w.held.empty()) << "a node stayed held";
        // In hold mode each hold must lead to exactly one visit. Together with the next check and
        // the empty held set, this means that no node was held without being visited and released.
        EXPECT_EQ(w.holds, hold_mode ? w.visits : 0u);
        EXPECT_EQ(w.releases, w.holds);
        EXPECT_TRUE(check_tree(w.root, static_cast<long>(w.model.size())));
        EXPECT_EQ(keys_by_threads(w.root), std::vector<int>(w.model.begin(), w.model.end()));
        ASSERT_TRUE(w.ok);
    }
}
