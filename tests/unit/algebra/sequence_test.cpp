// SPDX-License-Identifier: MIT
// Random sequences that mix the algebra with ordinary insertions and deletions on a few trees,
// against a model of each tree (std::map from key to record): every operation takes trees that
// earlier ones left, and every tree is checked whole after every step, records by identity.
#include "algebra_support.h"
#include "tree_probe.h"

#include <map>
#include <string>

using namespace avltest;

namespace
{

using Model = std::map<int, const e_avl_node *>;

// Compares a tree with its model in two passes: structure and keys first, then the identity of
// each record. A tree with the right keys but the wrong duplicate kept passes the first and fails
// the second.
testing::AssertionResult matches(const e_avl_tree &tree, const Model &model)
{
    std::vector<int> keys;
    for (const auto &entry : model) {
        keys.push_back(entry.first);
    }
    testing::AssertionResult ok = whole_tree(tree, keys);
    if (!ok) {
        return ok;
    }
    // Both sides run in ascending key order, and the key check above has already matched their
    // lengths, so the iterator cannot run past the model's end.
    auto entry = model.begin();
    for (const e_avl_node *n : nodes_of(tree)) {
        if (n != (entry++)->second) {
            return testing::AssertionFailure() << "key " << key_of(n) << " is another record";
        }
    }
    return ok;
}

} // namespace

TEST(AlgebraSequenceTest, RandomMixesOfAlgebraAndMutationsMatchTheModels)
{
    for (const Seed &seed : test_seeds(400, 60)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        // Between 8 and 307 possible keys: a narrow range makes repeated keys and overlapping
        // trees frequent.
        const int range = 8 + static_cast<int>(rng() % 300);
        Pool pool;
        e_avl_tree trees[3] = {};
        Model models[3];
        for (int step = 0; step < 300; ++step) {
            const size_t i = rng() % 3;
            // Steps one or two places on from i modulo 3, so j never equals i: from i = 2 it gives
            // 0 or 1.
            const size_t j = (i + 1 + rng() % 2) % 3;
            e_avl_tree &t = trees[i];
            e_avl_tree &u = trees[j];
            Model &mt = models[i];
            Model &mu = models[j];
            int k = static_cast<int>(rng() % static_cast<unsigned>(range));
            const auto op = rng() % 8;
            SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(op));
            std::vector<const e_avl_node *> disposed;
            auto collect = [&disposed](e_avl_node *n) { record_call(disposed, n); };
            switch (op) {
            case 0: { // insert a fresh record
                Item *item = pool.make(k);
                int hc;
                if (e_avl_insert(nullptr, 0, &t.root, &item->node, &hc, compare_items) != nullptr) {
                    // emplace leaves an existing entry alone, so a repeated key keeps the record
                    // the model already had.
                    mt.emplace(k, &item->node);
                }
                // The plain insertion updates the root alone; the height and both ends are derived
                // again before the next operation reads them.
                t = engine::e_avl_tree_of(t.root);
                break;
            }
            case 1: { // delete by key
                Item probe(k);
                int hc;
                e_avl_delete(nullptr, 0, &t.root, &probe.node, &hc, compare_items);
                mt.erase(k);
                t = engine::e_avl_tree_of(t.root);
                break;
            }
            case 2: { // union
                // Records whose keys t lacks move to t, the others stay in u, and the result
                // counts those left. With keys {1,2} and {2,3}, t ends as {1,2,3} and u keeps its
                // own 2, so kept is 1.
                const size_t kept = engine::e_avl_union(&t, &u, NodeOrder{});
                for (auto it = mu.begin(); it != mu.end();) {
                    if (mt.emplace(*it).second) {
                        it = mu.erase(it);
                    } else {
                        ++it;
                    }
                }
                ASSERT_EQ(kept, mu.size());
                break;
            }
            case 3:
            case 4: { // intersection, difference
                if (op == 3) {
                    engine::e_avl_intersect(&t, &u, NodeOrder{}, collect);
                } else {
                    engine::e_avl_subtract(&t, &u, NodeOrder{}, collect);
                }
                std::vector<const e_avl_node *> expected;
                for (auto it = mt.begin(); it != mt.end();) {
                    // True for the records that must leave t: keys missing from u for op 3, keys
                    // present in u for op 4. With t {1,2,3} and u {2}, op 3 disposes of 1 and 3,
                    // op 4 of 2. The model of u stays as it is.
                    if ((mu.count(it->first) == 1) != (op == 3)) {
                        expected.push_back(it->second);
                        it = mt.erase(it);
                    } else {
                        ++it;
                    }
                }
                // Sorting by address drops the order of disposal from the comparison, while a
                // record disposed of twice or missed still fails it.
                std::sort(expected.begin(), expected.end());
                std::sort(disposed.begin(), disposed.end());
                ASSERT_EQ(disposed, expected);
                break;
            }
            case 5: { // split: after goes to an empty tree, or everything is joined back
                const auto parts = engine::e_avl_split(t, &k, KeyOrder{});
                e_avl_tree before = parts.before;
                // An equal record goes to the end of the lower part, which then holds every key up
                // to and including k, the same cut as upper_bound(k) in the model.
                if (parts.equal != nullptr) {
                    before = engine::e_avl_join(before, parts.equal,
                                                e_avl_tree{nullptr, 0, nullptr, nullptr});
                }
                if (u.root == nullptr) {
                    t = before;
                    u = parts.after;
                    // Copy the upper entries before erasing them from the source model.
                    mu.insert(mt.upper_bound(k), mt.end());
                    mt.erase(mt.upper_bound(k), mt.end());
                } else {
                    // The same records come back together, so neither model changes.
                    t = engine::e_avl_join2(before, parts.after);
                }
                break;
            }
            case 6: { // append a sorted batch after the last key
                // Starting past the last key and stepping by 1 to 3 keeps the batch strictly
                // ascending, as the append needs. These keys may exceed range.
                int next = mt.empty() ? 0 : mt.rbegin()->first + 1;
                e_avl_node *first = nullptr;
                e_avl_node **link = &first;
                for (auto n = rng() % 20; n > 0; --n) {
                    Item *item = pool.make(next);
                    mt.emplace(next, &item->node);
                    next += 1 + static_cast<int>(rng() % 3);
                    *link = &item->node;
                    // The list is chained through the right links; a batch of zero leaves first
                    // null.
                    link = &item->node.right;
                }
                *link = nullptr;
                t = engine::e_avl_append_list(t, first);
                break;
            }
            default: { // join2 of two trees whose keys do not overlap
                // The emptiness tests must come first, since rbegin and begin are dereferenced
                // after them. Equal end keys also skip the join.
                if (mt.empty() || mu.empty() || mt.rbegin()->first >= mu.begin()->first) {
                    break;
                }
                t = engine::e_avl_join2(t, u);
                // The nodes now belong to t, so u must let go of them before a later step uses it.
                u = e_avl_tree{nullptr, 0, nullptr, nullptr};
                mt.insert(mu.begin(), mu.end());
                mu.clear();
                break;
            }
            }
            // The tree that took no part is checked too, so a stray write into it shows at the
            // step that made it.
            for (size_t x = 0; x < 3; ++x) {
                ASSERT_TRUE(matches(trees[x], models[x])) << "tree " << x;
            }
        }
    }
}
