/* SPDX-License-Identifier: MIT */
// The sets the C++ interface tests use, over the test support's Item (header between canaries,
// not at offset 0), so that check_tree and shape apply to them as to the C tests.
#ifndef POMEL_AVL_TESTS_SUPPORT_CXX_SUPPORT_H
#define POMEL_AVL_TESTS_SUPPORT_CXX_SUPPORT_H

#include "pomel_avl.hpp"
#include "tree_support.h"

#include <vector>

namespace avltest
{

using ItemSet = pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>>;
// The same set keeping a count, for an O(1) size().
using CountedItemSet = pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>,
                                      std::less<>, pomel_avl::constant_time_size<true>>;
// The multisets of the same records, with and without a count.
using ItemMultiset = pomel_avl::multiset<Item, &Item::node, pomel_avl::key_member<&Item::key>>;
using CountedItemMultiset =
    pomel_avl::multiset<Item, &Item::node, pomel_avl::key_member<&Item::key>, std::less<>,
                        pomel_avl::constant_time_size<true>>;

// A record whose hook makes the safe-link checks in every build type (NDEBUG or not).
struct SafeItem {
    int key = 0;
    pomel_avl::basic_set_hook<true> hook;
    explicit SafeItem(int k = 0) : key(k) {}
};
using SafeSet = pomel_avl::set<SafeItem, &SafeItem::hook, pomel_avl::key_member<&SafeItem::key>>;

// The record that find names, or NULL at end().
template <class Set, class K> auto *found(Set &s, const K &key)
{
    auto it = s.find(key);
    return it != s.end() ? &*it : nullptr;
}

template <class Set> std::vector<int> keys_of(const Set &s)
{
    std::vector<int> keys;
    for (const auto &item : s) {
        keys.push_back(item.key);
    }
    return keys;
}

} // namespace avltest

#endif
