// SPDX-License-Identifier: MIT
// A C++ program that compiles the engine's inline functions through pomel_avl.hpp and calls the
// C functions of the static library too: both copies must survive the link (the archive's are
// private to it), and both trees must come out right.
#include "pomel_avl.h"

#include <cstddef>
#include <cstdio>
#include <pomel_avl.hpp>

namespace
{

struct Item {
    int key;
    e_avl_node hook;
};

using Items = pomel_avl::set<Item, &Item::hook, pomel_avl::key_member<&Item::key>>;

int by_key(const void *a, const void *b)
{
    const auto *ia =
        reinterpret_cast<const Item *>(static_cast<const char *>(a) - offsetof(Item, hook));
    const auto *ib =
        reinterpret_cast<const Item *>(static_cast<const char *>(b) - offsetof(Item, hook));
    return ia->key < ib->key ? E_AVL_LESS : ia->key == ib->key ? E_AVL_EQUAL : E_AVL_GREATER;
}

} // namespace

int main()
{
    Item by_set[64];
    Item by_c[64];
    Items set;
    e_avl_node *root = nullptr;
    int height_changed = 0;
    for (int i = 0; i < 64; ++i) {
        by_set[i].key = by_c[i].key = (i * 37) % 64;
        set.insert(by_set[i]);
        e_avl_insert(nullptr, 0, &root, &by_c[i].hook, &height_changed, by_key);
    }
    for (int i = 0; i < 64; i += 2) {
        set.erase_key(i);
        Item key{i, {}};
        e_avl_delete(nullptr, 0, &root, &key.hook, &height_changed, by_key);
    }
    if (set.check(32).code != E_AVL_CHECK_OK ||
        e_avl_check_tree(root, by_key, 32).code != E_AVL_CHECK_OK) {
        std::fprintf(stderr, "static_with_set: a tree does not pass the checker\n");
        return 1;
    }
    return 0;
}
