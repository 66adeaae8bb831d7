/* SPDX-License-Identifier: MIT */
// The library's two faces, so that one table of cases runs against both and must come out the
// same in every header, height_changed, comparator call and result:
//  - CCalls: the C calls of the shared library, which run the engine with the caller's function
//    pointer;
//  - Inlined: the engine (pomel_avl/internal/) called directly, instantiated the way the C++ set
//    instantiates it: the comparison and the callbacks are stateless types whose calls are direct
//    and inline, and keys go in typed (const e_avl_node *), not as const void *.
//
// A callback is named as fn<f>, f a function known at compile time: CCalls hands the pointer to
// the C call, Inlined wraps f in a type of its own. A typed test runs its body once per face:
//
//     template <class Face> class InsertTest : public testing::Test {};
//     TYPED_TEST_SUITE(InsertTest, Faces, FaceNames);
//     TYPED_TEST(InsertTest, ...) { TypeParam::insert(&root, node, &hc, fn<compare_probed>); }
#ifndef POMEL_AVL_TESTS_SUPPORT_FACES_H
#define POMEL_AVL_TESTS_SUPPORT_FACES_H

#include "pomel_avl.h"

#include "pomel_avl/internal/engine.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace avltest
{

template <auto F> struct fn_t {
};
template <auto F> inline constexpr fn_t<F> fn{};

// f as a stateless type: the engine instantiated with it calls f directly, inlined where f's body
// is in sight, as it inlines the set's comparisons.
template <auto F> struct inlined {
    template <class... Args> decltype(auto) operator()(Args... args) const { return F(args...); }
};

// The two leading arguments of insertion and deletion are never read: CCalls passes values that
// would fault if they were.
inline void *const kUnreadPointer = reinterpret_cast<void *>(uintptr_t{0xdead0000});
inline constexpr int32_t kUnreadInt = INT32_MIN;

struct CCalls {
    // e_avl_walk_extended with only one of hold and release, which the engine face has no call
    // for: the set offers the plain walk and the holding walk.
    static constexpr bool has_half_held_walks = true;

    template <auto C> static e_avl_node *search(e_avl_node *root, const e_avl_node *key, fn_t<C>)
    {
        return e_avl_search(root, key, C);
    }
    template <auto C> static e_avl_node *get_next(e_avl_node *root, const e_avl_node *key, fn_t<C>)
    {
        return e_avl_get_next(root, key, C);
    }
    template <auto C> static e_avl_node *get_prev(e_avl_node *root, const e_avl_node *key, fn_t<C>)
    {
        return e_avl_get_prev(root, key, C);
    }
    static e_avl_node *get_first(e_avl_node *root) { return e_avl_get_first(root); }
    static e_avl_node *get_last(e_avl_node *root) { return e_avl_get_last(root); }
    static e_avl_node *get_next_threaded(e_avl_node *node) { return e_avl_get_next_threaded(node); }
    static int is_leaf(e_avl_node *node) { return e_avl_is_leaf(node); }

    template <auto C>
    static e_avl_node *insert(e_avl_node **root_slot, e_avl_node *node, int *height_changed,
                              fn_t<C>)
    {
        return e_avl_insert(kUnreadPointer, kUnreadInt, root_slot, node, height_changed, C);
    }
    template <auto C>
    static e_avl_node *delete_key(e_avl_node **root_slot, const e_avl_node *key,
                                  int *height_changed, fn_t<C>)
    {
        return e_avl_delete(kUnreadPointer, kUnreadInt, root_slot, key, height_changed, C);
    }
    template <auto C>
    static e_avl_node *delete_recursive(e_avl_node **slot, e_avl_node *parent,
                                        const e_avl_node *key, int *height_changed, fn_t<C>)
    {
        return e_avl_delete_recursive(kUnreadPointer, kUnreadInt, slot, parent, key, height_changed,
                                      C);
    }

    template <auto V> static int walk(e_avl_node *root, fn_t<V>, void *arg)
    {
        return e_avl_walk(root, V, arg);
    }
    template <auto V> static int walk0(e_avl_node *root, fn_t<V>) { return e_avl_walk0(root, V); }
    template <auto V, auto H, auto R, auto C>
    static int walk_holding(e_avl_node **root_slot, fn_t<V>, void *arg, fn_t<H>, fn_t<R>, fn_t<C>)
    {
        return e_avl_walk_extended(root_slot, V, arg, H, R, C);
    }
    template <auto R> static void remove(e_avl_node **slot, fn_t<R>) { e_avl_remove(slot, R); }
    template <auto C> static void show_tree(e_avl_node *root, fn_t<C>) { e_show_avl_tree(root, C); }
};

struct Inlined {
    static constexpr bool has_half_held_walks = false;

    template <auto C> static e_avl_node *search(e_avl_node *root, const e_avl_node *key, fn_t<C>)
    {
        return pomel_avl::internal::e_avl_search(root, key, inlined<C>{});
    }
    template <auto C> static e_avl_node *get_next(e_avl_node *root, const e_avl_node *key, fn_t<C>)
    {
        return pomel_avl::internal::e_avl_get_next(root, key, inlined<C>{});
    }
    template <auto C> static e_avl_node *get_prev(e_avl_node *root, const e_avl_node *key, fn_t<C>)
    {
        return pomel_avl::internal::e_avl_get_prev(root, key, inlined<C>{});
    }
    static e_avl_node *get_first(e_avl_node *root)
    {
        return pomel_avl::internal::e_avl_get_first(root);
    }
    static e_avl_node *get_last(e_avl_node *root)
    {
        return pomel_avl::internal::e_avl_get_last(root);
    }
    static e_avl_node *get_next_threaded(e_avl_node *node)
    {
        return pomel_avl::internal::e_avl_get_next_threaded(node);
    }
    static int is_leaf(e_avl_node *node) { return pomel_avl::internal::e_avl_is_leaf(node); }

    template <auto C>
    static e_avl_node *insert(e_avl_node **root_slot, e_avl_node *node, int *height_changed,
                              fn_t<C>)
    {
        return pomel_avl::internal::e_avl_insert(root_slot, node, height_changed, inlined<C>{});
    }
    template <auto C>
    static e_avl_node *delete_key(e_avl_node **root_slot, const e_avl_node *key,
                                  int *height_changed, fn_t<C>)
    {
        return pomel_avl::internal::e_avl_delete(root_slot, key, height_changed, inlined<C>{});
    }
    template <auto C>
    static e_avl_node *delete_recursive(e_avl_node **slot, e_avl_node *parent,
                                        const e_avl_node *key, int *height_changed, fn_t<C>)
    {
        return pomel_avl::internal::e_avl_delete_recursive(slot, parent, key, height_changed,
                                                           inlined<C>{});
    }

    template <auto V> static int walk(e_avl_node *root, fn_t<V>, void *arg)
    {
        return pomel_avl::internal::e_avl_walk(root,
                                               [arg](e_avl_node *node) { return V(node, arg); });
    }
    template <auto V> static int walk0(e_avl_node *root, fn_t<V>)
    {
        return pomel_avl::internal::e_avl_walk(root, inlined<V>{});
    }
    // As the set's holding walk enters the engine.
    template <auto V, auto H, auto R, auto C>
    static int walk_holding(e_avl_node **root_slot, fn_t<V>, void *arg, fn_t<H>, fn_t<R>, fn_t<C>)
    {
        return pomel_avl::internal::e_avl_walk_holding(
            root_slot, [arg](e_avl_node *node) { return V(node, arg); }, inlined<H>{}, inlined<R>{},
            inlined<C>{});
    }
    template <auto R> static void remove(e_avl_node **slot, fn_t<R>)
    {
        pomel_avl::internal::e_avl_remove(slot, inlined<R>{});
    }
    template <auto C> static void show_tree(e_avl_node *root, fn_t<C>)
    {
        pomel_avl::internal::e_avl_show_tree(root, inlined<C>{});
    }
};

using Faces = testing::Types<CCalls, Inlined>;

// GoogleTest's own names, InsertTest/0.X and InsertTest/1.X, which CTest lists as
// InsertTest.X<avltest::CCalls> and InsertTest.X<avltest::Inlined>. Named here because clang's
// -Wpedantic rejects TYPED_TEST_SUITE without its third argument.
struct FaceNames {
    template <class Face> static std::string GetName(int index) { return std::to_string(index); }
};

} // namespace avltest

#endif
