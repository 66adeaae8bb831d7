// SPDX-License-Identifier: MIT
// Comparators that are no order at all: inconsistent, not transitive, not mirrored, or changing
// their answers between calls, but always answering within 0..2 (an answer outside it aborts a
// mutation by design). Random sequences of every mutation, lookup and walk run under each, and
// after every call the tree must still have a valid structure (threads, balances equal to the
// measured heights, one NULL thread, the node count) even where the key order no longer holds;
// every call must make at most one comparator call per level, hand the comparator only nodes of
// the tree and the key it was given, write nothing when it links or unlinks nothing, and end.
#include "pomel_avl.h"

#include "capture_stdout.h"
#include "link_shape.h"
#include "tree_probe.h"
#include "tree_support.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using namespace avltest;

namespace
{

enum class Hostile {
    Random,        // a fresh random answer at every call
    PairHash,      // a fixed answer per (a, b), unrelated to (b, a)
    Cyclic,        // by key mod 3: rock, paper, scissors; not transitive
    Flipping,      // the key order, reversed on every seventh call
    NeverEqual,    // the key order, but a node against itself is LESS
    AlwaysLess,    // everything orders before everything
    AlwaysGreater, // everything orders after everything
    AlwaysEqual,   // everything is equal
};
constexpr unsigned kHostileKinds = 8;

const char *name_of(Hostile h)
{
    static const char *const names[] = {"random",         "pair hash",   "cyclic",
                                        "flipping",       "never equal", "always less",
                                        "always greater", "always equal"};
    return names[static_cast<unsigned>(h)];
}

// The comparator's state: its kind, its dice, and the nodes it may be handed (the pool's records
// and the key), with a count of its calls.
struct HostileState {
    Hostile kind = Hostile::Random;
    std::mt19937 rng;
    unsigned salt = 0;
    unsigned long calls = 0;
    std::unordered_set<const void *> valid;
    bool stray = false; // handed a pointer that is no record's header
};
HostileState *g_hostile = nullptr;

int ordered(int ka, int kb)
{
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

int compare_hostile(const void *a, const void *b)
{
    HostileState &h = *g_hostile;
    ++h.calls;
    if (h.calls > kCallLogLimit) {
        call_log_overflow(kCallLogLimit);
    }
    if (h.valid.count(a) == 0 || h.valid.count(b) == 0) {
        h.stray = true;
        return E_AVL_EQUAL; // read nothing through it
    }
    const int ka = key_of(static_cast<const e_avl_node *>(a));
    const int kb = key_of(static_cast<const e_avl_node *>(b));
    switch (h.kind) {
    case Hostile::Random:
        return static_cast<int>(h.rng() % 3);
    case Hostile::PairHash: {
        const unsigned x =
            static_cast<unsigned>(ka) * 2654435761u ^ static_cast<unsigned>(kb) * 40503u ^ h.salt;
        return static_cast<int>((x >> 7) % 3);
    }
    case Hostile::Cyclic: {
        const int d = ((ka - kb) % 3 + 3) % 3; // 0 equal, 1 a beats b, 2 b beats a
        return d == 0 ? E_AVL_EQUAL : (d == 1 ? E_AVL_GREATER : E_AVL_LESS);
    }
    case Hostile::Flipping:
        return h.calls % 7 == 0 ? ordered(kb, ka) : ordered(ka, kb);
    case Hostile::NeverEqual:
        return a == b ? E_AVL_LESS : ordered(ka, kb);
    case Hostile::AlwaysLess:
        return E_AVL_LESS;
    case Hostile::AlwaysGreater:
        return E_AVL_GREATER;
    case Hostile::AlwaysEqual:
        return E_AVL_EQUAL;
    }
    return E_AVL_EQUAL;
}

// The nodes under root through child links, as a set.
std::set<const e_avl_node *> members(e_avl_node *root)
{
    const std::vector<e_avl_node *> in_order = nodes_in_order(root);
    return {in_order.begin(), in_order.end()};
}

void walk_release_never(e_avl_node *) { ADD_FAILURE() << "a plain-mode walk called release"; }

// One randomised run: a pool of records, the set of those linked, and the tree.
class HostileRun
{
  public:
    HostileRun(Hostile kind, unsigned seed) : rng_(seed)
    {
        state_.kind = kind;
        state_.rng.seed(seed ^ 0x9e3779b9u);
        state_.salt = seed;
        const int n = 1 + static_cast<int>(rng_() % 48);
        for (int k = 0; k < n; ++k) {
            Item *item = pool_.make(static_cast<int>(rng_() % 16)); // keys collide
            // Insertion must not need an initialised header.
            std::memset(&item->node, 0xA5, sizeof item->node);
            items_.push_back(item);
            state_.valid.insert(&item->node);
        }
        key_ = pool_.make(0);
        state_.valid.insert(&key_->node);
        g_hostile = &state_;
    }
    ~HostileRun() { g_hostile = nullptr; }
    HostileRun(const HostileRun &) = delete;
    HostileRun &operator=(const HostileRun &) = delete;

    void step();
    void walk_deleting();
    void dump_bounded();
    void teardown();

  private:
    unsigned pick(size_t n) { return static_cast<unsigned>(rng_() % n); }

    // At most one call per level of a tree `levels` high (as it stood before the call).
    void expect_calls_within(unsigned long before, int levels, const char *what)
    {
        const unsigned long made = state_.calls - before;
        EXPECT_LE(made, static_cast<unsigned long>(levels)) << what;
        EXPECT_FALSE(state_.stray) << what << " handed the comparator a stray pointer";
    }

    void expect_valid(const char *what)
    {
        ASSERT_TRUE(check_structure(root_, static_cast<long>(linked_.size()))) << "after " << what;
        EXPECT_EQ(members(root_), linked_) << "after " << what;
    }

    void insert();
    void erase();
    void lookup();

    std::mt19937 rng_;
    HostileState state_;
    Pool pool_;
    std::vector<Item *> items_;
    Item *key_ = nullptr;
    e_avl_node *root_ = nullptr;
    std::set<const e_avl_node *> linked_;
};

void HostileRun::insert()
{
    std::vector<Item *> out;
    for (Item *item : items_) {
        if (linked_.count(&item->node) == 0) {
            out.push_back(item); // never a linked node: that would be the caller's fault
        }
    }
    if (out.empty()) {
        return;
    }
    Item *item = out[pick(out.size())];
    const e_avl_node header_before = item->node;
    const TreeSnapshot before = snapshot(root_);
    const int height_before = height(root_);
    const unsigned long calls = state_.calls;
    int hc = -1;
    e_avl_node *got = e_avl_insert(nullptr, 0, &root_, &item->node, &hc, compare_hostile);
    expect_calls_within(calls, height_before, "insert");
    if (got == nullptr) {
        // Refused (an EQUAL answer): neither the tree nor the node is written.
        EXPECT_EQ(hc, 0);
        EXPECT_TRUE(unchanged(before, root_));
        EXPECT_EQ(std::memcmp(&header_before, &item->node, sizeof header_before), 0);
    } else {
        EXPECT_EQ(got, &item->node);
        linked_.insert(got);
        EXPECT_EQ(hc, height(root_) - height_before);
    }
    expect_valid("insert");
}

void HostileRun::erase()
{
    key_->key = static_cast<int>(rng_() % 16);
    const bool direct = rng_() % 3 == 0;
    const TreeSnapshot before = snapshot(root_);
    const int height_before = height(root_);
    const unsigned long calls = state_.calls;
    int hc = -1;
    e_avl_node *got = direct ? e_avl_delete_recursive(nullptr, 0, &root_, nullptr, &key_->node, &hc,
                                                      compare_hostile)
                             : e_avl_delete(nullptr, 0, &root_, &key_->node, &hc, compare_hostile);
    expect_calls_within(calls, height_before, "delete");
    if (got == nullptr) {
        EXPECT_EQ(hc, 0);
        EXPECT_TRUE(unchanged(before, root_));
    } else {
        // Some node the comparator called equal: one that was linked, whatever its key.
        EXPECT_EQ(linked_.count(got), 1u);
        linked_.erase(got);
        EXPECT_EQ(got->left, nullptr);
        EXPECT_EQ(got->right, nullptr);
        EXPECT_EQ(got->balance, 0);
        // e_avl_delete marks it detached; the worker leaves its state as it was in the tree.
        if (direct) {
            EXPECT_LE(got->right_thread, 1);
        } else {
            EXPECT_EQ(got->right_thread, 2);
        }
        EXPECT_EQ(hc, height_before - height(root_));
    }
    expect_valid("delete");
}

// The read-only calls, from the root or from any linked node as the root of its subtree: each
// answers NULL or a node of that subtree, writes nothing, and the structural ones agree with the
// links.
void HostileRun::lookup()
{
    e_avl_node *root = root_;
    if (!linked_.empty() && rng_() % 2 == 0) {
        auto it = linked_.begin();
        std::advance(it, pick(linked_.size()));
        root = const_cast<e_avl_node *>(*it);
    }
    const std::set<const e_avl_node *> subtree = members(root);
    const std::vector<e_avl_node *> in_order = nodes_in_order(root);
    const TreeSnapshot before = snapshot(root_);
    const int levels = height(root);
    key_->key = static_cast<int>(rng_() % 16);
    const auto answer_ok = [&subtree](const e_avl_node *n) {
        return n == nullptr || subtree.count(n) == 1;
    };

    unsigned long calls = state_.calls;
    EXPECT_TRUE(answer_ok(e_avl_search(root, &key_->node, compare_hostile))) << "search";
    expect_calls_within(calls, levels, "search");
    calls = state_.calls;
    EXPECT_TRUE(answer_ok(e_avl_get_next(root, &key_->node, compare_hostile))) << "get_next";
    expect_calls_within(calls, levels, "get_next");
    calls = state_.calls;
    EXPECT_TRUE(answer_ok(e_avl_get_prev(root, &key_->node, compare_hostile))) << "get_prev";
    expect_calls_within(calls, levels, "get_prev");

    // No comparator: these follow the links alone.
    EXPECT_EQ(e_avl_get_first(root), in_order.empty() ? nullptr : in_order.front());
    EXPECT_EQ(e_avl_get_last(root), in_order.empty() ? nullptr : in_order.back());
    if (root == root_) {
        std::vector<e_avl_node *> walked;
        const int result = e_avl_walk(
            root,
            [](e_avl_node *n, void *arg) {
                record_call(*static_cast<std::vector<e_avl_node *> *>(arg), n);
                return 1;
            },
            &walked);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(walked, in_order) << "the walk does not follow the in-order links";
        // The plain extended walk and walk0 step the same way and call no comparator.
        std::vector<e_avl_node *> plain;
        const unsigned long calls_before_walks = state_.calls;
        EXPECT_EQ(e_avl_walk_extended(
                      &root_,
                      [](e_avl_node *n, void *arg) {
                          record_call(*static_cast<std::vector<e_avl_node *> *>(arg), n);
                          return 1;
                      },
                      &plain, nullptr, walk_release_never, compare_hostile),
                  1);
        EXPECT_EQ(plain, in_order);
        static thread_local size_t t_visits = 0;
        t_visits = 0;
        EXPECT_EQ(
            e_avl_walk0(root, [](e_avl_node *) { return ++t_visits < kCallLogLimit ? 1 : 0; }), 1);
        EXPECT_EQ(t_visits, in_order.size());
        EXPECT_EQ(state_.calls, calls_before_walks);
        std::vector<e_avl_node *> threaded;
        for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
            record_call(threaded, n);
        }
        EXPECT_EQ(threaded, in_order) << "the threads do not follow the in-order links";
    }
    EXPECT_TRUE(unchanged(before, root_));
}

void HostileRun::step()
{
    switch (rng_() % 5) {
    case 0:
    case 1:
        insert();
        break;
    case 2:
        erase();
        break;
    default:
        lookup();
        break;
    }
}

// ---- the hold-mode walk, whose visit deletes ----------------------------------------------------

struct HoldWalk {
    e_avl_node **root_slot;
    std::set<const e_avl_node *> *linked;
    std::mt19937 *rng;
    std::vector<const e_avl_node *> held;
    size_t visits = 0;
    size_t deletions = 0;
    size_t bound = 0; // visits allowed
    bool bad = false;
};
HoldWalk *g_walk = nullptr;

void walk_hold(e_avl_node *n)
{
    HoldWalk &w = *g_walk;
    w.bad = w.bad || w.held.size() >= 2 || w.linked->count(n) == 0;
    record_call(w.held, n);
}

void walk_release(e_avl_node *n)
{
    HoldWalk &w = *g_walk;
    auto it = std::find(w.held.begin(), w.held.end(), n);
    w.bad = w.bad || it == w.held.end();
    if (it != w.held.end()) {
        w.held.erase(it);
    }
}

int walk_visit(e_avl_node *n, void *)
{
    HoldWalk &w = *g_walk;
    ++w.visits;
    w.bad = w.bad || std::find(w.held.begin(), w.held.end(), n) == w.held.end();
    if (w.visits > w.bound) {
        ADD_FAILURE() << "the hold-mode walk made more than " << w.bound << " visits after "
                      << w.deletions << " deletions";
        return 0;
    }
    if ((*w.rng)() % 2 == 0) {
        // Delete this node by its own key: the comparator may unlink it, another node, or none.
        int hc = -1;
        e_avl_node *got = e_avl_delete(nullptr, 0, w.root_slot, n, &hc, compare_hostile);
        if (got != nullptr) {
            w.linked->erase(got);
            ++w.deletions;
        }
    }
    return 1;
}

// Between two deletions the walk steps by thread, strictly forward, so it visits at most n nodes;
// each deletion leaves one node fewer. So with n nodes and a visit that inserts nothing it makes
// at most n visits per deletion plus n: (n + 1) * n in all.
void HostileRun::walk_deleting()
{
    HoldWalk w{&root_, &linked_, &rng_, {}, 0, 0, 0, false};
    const size_t n = linked_.size();
    w.bound = (n + 1) * n;
    g_walk = &w;
    const int result =
        e_avl_walk_extended(&root_, walk_visit, nullptr, walk_hold, walk_release, compare_hostile);
    g_walk = nullptr;
    EXPECT_EQ(result, w.visits > w.bound ? 0 : 1);
    EXPECT_FALSE(w.bad) << "hold, visit and release out of step";
    EXPECT_TRUE(w.held.empty()) << "nodes left held";
    EXPECT_FALSE(state_.stray);
    expect_valid("a hold-mode walk whose visit deletes");
}

// ---- the dump -------------------------------------------------------------------------------

// The dump makes one keyed step per line, and with no order nothing makes the steps end. What is
// bounded is each step: one descent, at most one call per level. Here the comparator is hostile
// for a budget of calls, then answers LESS for ever, which makes the next step find nothing after
// the node just printed: the dump must end there, having printed only tree nodes, at most one
// line per call of the budget plus the last, and written nothing.
void HostileRun::dump_bounded()
{
    if (root_ == nullptr) {
        return;
    }
    const unsigned long budget = 1 + rng_() % 200;
    const unsigned long start = state_.calls;
    const TreeSnapshot before = snapshot(root_);
    e_avl_node *const root = root_;
    static thread_local unsigned long t_until = 0;
    static thread_local HostileState *t_state = nullptr;
    t_until = start + budget;
    t_state = &state_;
    const auto until_budget = [](const void *a, const void *b) {
        if (t_state->calls >= t_until) {
            ++t_state->calls;
            return static_cast<int>(E_AVL_LESS);
        }
        return compare_hostile(a, b);
    };
    const e_avl_compare_fn compare = until_budget;
    const Captured out = capture_stdout([root, compare] { e_show_avl_tree(root, compare); });

    const std::set<const e_avl_node *> nodes = members(root_);
    size_t lines = 0;
    size_t pos = out.text.find('\n', 1); // past the header line
    while (pos != std::string::npos) {
        void *node = nullptr;
        const size_t next = out.text.find('\n', pos + 1);
        const std::string line =
            out.text.substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
        EXPECT_EQ(std::sscanf(line.c_str(), "%p", &node), 1) << line;
        EXPECT_EQ(nodes.count(static_cast<const e_avl_node *>(node)), 1u) << "printed a stranger";
        ++lines;
        pos = next;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, budget + 1);
    // Each step, the last included, is one descent.
    EXPECT_LE(state_.calls - start, lines * static_cast<unsigned long>(height(root_)));
    EXPECT_TRUE(unchanged(before, root_));
}

void HostileRun::teardown()
{
    static thread_local std::vector<e_avl_node *> *t_released = nullptr;
    std::vector<e_avl_node *> released;
    t_released = &released;
    e_avl_remove(&root_, [](e_avl_node *n) { record_call(*t_released, n); });
    t_released = nullptr;
    EXPECT_EQ(root_, nullptr);
    EXPECT_EQ(std::set<const e_avl_node *>(released.begin(), released.end()), linked_);
    EXPECT_EQ(released.size(), linked_.size()) << "a node released twice";
    linked_.clear();
}

} // namespace

TEST(HostileComparatorTest, NoOperationBreaksTheStructureOrRunsAway)
{
    for (const Seed &seed : test_seeds(9000, 240)) {
        const auto kind = static_cast<Hostile>(seed.round % kHostileKinds);
        SCOPED_TRACE(seed_trace(seed) + ", comparator " + name_of(kind));
        HostileRun run(kind, seed.value);
        std::mt19937 rng(seed.value);
        const int steps = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; i < steps; ++i) {
            ASSERT_NO_FATAL_FAILURE(run.step());
            if (rng() % 40 == 0) {
                ASSERT_NO_FATAL_FAILURE(run.walk_deleting());
            }
            if (rng() % 40 == 0) {
                ASSERT_NO_FATAL_FAILURE(run.dump_bounded());
            }
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        ASSERT_NO_FATAL_FAILURE(run.walk_deleting());
        ASSERT_NO_FATAL_FAILURE(run.dump_bounded());
        run.teardown();
    }
}
