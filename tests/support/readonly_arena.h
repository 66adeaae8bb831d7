/* SPDX-License-Identifier: MIT */
// Records in memory that can be made read-only, so that an operation which must write nothing
// into a tree (or into a slot) crashes the test if it does.
#ifndef POMEL_AVL_TESTS_SUPPORT_READONLY_ARENA_H
#define POMEL_AVL_TESTS_SUPPORT_READONLY_ARENA_H

#include "tree_support.h"

#include <cstddef>
#include <vector>

namespace avltest
{

class ReadOnlyArena
{
  public:
    explicit ReadOnlyArena(size_t capacity);
    ~ReadOnlyArena();
    ReadOnlyArena(const ReadOnlyArena &) = delete;
    ReadOnlyArena &operator=(const ReadOnlyArena &) = delete;

    // A root slot inside the arena, NULL until set.
    e_avl_node **slot() { return slot_; }
    Item *make(int key);
    // Builds a tree of the keys in the arena's root slot through e_avl_insert.
    e_avl_node *build(const std::vector<int> &keys);

    void protect();   // every page read-only
    void unprotect(); // writable again

  private:
    void *base_ = nullptr;
    size_t bytes_ = 0;
    e_avl_node **slot_ = nullptr;
    Item *items_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

} // namespace avltest

#endif
