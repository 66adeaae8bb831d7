// SPDX-License-Identifier: MIT
/*
 * pomel_avl/compare.hpp - the comparison adaptors: what a set's Compare must be, its answers as
 * the engine wants them (E_AVL_LESS, E_AVL_EQUAL, E_AVL_GREATER), and the comparisons handed to
 * the engine for each operation, which know which argument is a key and which a header.
 */
#ifndef POMEL_AVL_COMPARE_HPP
#define POMEL_AVL_COMPARE_HPP

#include "pomel_avl/options.hpp"

#include <functional>
#include <type_traits>

namespace pomel_avl
{
namespace detail
{

// A comparison fits when it answers bool for (a, b) and (b, a); an arithmetic answer other than
// bool is a three-way comparator in disguise and would be misread as "less".
template <class R> constexpr bool answers_bool()
{
    using plain = std::remove_cv_t<std::remove_reference_t<R>>;
    return std::is_convertible_v<R, bool> &&
           !(std::is_arithmetic_v<plain> && !std::is_same_v<plain, bool>);
}
template <class Compare, class A, class B> constexpr bool compares()
{
    if constexpr (std::is_invocable_v<const Compare &, const A &, const B &> &&
                  std::is_invocable_v<const Compare &, const B &, const A &>) {
        return answers_bool<std::invoke_result_t<const Compare &, const A &, const B &>>() &&
               answers_bool<std::invoke_result_t<const Compare &, const B &, const A &>>();
    } else {
        return false;
    }
}

template <class T, class = void> struct is_transparent : std::false_type {
};
template <class T>
struct is_transparent<T, std::void_t<typename T::is_transparent>> : std::true_type {
};

/* Compare's answers on the keys of Traits' records. */
template <class Traits> struct key_order {
    using Compare = typename Traits::key_compare;
    using key_type = typename Traits::key_type;

    // Compare's answer. A pair of types it cannot order has already failed a static_assert
    // with its message; answering false then keeps the compiler from piling errors on it.
    template <class A, class B> static bool less_than(const A &a, const B &b)
    {
        if constexpr (compares<Compare, A, B>()) {
            const Compare less{};
            return static_cast<bool>(less(a, b));
        } else {
            return false;
        }
    }

    // Integer keys of one type under std::less: two of them are equivalent exactly when they
    // are equal, and no Compare needs to be called to order them.
    template <class A, class B>
    static constexpr bool plain_integers = std::conjunction_v<
        std::is_integral<A>, std::is_same<A, B>,
        std::disjunction<std::is_same<Compare, std::less<>>, std::is_same<Compare, std::less<A>>>>;

    // E_AVL_LESS, E_AVL_EQUAL or E_AVL_GREATER, in the form that is fastest where it is used.
    //
    // three_way serves descents that turn without a branch (search, and the C comparator
    // compare_nodes): for scalar keys both comparisons are made and combined without a branch,
    // since a descent's turn is a coin toss that no predictor learns.
    //
    // three_way_branching serves the mutating descents, which call Compare as few times as they
    // can: the second comparison, which may be dear (strings), is made only when the first says
    // "not less". Integer keys of one type under std::less call no Compare at all: two integers
    // are equivalent exactly when they are equal, and the answer is made without a branch from
    // two compare instructions, since the descents turn on it by a conditional move
    // (e_avl_path::step_answer).
    template <class A, class B> static int three_way(const A &a, const B &b)
    {
        if constexpr (std::is_scalar_v<A> && std::is_scalar_v<B>) {
            return 1 + static_cast<int>(less_than(b, a)) - static_cast<int>(less_than(a, b));
        } else {
            return three_way_branching(a, b);
        }
    }
    template <class A, class B> static int three_way_branching(const A &a, const B &b)
    {
        if constexpr (plain_integers<A, B>) {
            return 1 + static_cast<int>(b < a) - static_cast<int>(a < b);
        } else {
            if (less_than(a, b)) {
                return E_AVL_LESS;
            }
            return less_than(b, a) ? E_AVL_GREATER : E_AVL_EQUAL;
        }
    }

    // A lookup key as the comparators will see it: itself for a transparent Compare, otherwise
    // converted to key_type here, once.
    template <class K> static decltype(auto) lookup_key(const K &key)
    {
        if constexpr (is_transparent<Compare>::value || std::is_same_v<K, key_type>) {
            static_assert(compares<Compare, key_type, K>(),
                          "pomel_avl::set: Compare cannot order this lookup key against the "
                          "records' keys");
            return (key);
        } else {
            static_assert(std::is_convertible_v<const K &, key_type>,
                          "pomel_avl::set: the lookup key does not convert to key_type (make "
                          "Compare transparent to look up by other types)");
            return key_type(key);
        }
    }
};

// The comparisons handed to the engine, inlined there. Each knows which argument is a key (a
// pointer to the bare lookup value) and which a header, as the operation it is made for passes
// them.

/* Insertion, the dump and the hold-mode walk's successor: (node, node). */
template <class Traits> struct node_order {
    int operator()(const void *a, const void *b) const
    {
        return key_order<Traits>::three_way_branching(Traits::node_key(a), Traits::node_key(b));
    }
};

/* Search: (tree node, key). */
template <class Traits, class K> struct node_then_key {
    int operator()(const e_avl_node *node, const K *key) const
    {
        return key_order<Traits>::three_way(Traits::node_key(node), *key);
    }
};

/* Insertion, deletion by key and the insertion check: (the new node or the key, tree node).
 * The key comes in once, as the comparison is made: a scalar by value, so that the descent
 * keeps it in a register, anything else by reference. The engine's first argument stands
 * for the same key and is not read. */
template <class Traits, class K> struct held_key_then_node {
    std::conditional_t<std::is_scalar_v<K>, K, const K &> key;
    int operator()(const void *, const void *node) const
    {
        return key_order<Traits>::three_way_branching(key, Traits::node_key(node));
    }

    // For plain integers the engine's descents compare the two keys themselves (held() and
    // of(node)): a turn chosen by the flags of one compare instruction, not by a three-way
    // answer made from them first.
    static constexpr bool splits_answer =
        key_order<Traits>::template plain_integers<K, typename Traits::key_type>;
    K held() const { return key; }
    K of(const void *node) const { return Traits::node_key(node); }
};

/* Insertion into a multiset: (the new node, tree node), never "equal". The new node goes left
 * only past a record that orders after it, so it lands after every record equivalent to it. One
 * less-call per level. */
template <class Traits, class K> struct held_key_before_node {
    std::conditional_t<std::is_scalar_v<K>, K, const K &> key;
    int operator()(const void *, const void *node) const
    {
        return key_order<Traits>::less_than(key, Traits::node_key(node)) ? E_AVL_LESS
                                                                         : E_AVL_GREATER;
    }

    // As held_key_then_node's.
    static constexpr bool splits_answer =
        key_order<Traits>::template plain_integers<K, typename Traits::key_type>;
    K held() const { return key; }
    K of(const void *node) const { return Traits::node_key(node); }
};

/* Deletion of one record: equal only to itself. Another node with an equal key answers
 * E_AVL_LESS, the EQUAL answer less one, so that the answer stays free of branches for the
 * descent that turns on it by a conditional move. */
template <class Traits> struct this_node {
    int operator()(const e_avl_node *a, const e_avl_node *b) const
    {
        static_assert(E_AVL_EQUAL - 1 == E_AVL_LESS, "EQUAL less one is LESS");
        const int answer = node_order<Traits>{}(a, b);
        return answer - static_cast<int>((answer == E_AVL_EQUAL) & (a != b));
    }
};

/* Where one record of a multiset lies among the records equivalent to it, which only the links
 * tell. The way down from the root to a node turns left exactly at the ancestors whose left
 * subtree holds it; from the lowest up, each is the node after the subtree of the one before
 * (e_avl_after_subtree). Those ancestors order at or after the record, so the ones equivalent to
 * it come first: they are gathered once, on the first question, and stop at the first that orders
 * after it. A tree deeper than any valid one may have more than a path holds; those past the
 * last held are taken as lying before the record (not checked). */
template <class Traits> class equal_key_position
{
  public:
    explicit equal_key_position(const e_avl_node *node) noexcept : node_(node) {}

    /* Turns to another record, whose ancestors are gathered afresh when asked. */
    void aim_at(const e_avl_node *node) noexcept
    {
        if (node != node_) {
            node_ = node;
            count_ = -1;
        }
    }

    /* Whether the record lies in the left subtree of x, an ancestor equivalent to it. */
    bool lies_before(const e_avl_node *x)
    {
        if (count_ < 0) {
            gather();
        }
        for (int i = 0; i < count_; ++i) {
            if (ancestors_[i] == x) {
                return true;
            }
        }
        return false;
    }

  private:
    void gather()
    {
        count_ = 0;
        const auto &key = Traits::node_key(node_);
        e_avl_node *n = const_cast<e_avl_node *>(node_);
        while (count_ < internal::E_AVL_PATH_MAX) {
            n = internal::e_avl_after_subtree(n);
            if (n == nullptr || key_order<Traits>::less_than(key, Traits::node_key(n))) {
                return;
            }
            ancestors_[count_++] = n;
        }
    }

    const e_avl_node *node_;
    int count_ = -1;
    const e_avl_node *ancestors_[internal::E_AVL_PATH_MAX];
};

/* Deletion of one record of a multiset: (the record, tree node), equal only to itself; among
 * records equivalent to it, the links tell the side. */
template <class Traits> struct this_node_among_equals {
    equal_key_position<Traits> *position;
    int operator()(const e_avl_node *a, const e_avl_node *b) const
    {
        if (a == b) {
            return E_AVL_EQUAL;
        }
        const int answer = node_order<Traits>{}(a, b);
        if (answer != E_AVL_EQUAL) {
            return answer;
        }
        return position->lies_before(b) ? E_AVL_LESS : E_AVL_GREATER;
    }
};

/* The neighbours of one record of a multiset: (tree node, the record), as this_node_among_equals
 * with the sides swapped. */
template <class Traits> struct node_around_this_node {
    equal_key_position<Traits> *position;
    int operator()(const e_avl_node *node, const e_avl_node *record) const
    {
        position->aim_at(record);
        const int answer = this_node_among_equals<Traits>{position}(record, node);
        return answer == E_AVL_EQUAL ? answer : E_AVL_LESS + E_AVL_GREATER - answer;
    }
};

/* The neighbours with (tree node, key) and never "equal": the key then lies between nodes,
 * just above or just below the value, so one less-call per level finds the strict successor,
 * the strict predecessor or the lower bound. */

/* Less exactly when the node orders before the key: the key sits just below its value. */
template <class Traits, class K> struct below_key {
    int operator()(const e_avl_node *node, const K *key) const
    {
        return key_order<Traits>::less_than(Traits::node_key(node), *key) ? E_AVL_LESS
                                                                          : E_AVL_GREATER;
    }
};

/* Greater exactly when the node orders after the key: the key sits just above its value. */
template <class Traits, class K> struct above_key {
    int operator()(const e_avl_node *node, const K *key) const
    {
        return key_order<Traits>::less_than(*key, Traits::node_key(node)) ? E_AVL_GREATER
                                                                          : E_AVL_LESS;
    }
};

} // namespace detail
} // namespace pomel_avl

#endif /* POMEL_AVL_COMPARE_HPP */
