// SPDX-License-Identifier: MIT
#include "readonly_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace avltest
{

// Maps whole anonymous pages that hold one root slot followed by an array of records, so that a
// single mprotect call covers both. Records are handed out in sequence and never returned; the
// destructor unmaps the pages without running their destructors. Building a tree writes to the
// pages, so it must come before protect or after unprotect.
ReadOnlyArena::ReadOnlyArena(size_t capacity) : capacity_(capacity)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t need = alignof(Item) + sizeof(Item) * capacity + sizeof(e_avl_node *);
    // Rounds up to whole pages: with 4096-byte pages, a need of 5000 becomes 8192.
    bytes_ = (need + page - 1) / page * page;
    base_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) {
        ADD_FAILURE() << "mmap failed";
        base_ = nullptr;
        capacity_ = 0;
        return;
    }
    slot_ = new (base_) e_avl_node *(nullptr);
    items_ = reinterpret_cast<Item *>(static_cast<char *>(base_) + alignof(Item));
}

ReadOnlyArena::~ReadOnlyArena()
{
    if (base_ != nullptr) {
        munmap(base_, bytes_);
    }
}

Item *ReadOnlyArena::make(int key)
{
    // After a failed mapping the capacity is 0, so this also stops any use of the NULL array.
    if (used_ == capacity_) {
        ADD_FAILURE() << "arena full";
        return nullptr;
    }
    return new (&items_[used_++]) Item(key);
}

e_avl_node *ReadOnlyArena::build(const std::vector<int> &keys)
{
    for (int k : keys) {
        int height_changed = -1;
        Item *item = make(k);
        EXPECT_EQ(e_avl_insert(nullptr, 0, slot_, &item->node, &height_changed, compare_items),
                  &item->node);
    }
    return *slot_;
}

void ReadOnlyArena::protect()
{
    if (base_ != nullptr) {
        mprotect(base_, bytes_, PROT_READ);
    }
}

void ReadOnlyArena::unprotect()
{
    if (base_ != nullptr) {
        mprotect(base_, bytes_, PROT_READ | PROT_WRITE);
    }
}

} // namespace avltest
