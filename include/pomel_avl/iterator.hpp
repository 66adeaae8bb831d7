// SPDX-License-Identifier: MIT
/*
 * pomel_avl/iterator.hpp - the set's iterators: one template for both directions, with the two
 * steps it takes beside the operators that take them.
 */
#ifndef POMEL_AVL_ITERATOR_HPP
#define POMEL_AVL_ITERATOR_HPP

#include "pomel_avl/compare.hpp"

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

namespace pomel_avl
{

template <class Record, auto Hook, class KeyOf, class Compare, class... Options> class set;

namespace detail
{

/*
 * Bidirectional iterator over a set of Traits' records: it holds the record's header (NULL at
 * the end) and the set's root slot. Const: it gives const records. Reverse: it runs backwards.
 *
 * Forward (iterator, const_iterator): ++ follows the thread or descends once, no comparison,
 * O(1) amortised; noexcept. -- descends to the last record of the current one's left subtree
 * when it has one, with no comparison; otherwise, since there is no thread back, it makes a keyed
 * descent from the root with the current record's key, O(log n), and throws what KeyOf or
 * Compare throws (in a multiset the links tell the current record from those equivalent to it,
 * as its erase does). --end() is the last record, and -- on the first record gives end().
 *
 * Reverse (reverse_iterator, const_reverse_iterator): it stands on the record it names (rend():
 * NULL), so * costs nothing and ++ is one step back as the forward iterator's --, O(log n) at
 * most, where std::reverse_iterator would step back for every * as well. -- follows the thread,
 * noexcept. base() is the forward iterator to the record after it, as for std::reverse_iterator.
 *
 * Erasing other records leaves an iterator valid; erasing its own record leaves it unable to
 * move (safe-link: checked); moving or swapping the set leaves its iterators able to go forward
 * only, since a step back reads the set's root slot (not checked).
 */
template <class Traits, bool Const, bool Reverse> class tree_iterator
{
    using Record = typename Traits::record_type;

  public:
    /* The forward iterator of the same constness (the type itself when not Reverse). */
    using iterator_type = tree_iterator<Traits, Const, false>;
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Record *, Record *>;
    using reference = std::conditional_t<Const, const Record &, Record &>;

    constexpr tree_iterator() noexcept = default;
    /* iterator converts to const_iterator, reverse_iterator to const_reverse_iterator. */
    template <bool C = Const, class = std::enable_if_t<C>>
    tree_iterator(const tree_iterator<Traits, false, Reverse> &other) noexcept
        : node_(other.node_), root_slot_(other.root_slot_)
    {
    }
    /* A reverse iterator naming the record before it, as std::reverse_iterator(it) does.
     * O(log n). */
    template <bool R = Reverse, std::enable_if_t<R, int> = 0>
    explicit tree_iterator(const iterator_type &it)
        : node_(back(*it.root_slot_, it.node_)), root_slot_(it.root_slot_)
    {
    }

    /* A reverse iterator's forward iterator to the record after it: begin() for rend(). */
    template <bool R = Reverse, std::enable_if_t<R, int> = 0> iterator_type base() const noexcept
    {
        return iterator_type(after(), root_slot_);
    }

    reference operator*() const noexcept { return *Traits::record_of(node_); }
    pointer operator->() const noexcept { return Traits::record_of(node_); }

    tree_iterator &operator++() noexcept(!Reverse)
    {
        if constexpr (Reverse) {
            node_ = back(*root_slot_, node_);
        } else {
            node_ = forward(node_);
        }
        return *this;
    }
    tree_iterator operator++(int) noexcept(!Reverse)
    {
        tree_iterator old = *this;
        ++*this;
        return old;
    }
    tree_iterator &operator--() noexcept(Reverse)
    {
        if constexpr (Reverse) {
            node_ = after();
        } else {
            node_ = back(*root_slot_, node_);
        }
        return *this;
    }
    tree_iterator operator--(int) noexcept(Reverse)
    {
        tree_iterator old = *this;
        --*this;
        return old;
    }

    friend bool operator==(const tree_iterator &a, const tree_iterator &b) noexcept
    {
        return a.node_ == b.node_;
    }
    friend bool operator!=(const tree_iterator &a, const tree_iterator &b) noexcept
    {
        return a.node_ != b.node_;
    }

    /* The header it stands on; NULL at the end. */
    e_avl_node *node() const noexcept { return node_; }

  private:
    template <class, auto, class, class, class...> friend class pomel_avl::set;
    template <class, bool, bool> friend class tree_iterator;

    tree_iterator(e_avl_node *node, e_avl_node *const *root_slot) noexcept
        : node_(node), root_slot_(root_slot)
    {
    }

    /* One step forward: by thread, NULL after the last record. */
    static e_avl_node *forward(e_avl_node *node) noexcept
    {
        if constexpr (Traits::safe_link) {
            if (__builtin_expect(node != nullptr && is_detached(node), 0)) {
                misuse("advancing an iterator whose record was erased",
                       call_site{__FILE__, __LINE__, "pomel_avl::set::iterator::operator++"});
            }
        }
        return internal::e_avl_get_next_threaded(node);
    }

    /* One step back, from node (NULL: the end) to the record before it: the last of node's left
     * subtree when it has one, else by a keyed descent with node's key; NULL before the first. */
    static e_avl_node *back(e_avl_node *root, e_avl_node *node)
    {
        if (node == nullptr) {
            return internal::e_avl_get_last(root);
        }
        if constexpr (Traits::safe_link) {
            if (__builtin_expect(is_detached(node), 0)) {
                misuse("moving back an iterator whose record was erased",
                       call_site{__FILE__, __LINE__, "pomel_avl::set::iterator::operator--"});
            }
        }
        if (node->left != nullptr) {
            return internal::e_avl_rightmost(node->left);
        }
        if constexpr (Traits::unique_keys) {
            using key_type = typename Traits::key_type;
            const auto &key = Traits::node_key(node);
            return internal::e_avl_get_prev(root, std::addressof(key),
                                            below_key<Traits, key_type>{});
        } else {
            /* Records equivalent to node's may lie on either side of it: the links tell. */
            equal_key_position<Traits> position(node);
            return internal::e_avl_get_prev(root, node, node_around_this_node<Traits>{&position});
        }
    }

    /* The record after the one a reverse iterator stands on: the first for rend(). */
    e_avl_node *after() const noexcept
    {
        return node_ == nullptr ? internal::e_avl_get_first(*root_slot_) : forward(node_);
    }

    e_avl_node *node_ = nullptr;
    e_avl_node *const *root_slot_ = nullptr;
};

} // namespace detail
} // namespace pomel_avl

#endif /* POMEL_AVL_ITERATOR_HPP */
