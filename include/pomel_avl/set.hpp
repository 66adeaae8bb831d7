/*
 * pomel_avl/set.hpp - pomel_avl::set, the intrusive ordered set, and its C++20 ranges
 * specialisation.
 */
#ifndef POMEL_AVL_SET_HPP
#define POMEL_AVL_SET_HPP

#include "pomel_avl/iterator.hpp"
#include "pomel_avl_check.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<ranges>)
#include <ranges>
#endif
#endif

namespace pomel_avl
{

namespace detail
{

template <class> constexpr bool dependent_false = false;

// A visit result: nothing (go on), or anything testable as bool (false stops).
template <class F, class R> constexpr bool is_visit()
{
    if constexpr (std::is_invocable_v<F &, R &>) {
        using result = std::invoke_result_t<F &, R &>;
        return std::is_void_v<result> || std::is_constructible_v<bool, result>;
    } else {
        return false;
    }
}

template <class F, class R> inline bool keep_going(F &f, R &record)
{
    if constexpr (std::is_void_v<std::invoke_result_t<F &, R &>>) {
        f(record);
        return true;
    } else {
        return static_cast<bool>(f(record));
    }
}

// What a set keeps: the root slot and, with constant_time_size<true>, the count. A safe-link
// set's destructor marks every hook detached, so that the records may die after the set; any
// other set's is trivial.
template <bool Counted> struct tree_root {
    e_avl_node *root_ = nullptr;
    std::size_t count_ = 0;
};
template <> struct tree_root<false> {
    e_avl_node *root_ = nullptr;
};
template <bool SafeLink, bool Counted> struct set_storage : tree_root<Counted> {
};
template <bool Counted> struct set_storage<true, Counted> : tree_root<Counted> {
    set_storage() = default;
    set_storage(const set_storage &) = delete;
    set_storage &operator=(const set_storage &) = delete;
    ~set_storage() { internal::e_avl_detach_all(this->root_); }
};

} // namespace detail

/*
 * An intrusive ordered set of Record, linked through the hook member that Hook names (a
 * set_hook or e_avl_node member of Record or of a non-virtual base, at any offset) and ordered
 * by the keys that KeyOf extracts.
 *
 * Record:  the caller's record type, a non-const class.
 * Hook:    pointer to its hook member, e.g. &Record::hook.
 * KeyOf:   stateless, default-constructible key extractor, called as KeyOf{}(const Record &); it
 *          may return the key by value or, better for large keys, by const reference.
 * Compare: stateless, default-constructible strict weak order on keys answering bool, called as
 *          Compare{}(a, b) (std::less<> by default). Transparent comparators (with is_transparent,
 *          as std::less<>) also accept lookup keys of other types, as std::set does; otherwise a
 *          lookup key is converted to the key type once per call, not once per comparison.
 * Options: constant_time_size<true> keeps a count for an O(1) size().
 *
 * Keys are unique: a record whose key is already present is refused (pomel_avl::multiset, in
 * multiset.hpp, is this class with equal keys allowed: unique_keys false). Every member is
 * inline. The set is movable, not copyable (a copy would share the records). n below is the
 * number of records.
 *
 * Complexity: a keyed operation is one descent, O(log n), with one or two comparisons per level
 * (equal_range and count make two where several records may be equivalent to the key);
 * ++ on an iterator follows a thread or descends once to the leftmost node of a right subtree
 * (O(1) amortised over an iteration, no comparison); -- has no thread to follow and makes a keyed
 * descent from the root, O(log n).
 */
template <class Record, auto Hook, class KeyOf, class Compare = std::less<>, class... Options>
class set : private detail::set_storage<detail::set_traits<Record, Hook, KeyOf, Compare>::safe_link,
                                        (detail::counts<Options>::value || ...)>
{
    using traits = detail::set_traits<Record, Hook, KeyOf, Compare,
                                      !(detail::allows_equal_keys<Options>::value || ...)>;

    static_assert(std::is_class_v<Record> && !std::is_const_v<Record>,
                  "pomel_avl::set: Record must be a non-const class type (a set links its "
                  "records, so it needs them writable)");
    static_assert(detail::is_hook_of<Record, Hook>(),
                  "pomel_avl::set: Hook must point to the set_hook (or e_avl_node) member of "
                  "Record, e.g. &Record::hook");
    static_assert(detail::hook_at_fixed_offset<Record, Hook>(),
                  "pomel_avl::set: Hook lies in a virtual (or ambiguous) base of Record, which has "
                  "no fixed offset: put the hook in Record itself or in a non-virtual base");
    static_assert(!detail::is_broken_key_member<KeyOf>,
                  "pomel_avl::key_member: Member must point to a data member, e.g. &Record::id "
                  "(for a member function, write a key extractor type that calls it)");
    static_assert(detail::is_stateless_v<detail::checked_key_of<KeyOf>>,
                  "pomel_avl::set: KeyOf must be a stateless, default-constructible key "
                  "extractor, e.g. pomel_avl::key_member<&Record::id>");
    static_assert(!detail::is_stateless_v<detail::checked_key_of<KeyOf>> ||
                      std::is_invocable_v<const detail::checked_key_of<KeyOf> &, const Record &>,
                  "pomel_avl::set: KeyOf must be callable as KeyOf{}(const Record &) and return "
                  "the record's key");
    static_assert(detail::is_stateless_v<Compare>,
                  "pomel_avl::set: Compare must be a stateless, default-constructible "
                  "comparison, such as std::less<>");
    static_assert(
        !detail::is_stateless_v<Compare> ||
            !std::is_invocable_v<const detail::checked_key_of<KeyOf> &, const Record &> ||
            detail::compares<Compare, typename traits::key_type, typename traits::key_type>(),
        "pomel_avl::set: Compare must be callable as Compare{}(key, key) and answer "
        "bool (a strict weak order such as std::less), not a three-way result");
    static_assert((detail::is_option<Options>::value && ...),
                  "pomel_avl::set: unknown option; the set takes pomel_avl::constant_time_size<B>");

  public:
    /* Whether this set makes the safe-link checks (its hook is a safe basic_set_hook). */
    static constexpr bool safe_link = traits::safe_link;
    /* Whether size() is O(1) (option constant_time_size<true>). */
    static constexpr bool constant_time_size = (detail::counts<Options>::value || ...);
    /* Whether at most one record has a given key: true for a set, false for a multiset
     * (pomel_avl/multiset.hpp). */
    static constexpr bool unique_keys = traits::unique_keys;

    using record_type = Record;
    using key_type = typename traits::key_type;
    using key_extractor = KeyOf;
    using key_compare = Compare;
    using value_type = Record;
    using reference = Record &;
    using const_reference = const Record &;
    using pointer = Record *;
    using const_pointer = const Record *;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    /* The iterators (pomel_avl/iterator.hpp): bidirectional, ++ O(1) amortised and noexcept, --
     * O(log n) at most; the reverse ones stand on the record they name. */
    using iterator = detail::tree_iterator<traits, false, false>;
    using const_iterator = detail::tree_iterator<traits, true, false>;
    using reverse_iterator = detail::tree_iterator<traits, false, true>;
    using const_reverse_iterator = detail::tree_iterator<traits, true, true>;

    /* What insert_check learnt for insert_commit: the way down to the empty link where the key
     * belongs. Opaque; good for one insert_commit on the set as insert_check left it. */
    class insert_commit_data
    {
        static_assert(unique_keys, "pomel_avl::multiset has no insert_check or insert_commit: "
                                   "its insert always links");
        friend class set;
        internal::e_avl_insert_position position_{};
    };

    /* ---- Construction ------------------------------------------------------------------- */

    /* An empty set. O(1), noexcept. */
    constexpr set() noexcept = default;
    /* Adopts a tree built through the C functions under the same order (see compare_nodes).
     * O(1); with constant_time_size, O(n) to count. noexcept. */
    explicit set(e_avl_node *root) noexcept
    {
        this->root_ = root;
        if constexpr (constant_time_size) {
            this->count_ = count_records();
        }
    }
    set(const set &) = delete;
    set &operator=(const set &) = delete;
    /* Takes other's records; other is left empty. O(1), noexcept. other's iterators can step
     * forward, not back. */
    set(set &&other) noexcept { swap(other); }
    /* Swaps, so that no record of either tree is lost. O(1), noexcept. */
    set &operator=(set &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /* Leaves the records where they are; safe-link: marks every hook detached, O(n). noexcept. */
    ~set() = default;
    /* O(1), noexcept. Iterators can then step forward, not back. */
    void swap(set &other) noexcept
    {
        std::swap(this->root_, other.root_);
        if constexpr (constant_time_size) {
            std::swap(this->count_, other.count_);
        }
    }
    friend void swap(set &a, set &b) noexcept { a.swap(b); }

    /* ---- Records and headers ------------------------------------------------------------ */

    /* The header embedded in a record, and the record around a header. No NULL check. O(1). */
    static e_avl_node *node_of(Record &record) noexcept
    {
        return static_cast<e_avl_node *>(std::addressof(record.*Hook));
    }
    /* (A template only so that a const Record, refused above, makes no second error.) */
    template <class R, std::enable_if_t<std::is_same_v<R, Record>, int> = 0>
    static const e_avl_node *node_of(const R &record) noexcept
    {
        return static_cast<const e_avl_node *>(std::addressof(record.*Hook));
    }
    static Record *record_of(e_avl_node *node) noexcept { return traits::record_of(node); }
    static const Record *record_of(const e_avl_node *node) noexcept
    {
        return traits::record_of(node);
    }
    /* The key of a record, as KeyOf gives it. Throws what KeyOf throws. */
    static decltype(auto) key_of(const Record &record) { return KeyOf{}(record); }
    /* The comparison. O(1), noexcept. */
    static key_compare key_comp() noexcept { return key_compare{}; }

    /* The C comparator of this set's order with headers on both sides, for mixing in calls of
     * the C functions by hand (e.g. e_show_avl_tree(s.root(), S::compare_nodes)). noexcept: an
     * exception cannot cross the C calls, so one from KeyOf or Compare ends the process. */
    static int compare_nodes(const void *a, const void *b) noexcept
    {
        return order::three_way(traits::node_key(a), traits::node_key(b));
    }

    /* ---- Size --------------------------------------------------------------------------- */

    /* O(1), noexcept. */
    bool empty() const noexcept { return this->root_ == nullptr; }

    /* The number of records: O(1) with constant_time_size<true> (the set keeps a count), O(n)
     * otherwise (it counts by threads). noexcept. A tree changed through root_slot() by the C
     * calls leaves a kept count as it was. */
    size_type size() const noexcept
    {
        if constexpr (constant_time_size) {
            return this->count_;
        } else {
            return count_records();
        }
    }

    /* ---- Insertion ---------------------------------------------------------------------- */

    /* Links record unless a record with an equal key is present.
     * Returns: {iterator to record, true}, or {iterator to the record present, false}, record
     *   then untouched. The header needs no initialisation (a set_hook is detached already).
     * Requires: record is in no tree through this hook (safe-link: checked, it must be detached).
     * Complexity: one descent, O(log n), at most one rotation; a refused record's descent ends
     *   at the record present.
     * Throws: what KeyOf or Compare throws; the set is then unchanged (strong). */
    std::conditional_t<unique_keys, std::pair<iterator, bool>, iterator> insert(Record &record)
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, "pomel_avl::set::insert");
        int height_changed;
        if constexpr (unique_keys) {
            e_avl_node *present = nullptr;
            if (internal::e_avl_insert(&this->root_, node, &height_changed,
                                       held_key_then_node<key_type>{key_of(record)},
                                       &present) != nullptr) {
                count_linked();
                return {make_iterator(node), true};
            }
            return {make_iterator(present), false};
        } else {
            internal::e_avl_insert_after_equal(&this->root_, nullptr, node, &height_changed,
                                               held_key_before_node<key_type>{key_of(record)});
            count_linked();
            return make_iterator(node);
        }
    }

    /* The first half of a find-or-insert in one descent: looks key up and, when it is absent,
     * notes in data where a record with that key belongs, for insert_commit.
     * Returns: {end(), true} when key is absent (data filled in); {iterator to the record with
     *   that key, false} when it is present (data untouched).
     * Complexity: one descent, O(log n). Writes nothing into the set.
     * Throws: what KeyOf, Compare or the conversion of key throws; nothing changes (strong). */
    template <class K = key_type>
    std::pair<iterator, bool> insert_check(const K &key, insert_commit_data &data)
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        e_avl_node *found = internal::e_avl_insert_check(this->root_, std::addressof(k),
                                                         held_key_then_node<L>{k}, &data.position_);
        return {make_iterator(found), found == nullptr};
    }

    /* The second half: links record where insert_check found that its key belongs.
     * Returns: the iterator to record.
     * Requires: data comes from an insert_check on this set that answered true, for a key that
     *   orders as record's does, and no record was inserted into or erased from the set since (any
     *   insertion or erasure may move the empty link, and the data is then stale). A way down
     *   that no longer ends at an empty link, such as that of data never filled in (the root
     *   slot) in a non-empty set, stops the process with an assertion before anything is
     *   written; a stale one that still ends at an empty link would break the order (not
     *   checked). record is in no tree (safe-link: checked).
     * Complexity: O(log n) to replay the way down, no comparison, at most one rotation.
     * Throws: nothing but what Compare throws on a tree deeper than any valid one, where the
     *   commit descends again with comparisons; the set is then unchanged. */
    iterator insert_commit(Record &record, const insert_commit_data &data)
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, "pomel_avl::set::insert_commit");
        int height_changed;
        internal::e_avl_insert_commit(&this->root_, node, &height_changed, data.position_,
                                      node_order{});
        count_linked();
        return make_iterator(node);
    }

    /* ---- Erasure ------------------------------------------------------------------------ */

    /* Unlinks this very record, which is left detached and may be inserted again.
     * Returns: true; false when it is not in the set, even if another record with the same key
     *   is (that one stays).
     * Requires: safe-link: the hook is linked (checked), here or in another set of this hook.
     * Complexity: one descent, O(log n) (an equal key on another node answers "less", and since
     *   keys are unique nothing below it can match; a multiset tells the side as multiset.hpp
     *   says), possibly a rotation at every level.
     * Throws: what KeyOf or Compare throws; the set is then unchanged (strong). */
    bool erase(Record &record)
    {
        e_avl_node *node = node_of(record);
        require_linked(node, "pomel_avl::set::erase");
        if (unlink_record(node) == nullptr) {
            return false;
        }
        count_unlinked();
        return true;
    }

    /* Unlinks the record position stands on. Returns: the iterator to the record after it.
     * Requires: position stands on a record of this set, not at end() (safe-link: its record
     *   must be linked, checked).
     * Complexity: O(log n), as erase(record). Throws: as erase(record) (strong). */
    iterator erase(const_iterator position)
    {
        require_linked(position.node_, "pomel_avl::set::erase");
        e_avl_node *next = internal::e_avl_get_next_threaded(position.node_);
        erase(*record_of(position.node_));
        return make_iterator(next);
    }

    /* Unlinks the records of [first, last). Returns: last, as an iterator.
     * Requires: a valid range of this set.
     * Complexity: O(k log n) for k records; the whole set goes as clear() does.
     * Throws: as erase(record), for each record in turn: the records before the one whose
     *   comparison threw are erased, it and those after it stay (basic). */
    iterator erase(const_iterator first, const_iterator last)
    {
        if (first == cbegin() && last == cend()) {
            clear();
            return end();
        }
        while (first != last) {
            first = erase(first);
        }
        return make_iterator(last.node_);
    }

    /* Unlinks the record with this key (in a multiset, one of those with it: the first the way
     * down meets). Returns: it, detached; NULL when there is none.
     * Complexity: one descent, O(log n). Throws: as erase(record) (strong). */
    template <class K = key_type> Record *erase_key(const K &key)
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        int height_changed;
        Record *record = record_or_null(internal::e_avl_delete(
            &this->root_, std::addressof(k), &height_changed, held_key_then_node<L>{k}));
        if (record != nullptr) {
            count_unlinked();
        }
        return record;
    }

    /* Unlinks every record equivalent to key, each left detached, as std::set and
     * std::multiset do. Returns: how many.
     * Complexity: a set looked up by its key type, one descent (at most one record is
     *   equivalent); otherwise one descent per record erased and one that finds none, O((count
     *   + 1) log n).
     * Throws: as erase_key, for each record in turn: those erased before the comparison that
     *   threw stay erased, the others stay in the set (basic). */
    template <class K = key_type,
              std::enable_if_t<!std::is_convertible_v<const K &, const_iterator> &&
                                   !std::is_base_of_v<Record, K>,
                               int> = 0>
    size_type erase(const K &key)
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        size_type erased = 0;
        while (erase_key<L>(k) != nullptr) {
            ++erased;
            if constexpr (single_equivalent<L>) {
                break;
            }
        }
        return erased;
    }

    /* Empties the set without handing its records over.
     * Complexity: O(1), the headers keeping stale links (harmless: insertion rewrites a header
     *   whole); safe-link: O(n), every hook marked detached. noexcept. */
    void clear() noexcept
    {
        if constexpr (safe_link) {
            internal::e_avl_detach_all(this->root_);
        }
        this->root_ = nullptr;
        set_count(0);
    }

    /* Empties the set, handing every record to disposer(Record &) in ascending order, its hook
     * already detached, so that the disposer may destroy or free it: nothing of a record is read
     * after it is handed over. While the disposers run the set reads as empty.
     * Complexity: O(n).
     * Throws: what a disposer throws. The record that disposer was given counts as handed over;
     *   the records not yet handed over stay in the set, relinked as a balanced tree of just
     *   them (no comparison is made), and size() counts them (basic). */
    template <class Disposer> void clear_and_dispose(Disposer &&disposer)
    {
        using D = std::remove_reference_t<Disposer>;
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::clear_and_dispose: disposer must be callable as "
                      "disposer(Record &)");
        if constexpr (std::is_invocable_v<D &, Record &>) {
            e_avl_node *rest = internal::e_avl_flatten(this->root_);
            this->root_ = nullptr;
            set_count(0);
#if POMEL_AVL_HAS_EXCEPTIONS
            try {
#endif
                while (rest != nullptr) {
                    e_avl_node *node = rest;
                    rest = node->right;
                    internal::e_avl_mark_detached(node);
                    disposer(*record_of(node));
                }
#if POMEL_AVL_HAS_EXCEPTIONS
            } catch (...) {
                std::size_t left;
                this->root_ = internal::e_avl_build_from_list(rest, &left);
                set_count(left);
                throw;
            }
#endif
        }
    }

    /* Refused at compile time: clear() unlinks without handing records over, and
     * clear_and_dispose(disposer) hands them over. */
    template <class Disposer> void clear(Disposer &&)
    {
        static_assert(detail::dependent_false<Disposer>,
                      "pomel_avl::set::clear(dispose) is spelt clear_and_dispose(dispose); clear() "
                      "empties the set without handing the records over");
    }

    /* ---- Lookup ------------------------------------------------------------------------- *
     * Each is one descent, O(log n), but for equal_range and count as they say, and writes
     * nothing; each throws what KeyOf, Compare or the conversion of the lookup key throws,
     * leaving the set as it was. A key is equivalent to a record when neither orders before the
     * other; under a transparent Compare a lookup key of another type may be equivalent to
     * several records of a set (an order by (price, sequence) looked up by price), and in a
     * multiset several records may share a key. */

    /* A record with this key (in a multiset the first of them); end() when there is none. A
     * multiset finds it as lower_bound does. */
    template <class K = key_type> iterator find(const K &key)
    {
        return make_iterator(first_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const_iterator find(const K &key) const
    {
        return make_iterator(first_node(lookup_key<K>(key)));
    }
    /* The number of records equivalent to key, the distance from lower_bound to upper_bound.
     * For a set looked up by its key type (at most one record equivalent), one descent;
     * otherwise two descents and one step per record counted, O(log n + count). */
    template <class K = key_type> size_type count(const K &key) const
    {
        return count_of(lookup_key<K>(key));
    }
    /* Whether some record is equivalent to key. */
    template <class K = key_type> bool contains(const K &key) const
    {
        return find_node(lookup_key<K>(key)) != nullptr;
    }

    /* The first record not ordering before key; end() when there is none. */
    template <class K = key_type> iterator lower_bound(const K &key)
    {
        return make_iterator(not_before_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const_iterator lower_bound(const K &key) const
    {
        return make_iterator(not_before_node(lookup_key<K>(key)));
    }
    /* The first record ordering after key; end() when there is none. */
    template <class K = key_type> iterator upper_bound(const K &key)
    {
        return make_iterator(after_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const_iterator upper_bound(const K &key) const
    {
        return make_iterator(after_node(lookup_key<K>(key)));
    }
    /* {lower_bound(key), upper_bound(key)}: every record equivalent to key, or twice the place
     * where such a record would be. For a set looked up by its key type, where at most one record
     * is equivalent, one descent and one more comparison; otherwise (a multiset, or a lookup key
     * of another type under a transparent Compare) two descents, O(log n). */
    template <class K = key_type> std::pair<iterator, iterator> equal_range(const K &key)
    {
        return equal_range_of<iterator>(lookup_key<K>(key));
    }
    template <class K = key_type>
    std::pair<const_iterator, const_iterator> equal_range(const K &key) const
    {
        return equal_range_of<const_iterator>(lookup_key<K>(key));
    }

    /* The first record whose key orders strictly after key, present in the set or not; NULL
     * when there is none (upper_bound as a pointer). */
    template <class K = key_type> Record *successor(const K &key)
    {
        return record_or_null(after_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const Record *successor(const K &key) const
    {
        return record_or_null(after_node(lookup_key<K>(key)));
    }
    /* The last record whose key orders strictly before key; NULL when there is none. */
    template <class K = key_type> Record *predecessor(const K &key)
    {
        return record_or_null(before_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const Record *predecessor(const K &key) const
    {
        return record_or_null(before_node(lookup_key<K>(key)));
    }

    /* The first and last records, or NULL when the set is empty. O(log n), no comparison,
     * noexcept. */
    Record *first() noexcept { return record_or_null(internal::e_avl_get_first(this->root_)); }
    const Record *first() const noexcept
    {
        return record_or_null(internal::e_avl_get_first(this->root_));
    }
    Record *last() noexcept { return record_or_null(internal::e_avl_get_last(this->root_)); }
    const Record *last() const noexcept
    {
        return record_or_null(internal::e_avl_get_last(this->root_));
    }

    /* ---- Iteration ---------------------------------------------------------------------- *
     * begin() and rbegin() descend once, O(log n); end() and rend() are O(1); all noexcept. */

    iterator begin() noexcept { return make_iterator(internal::e_avl_get_first(this->root_)); }
    const_iterator begin() const noexcept
    {
        return make_iterator(internal::e_avl_get_first(this->root_));
    }
    iterator end() noexcept { return make_iterator(nullptr); }
    const_iterator end() const noexcept { return make_iterator(nullptr); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    reverse_iterator rbegin() noexcept
    {
        return reverse_iterator(internal::e_avl_get_last(this->root_), &this->root_);
    }
    const_reverse_iterator rbegin() const noexcept
    {
        return const_reverse_iterator(internal::e_avl_get_last(this->root_), &this->root_);
    }
    reverse_iterator rend() noexcept { return reverse_iterator(nullptr, &this->root_); }
    const_reverse_iterator rend() const noexcept
    {
        return const_reverse_iterator(nullptr, &this->root_);
    }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    const_reverse_iterator crend() const noexcept { return rend(); }

    /* The iterator standing on a record of this set (not checked). O(1), noexcept. */
    iterator iterator_to(Record &record) noexcept { return make_iterator(node_of(record)); }
    const_iterator iterator_to(const Record &record) const noexcept
    {
        return make_iterator(const_cast<e_avl_node *>(node_of(record)));
    }

    /* ---- Walks -------------------------------------------------------------------------- */

    /* Calls visit(Record &) for every record in ascending order. visit returns nothing, or a
     * value tested as bool: false stops the walk.
     * Returns: true when the walk ran to the end (or the set is empty), false when visit stopped
     *   it.
     * Requires: visit may insert or erase other records; it must not erase the record it was
     *   handed (use walk_holding): the walk would end after it (safe-link: checked).
     * Complexity: O(n). Throws: what visit throws, at once; the walk writes nothing itself. */
    template <class Visit> bool walk(Visit &&visit) { return walk_impl<Record>(visit); }
    template <class Visit> bool walk(Visit &&visit) const { return walk_impl<const Record>(visit); }

    /* The deletion-tolerant walk (as e_avl_walk_extended in hold mode): hold(Record &) before each
     * visit, release(Record &) once the next record is held, so at most two records are held
     * at a time and none when it returns. visit may erase the record it was handed (through
     * this set); the walk then goes on at the record that follows it. Results as walk().
     * In a multiset the walk holds the record after the one it visits before the visit (hold,
     *   visit, release; still at most two held) and goes on there; a record inserted between them
     *   by the visit is not visited, and should the visit erase both, the walk goes on after the
     *   records equivalent to the second.
     * Complexity: O(n), plus one descent, O(log n), after each record that its visit erased
     *   (in a multiset, only after a visit that erased its record and the next).
     * Throws: what visit, hold, release, KeyOf or Compare throws, at once. Every record held is
     *   released first, each once, so no hold is left unmatched: a hold that throws holds
     *   nothing, and the walk releases the record it stands on. (A release that throws while the
     *   walk is already unwinding from another exception ends the process, as in a destructor.) */
    template <class Visit, class Hold, class Release>
    bool walk_holding(Visit &&visit, Hold &&hold, Release &&release)
    {
        using V = std::remove_reference_t<Visit>;
        using H = std::remove_reference_t<Hold>;
        using R = std::remove_reference_t<Release>;
        static_assert(detail::is_visit<V, Record>(),
                      "pomel_avl::set::walk_holding: visit must be callable as visit(Record &) "
                      "and return nothing or a bool (false stops the walk)");
        static_assert(std::is_invocable_v<H &, Record &> && std::is_invocable_v<R &, Record &>,
                      "pomel_avl::set::walk_holding: hold and release must be callable as "
                      "hold(Record &) and release(Record &)");
        if constexpr (detail::is_visit<V, Record>() && std::is_invocable_v<H &, Record &> &&
                      std::is_invocable_v<R &, Record &>) {
            return holding_walk(
                       &this->root_,
                       [&visit](e_avl_node *node) {
                           return detail::keep_going(visit, *record_of(node)) ? 1 : 0;
                       },
                       [&hold](e_avl_node *node) { hold(*record_of(node)); },
                       [&release](e_avl_node *node) { release(*record_of(node)); },
                       node_order{}) != 0;
        } else {
            return false;
        }
    }

    /* ---- Diagnosis ---------------------------------------------------------------------- */

    /* As e_show_avl_tree: the header line and one line per record on standard output.
     * O(n log n). Throws: what KeyOf or Compare throws, the lines so far printed. */
    void dump() const
    {
        if constexpr (unique_keys) {
            internal::e_avl_show_tree(this->root_, node_order{});
        } else {
            detail::equal_key_position<traits> position(nullptr);
            internal::e_avl_show_tree(this->root_,
                                      detail::node_around_this_node<traits>{&position});
        }
    }

    /* Every invariant under this set's order (pomel_avl_check.h), with the record count when
     * expected_count is given (in a multiset, keys in non-decreasing order, not ascending).
     * O(n), bounded stack. noexcept (it compares through compare_nodes). */
    e_avl_check_result check(std::size_t expected_count = E_AVL_CHECK_ANY_COUNT) const noexcept
    {
        if constexpr (unique_keys) {
            return e_avl_check_tree(this->root_, &compare_nodes, expected_count);
        } else {
            return check_non_decreasing(e_avl_check_tree(this->root_, nullptr, expected_count));
        }
    }

    /* ---- The C tree --------------------------------------------------------------------- */

    /* The root node, for the C functions that take a tree by its root. O(1), noexcept. */
    e_avl_node *root() const noexcept { return this->root_; }
    /* The root slot, for those that take its address. Changes made through it are not counted
     * by constant_time_size. O(1), noexcept. */
    e_avl_node **root_slot() noexcept { return &this->root_; }

  private:
    using order = detail::key_order<traits>;
    using node_order = detail::node_order<traits>;
    using this_node = detail::this_node<traits>;
    template <class K> using node_then_key = detail::node_then_key<traits, K>;
    template <class K> using held_key_then_node = detail::held_key_then_node<traits, K>;
    template <class K> using held_key_before_node = detail::held_key_before_node<traits, K>;
    template <class K> using below_key = detail::below_key<traits, K>;
    template <class K> using above_key = detail::above_key<traits, K>;

    static Record *record_or_null(e_avl_node *node) noexcept
    {
        return node != nullptr ? record_of(node) : nullptr;
    }

    iterator make_iterator(e_avl_node *node) noexcept { return iterator(node, &this->root_); }
    const_iterator make_iterator(e_avl_node *node) const noexcept
    {
        return const_iterator(node, &this->root_);
    }

    size_type count_records() const noexcept
    {
        size_type n = 0;
        for (e_avl_node *node = internal::e_avl_get_first(this->root_); node != nullptr;
             node = internal::e_avl_step(node)) {
            ++n;
        }
        return n;
    }

    /* The kept count (constant_time_size<true>) follows each record linked or unlinked, and is
     * set when the set is emptied or rebuilt; without the option these do nothing. */
    void count_linked() noexcept
    {
        if constexpr (constant_time_size) {
            ++this->count_;
        }
    }
    void count_unlinked() noexcept
    {
        if constexpr (constant_time_size) {
            --this->count_;
        }
    }
    void set_count(std::size_t records) noexcept
    {
        if constexpr (constant_time_size) {
            this->count_ = records;
        } else {
            static_cast<void>(records);
        }
    }

    static void require_unlinked(const e_avl_node *node, const char *where) noexcept
    {
        if constexpr (safe_link) {
            if (__builtin_expect(!detail::is_detached(node), 0)) {
                detail::misuse("inserting a record whose hook is already linked", where);
            }
        } else {
            static_cast<void>(node);
            static_cast<void>(where);
        }
    }
    static void require_linked(const e_avl_node *node, const char *where) noexcept
    {
        if constexpr (safe_link) {
            if (__builtin_expect(node == nullptr, 0)) {
                detail::misuse("erasing end(), which names no record", where);
            }
            if (__builtin_expect(detail::is_detached(node), 0)) {
                detail::misuse("erasing a record whose hook is not linked", where);
            }
        } else {
            static_cast<void>(node);
            static_cast<void>(where);
        }
    }

    template <class K> static decltype(auto) lookup_key(const K &key)
    {
        return order::lookup_key(key);
    }

    template <class K> e_avl_node *find_node(const K &key) const
    {
        return internal::e_avl_search(this->root_, std::addressof(key), node_then_key<K>{});
    }
    /* Whether a lookup key of type K (as lookup_key gives it) is equivalent to one record at
     * most: in a set, when it is of the key type itself. */
    template <class K>
    static constexpr bool single_equivalent = (unique_keys && std::is_same_v<K, key_type>);
    template <class K> e_avl_node *first_node(const K &key) const
    {
        if constexpr (unique_keys) {
            return find_node(key);
        } else {
            e_avl_node *lower = not_before_node(key);
            return lower != nullptr && !order::less_than(key, traits::node_key(lower)) ? lower
                                                                                       : nullptr;
        }
    }
    template <class K> size_type count_of(const K &key) const
    {
        if constexpr (single_equivalent<K>) {
            return find_node(key) != nullptr ? 1 : 0;
        } else {
            size_type n = 0;
            for (e_avl_node *node = not_before_node(key), *upper = after_node(key);
                 node != upper && node != nullptr; node = internal::e_avl_step(node)) {
                ++n;
            }
            return n;
        }
    }

    /* Unlinks the record of this header, found by its key; in a multiset the links tell it
     * apart from the records equivalent to it. */
    e_avl_node *unlink_record(e_avl_node *node)
    {
        int height_changed;
        if constexpr (unique_keys) {
            return internal::e_avl_delete(&this->root_, node, &height_changed, this_node{});
        } else {
            detail::equal_key_position<traits> position(node);
            return internal::e_avl_delete(&this->root_, node, &height_changed,
                                          detail::this_node_among_equals<traits>{&position});
        }
    }
    template <class K> e_avl_node *after_node(const K &key) const
    {
        return internal::e_avl_get_next(this->root_, std::addressof(key), above_key<K>{});
    }
    template <class K> e_avl_node *not_before_node(const K &key) const
    {
        return internal::e_avl_get_next(this->root_, std::addressof(key), below_key<K>{});
    }
    template <class K> e_avl_node *before_node(const K &key) const
    {
        return internal::e_avl_get_prev(this->root_, std::addressof(key), below_key<K>{});
    }

    template <class It, class K> std::pair<It, It> equal_range_of(const K &key) const
    {
        e_avl_node *lower = not_before_node(key);
        e_avl_node *upper = lower;
        if constexpr (single_equivalent<K>) {
            if (lower != nullptr && !order::less_than(key, traits::node_key(lower))) {
                upper = internal::e_avl_get_next_threaded(lower);
            }
        } else {
            upper = after_node(key);
        }
        return {It(lower, &this->root_), It(upper, &this->root_)};
    }

    /* A multiset's order check, after the structure has passed: each record in order does not
     * order before the one before it (the structural check has found the threads valid). The
     * failure reads as the checker's own (E_AVL_CHECK_ORDER at the record). */
    e_avl_check_result check_non_decreasing(e_avl_check_result r) const noexcept
    {
        if (r.code != E_AVL_CHECK_OK) {
            return r;
        }
        const e_avl_node *prev = nullptr;
        for (e_avl_node *node = internal::e_avl_get_first(this->root_); node != nullptr;
             node = internal::e_avl_step(node)) {
            if (prev != nullptr && compare_nodes(node, prev) == E_AVL_LESS) {
                return e_avl_check_failure(r, E_AVL_CHECK_ORDER, node);
            }
            prev = node;
        }
        return r;
    }

    /* The engine's hold-mode walk: a multiset's holds the next record ahead of each visit, since
     * a keyed successor cannot tell an erased record's place among those equivalent to it. */
    template <class... Arguments> static int holding_walk(Arguments &&...arguments)
    {
        if constexpr (unique_keys) {
            return internal::e_avl_walk_holding(std::forward<Arguments>(arguments)...);
        } else {
            return internal::e_avl_walk_holding_ahead(std::forward<Arguments>(arguments)...);
        }
    }

    template <class R, class Visit> bool walk_impl(Visit &visit) const
    {
        using V = std::remove_reference_t<Visit>;
        static_assert(detail::is_visit<V, R>(),
                      "pomel_avl::set::walk: visit must be callable as visit(Record &) and "
                      "return nothing or a bool (false stops the walk)");
        if constexpr (detail::is_visit<V, R>()) {
            return internal::e_avl_walk(this->root_, [&visit](e_avl_node *node) {
                       R &record = *record_of(node);
                       const bool go_on = detail::keep_going(visit, record);
                       if constexpr (safe_link) {
                           if (__builtin_expect(detail::is_detached(node), 0)) {
                               detail::misuse("a walk's visit erased the record it was handed "
                                              "(walk_holding allows that)",
                                              "pomel_avl::set::walk");
                           }
                       }
                       return go_on ? 1 : 0;
                   }) != 0;
        } else {
            return false;
        }
    }
};

} // namespace pomel_avl

#if defined(__cpp_lib_ranges)
/* size() counts in O(n) unless the set keeps a count: only then is the set a sized range. */
namespace std::ranges
{
template <class Record, auto Hook, class KeyOf, class Compare, class... Options>
inline constexpr bool
    disable_sized_range<pomel_avl::set<Record, Hook, KeyOf, Compare, Options...>> =
        !pomel_avl::set<Record, Hook, KeyOf, Compare, Options...>::constant_time_size;
} // namespace std::ranges
#endif

#endif /* POMEL_AVL_SET_HPP */
