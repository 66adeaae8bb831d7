/* SPDX-License-Identifier: MIT */
// What the tests of join, split and the set algebra share: trees of records with their height and
// ends, built in random shapes, the comparisons the engine takes, and a check of a whole tree
// against the keys it should hold.
#ifndef POMEL_AVL_TESTS_UNIT_ALGEBRA_ALGEBRA_SUPPORT_H
#define POMEL_AVL_TESTS_UNIT_ALGEBRA_ALGEBRA_SUPPORT_H

#include "pomel_avl/internal/algebra.hpp"
#include "pomel_avl/internal/join.hpp"
#include "tree_support.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace avltest
{

namespace engine = pomel_avl::internal;
using engine::e_avl_tree;

// How two records order: (node of other, node of tree) in the algebra, (tree node, key node) in a
// split at a record's key.
struct NodeOrder {
    int operator()(const e_avl_node *x, const e_avl_node *y) const { return compare_items(x, y); }
};

// A split at a bare key: (tree node, key).
struct KeyOrder {
    int operator()(const e_avl_node *node, const int *key) const
    {
        const int k = key_of(node);
        return k < *key ? E_AVL_LESS : (k == *key ? E_AVL_EQUAL : E_AVL_GREATER);
    }
};

// A tree of these records (ascending, distinct keys), in one of two ways chosen by rng: inserted
// one by one in a random order through e_avl_insert (any shape insertion makes), or built from
// the sorted list (always, past 200,000 records, where random insertion is slow in a debug build).
inline e_avl_tree make_tree(std::vector<Item *> items, std::mt19937 &rng)
{
    if (rng() % 2 == 0 || items.size() > 200000) {
        for (size_t i = 0; i < items.size(); ++i) {
            items[i]->node.right = i + 1 < items.size() ? &items[i + 1]->node : nullptr;
        }
        return engine::e_avl_tree_from_list(items.empty() ? nullptr : &items[0]->node);
    }
    std::shuffle(items.begin(), items.end(), rng);
    e_avl_node *root = nullptr;
    for (Item *item : items) {
        int height_changed;
        e_avl_insert(nullptr, 0, &root, &item->node, &height_changed, compare_items);
    }
    return engine::e_avl_tree_of(root);
}

// The same, of fresh records with these keys, which go to *records in key order when it is given.
inline e_avl_tree make_tree(Pool &pool, const std::vector<int> &keys, std::mt19937 &rng,
                            std::vector<Item *> *records = nullptr)
{
    std::vector<Item *> items;
    for (int k : keys) {
        items.push_back(pool.make(k));
    }
    if (records != nullptr) {
        *records = items;
    }
    return make_tree(items, rng);
}

// Every invariant (the library checker), the keys by a walk along the threads, the height against
// the measured one, and the first and last nodes.
inline testing::AssertionResult whole_tree(const e_avl_tree &tree, const std::vector<int> &keys)
{
    testing::AssertionResult checked = check_tree(tree.root, static_cast<long>(keys.size()));
    if (!checked) {
        return checked;
    }
    if (keys_by_threads(tree.root) != keys) {
        return testing::AssertionFailure() << "the threads do not lead through the keys in order";
    }
    if (tree.height != height(tree.root)) {
        return testing::AssertionFailure()
               << "height " << tree.height << ", measured " << height(tree.root);
    }
    if (tree.first != e_avl_get_first(tree.root) || tree.last != e_avl_get_last(tree.root)) {
        return testing::AssertionFailure() << "first or last is not the tree's";
    }
    return testing::AssertionSuccess();
}

// The records of a tree, in order along the threads.
inline std::vector<const e_avl_node *> nodes_of(const e_avl_tree &tree)
{
    std::vector<const e_avl_node *> nodes;
    for (e_avl_node *n = e_avl_get_first(tree.root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        record_call(nodes, n);
    }
    return nodes;
}

inline std::vector<int> keys_of_nodes(const std::vector<const e_avl_node *> &nodes)
{
    std::vector<int> keys;
    for (const e_avl_node *n : nodes) {
        keys.push_back(key_of(n));
    }
    return keys;
}

// count distinct keys drawn from [0, range), ascending.
inline std::vector<int> random_keys(std::mt19937 &rng, size_t count, int range)
{
    if (count * 8 < static_cast<size_t>(range)) {
        std::set<int> keys;
        while (keys.size() < count) {
            keys.insert(static_cast<int>(rng() % static_cast<unsigned>(range)));
        }
        return std::vector<int>(keys.begin(), keys.end());
    }
    // Dense: each key of the range in turn, taken with the chance that leaves count in all.
    std::vector<int> keys;
    size_t needed = count;
    for (int k = 0; k < range && needed > 0; ++k) {
        const size_t left = static_cast<size_t>(range - k);
        if (rng() % left < needed) {
            keys.push_back(k);
            --needed;
        }
    }
    return keys;
}

} // namespace avltest

#endif
