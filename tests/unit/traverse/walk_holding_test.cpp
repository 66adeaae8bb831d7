// SPDX-License-Identifier: MIT
// The engine's hold-mode walk is exception-neutral: a C++ visit, hold, release or comparison may
// throw through it, and every node it held is still released once, the one it stood on
// included. (The C calls and the C++ set, which is noexcept, never throw; this is the engine's own
// contract, for callers that instantiate it with callables that do.)
#include "pomel_avl/internal/traverse.hpp"
#include "tree_support.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace avltest;

namespace
{

struct Thrown : std::runtime_error {
    Thrown() : std::runtime_error("thrown") {}
};

} // namespace

TEST(WalkHoldingTest, AThrowReleasesEveryHeldNodeOnce)
{
    struct Case {
        const char *name;
        char where; // 'v' visit, 'h' hold, 'r' release, 'c' the comparison after a deletion
        int key;    // the node at which it throws
        const char *events;
    };
    const Case cases[] = {
        {"nothing thrown: the walk ends by itself", 'n', 0, "h1 v1 h2 r1 v2 h3 r2 v3 r3"},
        {"visit of the first node", 'v', 1, "h1 v1 r1"},
        {"visit of a later node", 'v', 2, "h1 v1 h2 r1 v2 r2"},
        {"hold of the next node", 'h', 2, "h1 v1 r1"},
        {"release of the node left", 'r', 1, "h1 v1 h2 r2"},
        {"the comparison that resumes after a deleted node", 'c', 2, "h1 v1 h2 r1 v2 r2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        e_avl_node *root = build_tree(pool, {2, 1, 3});
        std::vector<std::string> events;
        const auto note = [&events](char what, e_avl_node *n) {
            record_call(events, what + std::to_string(key_of(n)));
        };
        const auto visit = [&](e_avl_node *n) {
            note('v', n);
            if (c.where == 'v' && key_of(n) == c.key) {
                throw Thrown();
            }
            if (c.where == 'c' && key_of(n) == c.key) {
                // Delete the visited node: the walk resumes with a keyed step, which throws.
                int hc = -1;
                EXPECT_EQ(e_avl_delete(nullptr, 0, &root, n, &hc, compare_items), n);
            }
            return 1;
        };
        const auto hold = [&](e_avl_node *n) {
            if (c.where == 'h' && key_of(n) == c.key) {
                throw Thrown();
            }
            note('h', n);
        };
        const auto release = [&](e_avl_node *n) {
            if (c.where == 'r' && key_of(n) == c.key) {
                throw Thrown();
            }
            note('r', n);
        };
        const auto compare = [&](const e_avl_node *, const e_avl_node *) -> int { throw Thrown(); };
        const auto walk = [&] {
            return pomel_avl::internal::e_avl_walk_holding_from(&root, e_avl_get_first(root), visit,
                                                                hold, release, compare);
        };
        if (c.where == 'n') {
            EXPECT_EQ(walk(), 1);
        } else {
            EXPECT_THROW(walk(), Thrown);
        }
        std::string joined;
        for (const std::string &e : events) {
            joined += (joined.empty() ? "" : " ") + e;
        }
        EXPECT_EQ(joined, c.events);
    }
}
