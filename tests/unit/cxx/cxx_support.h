// The sets the C++ interface tests use, over the test support's Item (header between canaries,
// not at offset 0), so that check_tree and shape apply to them as to the C tests.
#ifndef POMEL_AVL_TESTS_UNIT_CXX_CXX_SUPPORT_H
#define POMEL_AVL_TESTS_UNIT_CXX_CXX_SUPPORT_H

#include "pomel_avl.hpp"
#include "tree_support.h"

#include <vector>

namespace avltest
{

using ItemSet = pomel_avl::set<Item, &Item::node, pomel_avl::key_member<&Item::key>>;

// The record that find names, or NULL at end().
template <class Set, class K> auto *found(Set &s, const K &key)
{
    auto it = s.find(key);
    return it != s.end() ? &*it : nullptr;
}

inline std::vector<int> keys_of(const ItemSet &s)
{
    std::vector<int> keys;
    for (const Item &item : s) {
        keys.push_back(item.key);
    }
    return keys;
}

} // namespace avltest

#endif
