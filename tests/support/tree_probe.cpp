// SPDX-License-Identifier: MIT
#include "tree_probe.h"

#include "tree_support.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace avltest
{

namespace
{
// Records and steers comparator calls through a per-thread pointer to the current probe, and
// checks trees against snapshots, expected heights and keys. ProbeScope sets the pointer and
// compare_probed reads it, so a comparison on a thread with no scope is a plain compare_items. The
// tree checks walk child links themselves, visiting a node before its children.
thread_local Probe *g_probe = nullptr;

bool has_right_child(const e_avl_node *n) { return n->right_thread == 0 && n->right != nullptr; }

void each_node(const e_avl_node *n, int depth,
               const std::function<void(const e_avl_node *, int)> &visit)
{
    if (n == nullptr) {
        return;
    }
    visit(n, depth);
    each_node(n->left, depth + 1, visit);
    if (has_right_child(n)) {
        each_node(n->right, depth + 1, visit);
    }
}
} // namespace

int compare_probed(const void *a, const void *b)
{
    if (g_probe == nullptr) {
        return compare_items(a, b);
    }
    record_call(g_probe->calls, std::make_pair(a, b));
    // The call is already logged here, so the first one sees size 1; an `at` of 0 never matches.
    if (g_probe->calls.size() == static_cast<size_t>(g_probe->at)) {
        return g_probe->answer;
    }
    return compare_items(a, b);
}

std::vector<std::pair<int, int>> Probe::keys() const
{
    std::vector<std::pair<int, int>> out;
    for (const auto &call : calls) {
        out.emplace_back(key_of(static_cast<const e_avl_node *>(call.first)),
                         key_of(static_cast<const e_avl_node *>(call.second)));
    }
    return out;
}

// Keeping the previous probe lets scopes nest: the inner one's end reinstates the outer one.
ProbeScope::ProbeScope(Probe &probe) : previous_(g_probe) { g_probe = &probe; }
ProbeScope::~ProbeScope() { g_probe = previous_; }

testing::AssertionResult perfectly_balanced(const e_avl_node *root, size_t count)
{
    int least = 0;
    // Finds the smallest height whose full tree holds count nodes: for 4, height 2 holds 3 and
    // height 3 holds 7, so 3. An empty tree gives 0.
    while ((size_t{1} << least) - 1 < count) {
        ++least;
    }
    if (height(root) != least) {
        return testing::AssertionFailure() << "height " << height(root) << ", least " << least;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult unchanged(const TreeSnapshot &before, const e_avl_node *root_now)
{
    if (root_now != before.root) {
        return testing::AssertionFailure() << "the root changed";
    }
    if (const auto *written = first_written(before)) {
        return testing::AssertionFailure()
               << "header of node " << key_of(written->first) << " changed from "
               << fields_of(&written->second) << " to " << fields_of(written->first);
    }
    // Reached only when the root and all headers match. Canaries are checked on the snapshot's
    // nodes, whose addresses lead back to their records.
    for (const auto &entry : before.headers) {
        if (!item_of(entry.first)->canaries_intact()) {
            return testing::AssertionFailure()
                   << "canary beside node " << key_of(entry.first) << " overwritten";
        }
    }
    return testing::AssertionSuccess();
}

std::unordered_map<const e_avl_node *, int> depths(const e_avl_node *root)
{
    std::unordered_map<const e_avl_node *, int> d;
    each_node(root, 0, [&d](const e_avl_node *n, int depth) { d[n] = depth; });
    return d;
}

e_avl_node *node_with_key(e_avl_node *root, int key)
{
    const e_avl_node *found = nullptr;
    // The walk does not stop at a match, so among equal keys the last one visited wins.
    each_node(root, 0, [&found, key](const e_avl_node *n, int) {
        if (key_of(n) == key) {
            found = n;
        }
    });
    return const_cast<e_avl_node *>(found);
}

std::vector<Seed> test_seeds(unsigned first, unsigned count)
{
    if (const char *s = std::getenv("POMEL_AVL_SEED")) {
        const auto value = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
        // Unsigned subtraction wraps, so a value below first still gives a defined round. With
        // first 100, a value of 103 gives round 3, as in the full run.
        return {Seed{value, value - first}};
    }
    std::vector<Seed> seeds;
    for (unsigned i = 0; i < count; ++i) {
        seeds.push_back(Seed{first + i, i});
    }
    return seeds;
}

std::string seed_trace(const Seed &seed)
{
    const std::string n = std::to_string(seed.value);
    return "seed " + n + " (POMEL_AVL_SEED=" + n + " replays it)";
}

} // namespace avltest
