/* SPDX-License-Identifier: MIT */
// Test support shared by every test executable: a record with canaries around its header, the
// comparators the tests need, and an invariant checker run after every mutation.
#ifndef POMEL_AVL_TESTS_SUPPORT_TREE_SUPPORT_H
#define POMEL_AVL_TESTS_SUPPORT_TREE_SUPPORT_H

#include "pomel_avl.h"

#include "tree_facts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace avltest
{

constexpr uint64_t kCanary = 0xC0FFEE0DDBA11ULL;

// The header sits in the middle of the record, between two canaries, so that a write outside
// the four fields shows.
struct Item {
    int key = 0;
    uint64_t canary_before = kCanary;
    e_avl_node node{};
    uint64_t canary_after = kCanary;

    explicit Item(int k = 0) : key(k) {}
    bool canaries_intact() const { return canary_before == kCanary && canary_after == kCanary; }
};

inline Item *item_of(const e_avl_node *node)
{
    return reinterpret_cast<Item *>(reinterpret_cast<uintptr_t>(node) - offsetof(Item, node));
}
inline int key_of(const e_avl_node *node) { return item_of(node)->key; }

// Orders records by key; reads a key from either argument.
int compare_items(const void *a, const void *b);

// The most calls any test records. A callback log that grows past it means that the operation
// under test does not end (a cycle of links, a walk that revisits): record_call then reports it
// and aborts the test program at once, instead of growing the log until the test's timeout.
constexpr size_t kCallLogLimit = 1u << 20;

[[noreturn]] void call_log_overflow(size_t limit);

// Appends one call to a callback's log, within kCallLogLimit.
template <typename T, typename Entry> void record_call(std::vector<T> &log, Entry &&entry)
{
    if (log.size() >= kCallLogLimit) {
        call_log_overflow(kCallLogLimit);
    }
    log.emplace_back(std::forward<Entry>(entry));
}

// Owns a pool of records.
class Pool
{
  public:
    Item *make(int key);

  private:
    std::vector<std::unique_ptr<Item>> items_;
};

// Inserts the keys in order through e_avl_insert; every insert must link its node.
e_avl_node *build_tree(Pool &pool, const std::vector<int> &keys);

// Keys in order, by following threads from the first node: at most limit + 1 of them, so that a
// cycle of threads ends in a list that matches no expected one instead of a hang.
std::vector<int> keys_by_threads(e_avl_node *root, size_t limit = kCallLogLimit);

// The canaries, then the library checker (pomel_avl_check.h) under compare_items: order, balance
// against measured heights, right-link states, every thread the in-order successor (hence an
// ancestor), one NULL thread on the last node, no left threads, and the node count when
// expected_count is given. The failure names the node and what broke.
testing::AssertionResult check_tree(const e_avl_node *root, long expected_count = -1);

// check_tree without the order: the canaries, right-link states, every thread the in-order
// successor by links, one NULL thread on the last node, no left threads, balance against measured
// heights, and the count. It calls no comparator, so it holds a tree to its structure when the
// comparator that built it was no order at all.
testing::AssertionResult check_structure(const e_avl_node *root, long expected_count = -1);

// One-line form of the shape: key, '+'/'-' for a non-zero balance, then (left,right) when the
// node has a child, e.g. "4(2(1,3),5+(,8))".
std::string shape(const e_avl_node *root);

// What a header holds, with its links given as keys (0 for NULL).
struct Fields {
    int left;
    int right;
    int right_thread;
    int balance;
    bool operator==(const Fields &o) const
    {
        return left == o.left && right == o.right && right_thread == o.right_thread &&
               balance == o.balance;
    }
};
Fields fields_of(const e_avl_node *node);
std::ostream &operator<<(std::ostream &os, const Fields &f);

} // namespace avltest

#endif
