// SPDX-License-Identifier: MIT
// The public header as a C++17 caller sees it: the same declarations, checked at compile time
// for their exact types and the node layout, and a few calls through the shared library.
#include "pomel_avl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// Compares the header's types and layout with literal expectations, so a mismatch stops the build
// before anything runs. What compiles is then tried at run time: main links five records into a
// tree, follows the threads in key order and looks one record up. The comparator gets node
// addresses and steps back to the enclosing record for the key. Mismatches are added up in one
// counter that decides the exit status.
static_assert(std::is_standard_layout<e_avl_node>::value, "callers embed the header");
static_assert(std::is_trivially_copyable<e_avl_node>::value, "a plain record");
// With left at offset 0, a node's address is also the address of its left link.
static_assert(offsetof(e_avl_node, left) == 0, "left comes first");
// The first operand makes this pass on targets whose pointers are not 8 bytes, so the size is
// pinned on 64-bit only.
static_assert(sizeof(void *) != 8 || sizeof(e_avl_node) == 24, "24 bytes on 64-bit");
static_assert(std::is_same<decltype(e_avl_node::right_thread), uint8_t>::value, "state");
// Comparing the type and not just the size also catches a switch to an unsigned byte.
static_assert(std::is_same<decltype(e_avl_node::balance), int8_t>::value, "balance");
static_assert(E_AVL_LESS == 0 && E_AVL_EQUAL == 1 && E_AVL_GREATER == 2, "answers");
static_assert(std::is_same<decltype(g_pomel_avl_trace_module_id), uint16_t>::value, "module id");

static_assert(std::is_same<e_avl_compare_fn, int (*)(const void *, const void *)>::value, "");
static_assert(std::is_same<e_avl_walk_fn, int (*)(e_avl_node *, void *)>::value, "");
static_assert(std::is_same<e_avl_walk0_fn, int (*)(e_avl_node *)>::value, "");
static_assert(std::is_same<e_avl_node_fn, void (*)(e_avl_node *)>::value, "");

// decltype of a function's name gives the function type, not a pointer, so the expected types
// below are written as int() and not int (*)(). In C++17 noexcept is part of that type, so adding
// it to a declaration would fail these assertions too.
template <typename Expected, typename Actual>
constexpr bool same = std::is_same<Expected, Actual>::value;
static_assert(same<int(), decltype(pomel_avl_trace_init)>, "");
static_assert(
    same<e_avl_node *(e_avl_node *, const void *, e_avl_compare_fn), decltype(e_avl_search)>, "");
static_assert(same<e_avl_node *(e_avl_node *), decltype(e_avl_get_first)>, "");
static_assert(same<e_avl_node *(e_avl_node *), decltype(e_avl_get_last)>, "");
static_assert(
    same<e_avl_node *(e_avl_node *, const void *, e_avl_compare_fn), decltype(e_avl_get_next)>, "");
static_assert(
    same<e_avl_node *(e_avl_node *, const void *, e_avl_compare_fn), decltype(e_avl_get_prev)>, "");
static_assert(same<e_avl_node *(e_avl_node *), decltype(e_avl_get_next_threaded)>, "");
static_assert(same<int(e_avl_node *), decltype(e_avl_is_leaf)>, "");
static_assert(
    same<e_avl_node *(void *, int32_t, e_avl_node **, e_avl_node *, int *, e_avl_compare_fn),
         decltype(e_avl_insert)>,
    "");
static_assert(
    same<e_avl_node *(void *, int32_t, e_avl_node **, const void *, int *, e_avl_compare_fn),
         decltype(e_avl_delete)>,
    "");
// Differs from e_avl_delete by the extra node pointer before the key.
static_assert(same<e_avl_node *(void *, int32_t, e_avl_node **, e_avl_node *, const void *, int *,
                                e_avl_compare_fn),
                   decltype(e_avl_delete_recursive)>,
              "");
static_assert(same<int(e_avl_node *, e_avl_walk_fn, void *), decltype(e_avl_walk)>, "");
static_assert(same<int(e_avl_node *, e_avl_walk0_fn), decltype(e_avl_walk0)>, "");
static_assert(
    same<int(e_avl_node **, e_avl_walk_fn, void *, e_avl_node_fn, e_avl_node_fn, e_avl_compare_fn),
         decltype(e_avl_walk_extended)>,
    "");
static_assert(same<void(e_avl_node *, e_avl_compare_fn), decltype(e_show_avl_tree)>, "");
static_assert(same<void(e_avl_node **, e_avl_node_fn), decltype(e_avl_remove)>, "");

namespace
{
// The key comes first, so the node is not at offset 0 and a node's address differs from its
// record's.
struct Record {
    long key;
    e_avl_node node;
};

// node must point at the node member of a Record; the address of the Record itself would give a
// pointer before its start. The cast to char makes the subtraction count bytes.
const Record *record_of(const void *node)
{
    return reinterpret_cast<const Record *>(static_cast<const char *>(node) -
                                            offsetof(Record, node));
}

// Answers with 0, 1 or 2, not with a negative, zero or positive number: keys 3 and 1 give
// E_AVL_GREATER, which is 2.
int compare_records(const void *a, const void *b)
{
    const long ka = record_of(a)->key;
    const long kb = record_of(b)->key;
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}
} // namespace

int main()
{
    Record records[5] = {{3, {}}, {1, {}}, {4, {}}, {2, {}}, {5, {}}};
    e_avl_node *root = nullptr;
    int height_changed = -1;
    int failures = 0;
    // By reference, because the tree links the node inside the array element; a copy would be gone
    // after each pass.
    for (Record &r : records) {
        // Insertion returns the node it was given, so any other result adds one failure.
        failures +=
            e_avl_insert(nullptr, 0, &root, &r.node, &height_changed, compare_records) != &r.node;
    }
    long expected = 1;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        // expected advances whether or not the key matches, so it also counts the nodes seen.
        failures += record_of(n)->key != expected++;
    }
    // Five nodes take expected from 1 to 6; a chain that stops after three would leave it at 4.
    failures += expected != 6;
    // A linked node can serve as its own search key: this looks for key 4 and must find that same
    // record.
    failures += e_avl_search(root, &records[2].node, compare_records) != &records[2].node;
    std::printf("C++17 ABI checks: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
