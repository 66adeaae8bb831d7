// SPDX-License-Identifier: MIT
/*
 * pomel_avl/set.hpp - pomel_avl::set, the intrusive ordered set, and its C++20 ranges
 * specialisation.
 */
#ifndef POMEL_AVL_SET_HPP
#define POMEL_AVL_SET_HPP

#include "pomel_avl/internal/algebra.hpp"
#include "pomel_avl/internal/spine.hpp"
#include "pomel_avl/iterator.hpp"
#include "pomel_avl_check.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<ranges>)
#include <ranges>
#endif
#endif
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<compare>)
#include <compare>
#endif
#endif
/* Whether the sets compare with <=> (C++20), or with < <= > >= (C++17). */
#if defined(__cpp_lib_three_way_comparison) && __cpp_lib_three_way_comparison >= 201907L
#define POMEL_AVL_THREE_WAY 1
#else
#define POMEL_AVL_THREE_WAY 0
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

// How many of the deepest slots of its right spine a set keeps for push_back. An append walks
// the spine above them only where none of them leans, which grows rarer by half with each slot
// more (bench/README.md gives the counts).
inline constexpr unsigned spine_window_slots = 8;

// What a set keeps: the root slot, the bottom of its right spine for push_back and
// insert(end(), record) (spine_, dropped at every other change; its keeper_flag set once the
// root slot was handed out, after which it is never kept again) and, with
// constant_time_size<true>, the count. A safe-link set also counts its changes (every
// insertion, erasure, clear and swap moves changes_ on), so that an insert_commit can tell
// whether the set changed since its insert_check, and its destructor marks every hook detached,
// so that the records may die after the set; any other set's is trivial.
template <bool Counted> struct tree_root {
    e_avl_node *root_ = nullptr;
    internal::e_avl_spine_window<spine_window_slots> spine_{};
    std::size_t count_ = 0;
};
template <> struct tree_root<false> {
    e_avl_node *root_ = nullptr;
    internal::e_avl_spine_window<spine_window_slots> spine_{};
};
template <bool SafeLink, bool Counted> struct set_storage : tree_root<Counted> {
};
template <bool Counted> struct set_storage<true, Counted> : tree_root<Counted> {
    std::size_t changes_ = 0;
    set_storage() = default;
    set_storage(const set_storage &) = delete;
    set_storage &operator=(const set_storage &) = delete;
    ~set_storage() { internal::e_avl_detach_all(this->root_); }
};

// What an insert_commit_data carries besides the way down: in safe-link mode, the set it came
// from and that set's change count at the insert_check.
template <bool SafeLink> struct commit_stamp {
};
template <> struct commit_stamp<true> {
    const void *set_ = nullptr;
    std::size_t changes_ = 0;
};

/* value_comp(): two records ordered by their keys. */
template <class Traits> struct record_order {
    bool operator()(const typename Traits::record_type &a,
                    const typename Traits::record_type &b) const
    {
        using KeyOf = typename Traits::key_extractor;
        return key_order<Traits>::less_than(KeyOf{}(a), KeyOf{}(b));
    }
};

/* clone_from's cloner: called as cloner(const Record &), it returns the clone as a Record & or a
 * Record *. */
template <class C, class Record> constexpr bool is_cloner()
{
    if constexpr (std::is_invocable_v<C &, const Record &>) {
        using result = std::invoke_result_t<C &, const Record &>;
        return std::is_same_v<result, Record &> || std::is_same_v<result, Record *>;
    } else {
        return false;
    }
}
template <class C, class Record> Record &clone_of(C &cloner, const Record &record)
{
    if constexpr (std::is_pointer_v<std::invoke_result_t<C &, const Record &>>) {
        return *cloner(record);
    } else {
        return cloner(record);
    }
}

// A lookup key argument of erase(key) and erase_and_dispose(key, disposer): neither an iterator
// of the set (erase(position)) nor one of its records (erase(record)).
template <class K, class Record, class Iterator>
constexpr bool is_key_argument =
    !std::is_convertible_v<const K &, Iterator> && !std::is_same_v<std::remove_cv_t<K>, Record>;

#if POMEL_AVL_THREE_WAY
/* The three-way comparison of two records that <=> on a set makes: <=> where the records have
 * it, else a weak ordering from <. */
struct synth_three_way {
    template <class T> auto operator()(const T &a, const T &b) const
    {
        if constexpr (std::three_way_comparable<T>) {
            return a <=> b;
        } else {
            if (a < b) {
                return std::weak_ordering::less;
            }
            return b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent;
        }
    }
};
#endif

/* The std::insert_iterator of a set (std::inserter): a hinted insertion for each record
 * assigned through it, each at the place after the one before. A set links the record itself,
 * so a record is taken by non-const reference; assigning a const record or a temporary fails to
 * compile. */
template <class Set> class record_inserter
{
    using Record = typename Set::record_type;

  public:
    using container_type = Set;
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    record_inserter(Set &set, typename Set::iterator position)
        : set_(std::addressof(set)), position_(position)
    {
    }
    record_inserter &operator=(Record &record)
    {
        position_ = set_->insert(position_, record);
        ++position_;
        return *this;
    }
    template <class R, std::enable_if_t<std::is_same_v<R, Record>, int> = 0>
    record_inserter &operator=(const R &)
    {
        static_assert(dependent_false<R>,
                      "pomel_avl::set: std::inserter links the record itself and needs it "
                      "writable: assign a Record &, not a const record or a temporary");
        return *this;
    }
    record_inserter &operator*() noexcept { return *this; }
    record_inserter &operator++() noexcept { return *this; }
    record_inserter &operator++(int) noexcept { return *this; }

  private:
    Set *set_;
    typename Set::iterator position_;
};

/* An execution policy of the set algebra: a type with a nested algebra_policy_tag
 * (pomel_avl::parallel_policy, in parallel.hpp). The members that take one run their union,
 * intersection, difference or build through it. */
template <class P, class = void> struct is_algebra_policy : std::false_type {
};
template <class P>
struct is_algebra_policy<P, std::void_t<typename P::algebra_policy_tag>> : std::true_type {
};
template <class P>
using if_algebra_policy =
    std::enable_if_t<is_algebra_policy<std::remove_cv_t<std::remove_reference_t<P>>>::value>;

/* The set's own members run the algebra here, on the calling thread. */
struct sequential_algebra {
    static constexpr bool concurrent = false;
    template <class Order>
    std::size_t unite(internal::e_avl_tree *a, internal::e_avl_tree *b, Order order) const
    {
        return internal::e_avl_union(a, b, order);
    }
    template <bool Common, class Order, class Dispose>
    void filter(internal::e_avl_tree *a, internal::e_avl_tree *b, Order order,
                Dispose &dispose) const
    {
        if constexpr (Common) {
            internal::e_avl_intersect(a, b, order, dispose);
        } else {
            internal::e_avl_subtract(a, b, order, dispose);
        }
    }
};

} // namespace detail

/* Tags of the constructors from a sorted range, as C++23's flat containers spell them: keys
 * ascending (sorted_unique, for a set) or non-decreasing (sorted_equivalent, for a multiset). */
struct sorted_unique_t {
    explicit sorted_unique_t() = default;
};
inline constexpr sorted_unique_t sorted_unique{};
struct sorted_equivalent_t {
    explicit sorted_equivalent_t() = default;
};
inline constexpr sorted_equivalent_t sorted_equivalent{};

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
 * A callback that the set hands a record to (a walk's visit, walk_holding's hold and release,
 * clear_and_dispose's disposer) may re-enter the set as far as its member's Requires says; what
 * it must not change stops the process. Each member that makes a safe-link check takes the place
 * of its call as a defaulted last argument (call_site), so that the abort names the caller's
 * file, line and function; callers never pass it.
 *
 * Complexity: a keyed operation is one descent, O(log n), with one or two comparisons per level
 * (equal_range and count make two where several records may be equivalent to the key);
 * ++ on an iterator follows a thread or descends once to the leftmost node of a right subtree
 * (O(1) amortised over an iteration, no comparison); -- has no thread to follow and makes a keyed
 * descent from the root, O(log n). Appending a new last record (push_back, insert(end(), record),
 * the sorted tail of insert(first, last)) is O(1) amortised over a run of appends and O(log n)
 * after any other change: the set keeps the eight deepest slots of its right spine between
 * appends.
 *
 * Size: ten words, the root and those slots with their bookkeeping (80 bytes on a 64-bit
 * target), and one word more for each of constant_time_size<true> and safe-link mode.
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
     * belongs and, in safe-link mode, the set and its change count. Opaque; good for one
     * insert_commit on the set as insert_check left it. */
    class insert_commit_data : private detail::commit_stamp<safe_link>
    {
        static_assert(unique_keys, "pomel_avl::multiset has no insert_check or insert_commit: "
                                   "its insert always links");
        friend class set;
        internal::e_avl_insert_position position_{};
    };

    /* The place of a member's call, which the members that make safe-link checks take as a
     * defaulted last argument (see pomel_avl/config.hpp); callers never pass it. */
    using call_site = detail::call_site;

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
        forget_spine();
        other.forget_spine();
        if constexpr (constant_time_size) {
            std::swap(this->count_, other.count_);
        }
        if constexpr (safe_link) {
            /* Past both counts, so that no commit data of either set fits either tree. */
            const std::size_t past =
                (this->changes_ > other.changes_ ? this->changes_ : other.changes_) + 1;
            this->changes_ = past;
            other.changes_ = past;
        }
    }
    friend void swap(set &a, set &b) noexcept { a.swap(b); }

    /* ---- Construction from a range ------------------------------------------------------ */

    /* Links the records of [first, last) (each *first a Record &) as insert(first, last) does.
     * Complexity and writes: as insert(first, last).
     * Throws: what KeyOf or Compare throws; the set is then not made (the records linked so far
     *   keep stale links, or in safe-link mode are marked detached). */
    template <class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
    set(InputIt first, InputIt last)
    {
        insert(first, last);
    }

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
     *   at the record present. Keys in ascending order take no descent: when the set's last
     *   change linked its last record (an insertion of a new greatest key, push_back, or
     *   insert(end(), r)), a record ordering after that one (a multiset: not before it) is
     *   linked as push_back links it, after one comparison, O(1) amortised; any other pays that
     *   comparison more than the descent. An insertion that makes its record the last walks the
     *   right spine once more, O(log n), to keep its bottom for the next. The tree left is the
     *   same either way.
     * Throws: what KeyOf or Compare throws; the set is then unchanged (strong). */
    std::conditional_t<unique_keys, std::pair<iterator, bool>, iterator>
    insert(Record &record, call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, site);
        if (this->spine_.count != 0 && follows_last(key_of(record))) {
            link_through_window(node);
            if constexpr (unique_keys) {
                return {make_iterator(node), true};
            } else {
                return make_iterator(node);
            }
        }
        int height_changed;
        if constexpr (unique_keys) {
            e_avl_node *present = nullptr;
            if (internal::e_avl_insert(&this->root_, node, &height_changed,
                                       held_key_then_node<key_type>{key_of(record)},
                                       &present) != nullptr) {
                count_linked();
                keep_spine_below(node);
                return {make_iterator(node), true};
            }
            return {make_iterator(present), false};
        } else {
            internal::e_avl_insert_after_equal(&this->root_, nullptr, node, &height_changed,
                                               held_key_before_node<key_type>{key_of(record)});
            count_linked();
            keep_spine_below(node);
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
        if constexpr (safe_link) {
            if (found == nullptr) {
                data.set_ = this;
                data.changes_ = this->changes_;
            }
        }
        return {make_iterator(found), found == nullptr};
    }

    /* The second half: links record where insert_check found that its key belongs.
     * Returns: the iterator to record.
     * Requires: data comes from an insert_check on this set that answered true, for a key that
     *   orders as record's does, and no record was inserted into or erased from the set since (any
     *   insertion or erasure may move the empty link, and the data is then stale). Safe-link:
     *   data from another set, never filled in, or taken before any change to the set (an
     *   insertion, erasure, clear or swap, even one undone since) stops the process before
     *   anything is written. In every mode a way down that no longer ends at an empty link
     *   stops it with an assertion before anything is written; with the mode off a stale one
     *   that still ends at an empty link would break the order (not checked). Changes made
     *   through root_slot() are not seen. record is in no tree (safe-link: checked).
     * Complexity: O(log n) to replay the way down, no comparison, at most one rotation.
     * Throws: nothing but what Compare throws on a tree deeper than any valid one, where the
     *   commit descends again with comparisons; the set is then unchanged. */
    iterator insert_commit(Record &record, const insert_commit_data &data,
                           call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, site);
        if constexpr (safe_link) {
            if (__builtin_expect(data.set_ != this || data.changes_ != this->changes_, 0)) {
                detail::misuse("committing an insert_check whose set changed since (or another "
                               "set's)",
                               site);
            }
        }
        int height_changed;
        internal::e_avl_insert_commit(&this->root_, node, &height_changed, data.position_,
                                      node_order{});
        count_linked();
        return make_iterator(node);
    }

    /* ---- Insertion with a hint, by position and from a range ---------------------------- *
     * Without parent links a hint cannot spare the way down from the root: the link is made and
     * repaired through the path from the root, found from the links alone (no comparison): one
     * walk down the left spine, O(log n) steps, for a hint at begin(), and the chain of ancestors
     * read from the threads, O(log^2 n) steps at worst, elsewhere. What a right hint spares is
     * the comparisons of a descent: away from the ends it pays where a comparison costs more than
     * those steps (long strings, say); for keys that compare in an instruction or two,
     * insert(record) is faster there. At end() the record links as push_back links it, O(1)
     * amortised over a run of appends. */

    /* Links record unless a record with an equal key is present, as insert(record); hint is
     * where it probably goes: just before hint, or at the end for end().
     * Returns: the iterator to record, or to the record present (record then untouched).
     * Requires: record is in no tree (safe-link: checked). A hint of another set, or one whose
     *   record was erased, counts as wrong; one whose record left the set by clear() or a range
     *   erase without safe-link mode, whose hook then keeps stale links, is not detected.
     * Complexity: a right hint (the record orders between hint's predecessor and hint) costs
     *   two comparisons at most (one at end() or begin()) and the way down found from the links
     *   (at end(), push_back's link), at most one rotation; a wrong hint costs those comparisons
     *   and that walk more than insert(record). A wrong hint is never wrong, only slower.
     * In a multiset the record always links, as close to hint as the order allows (as
     *   std::multiset's): just before a right hint; after the records equivalent to it when it
     *   orders before hint's predecessor; before them, for one comparison more, when hint orders
     *   before it.
     * Throws: what KeyOf or Compare throws; the set is then unchanged (strong). */
    iterator insert(const_iterator hint, Record &record, call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, site);
        if (in_this_set(hint) && link_hinted(hint.node_, node, key_of(record))) {
            return make_iterator(node);
        }
        if constexpr (unique_keys) {
            return insert(record, site).first;
        } else {
            const auto &key = key_of(record);
            if (in_this_set(hint) && hint.node_ != nullptr &&
                order::less_than(traits::node_key(hint.node_), key)) {
                /* A hint before the records equivalent to record: it goes first among them. */
                int height_changed;
                internal::e_avl_insert_after_equal(
                    &this->root_, nullptr, node, &height_changed,
                    [&key](const void *, const void *x) {
                        return order::less_than(traits::node_key(x), key) ? E_AVL_GREATER
                                                                          : E_AVL_LESS;
                    });
                count_linked();
                return make_iterator(node);
            }
            return insert(record, site);
        }
    }

    /* insert_check with a hint, as insert(hint, record) takes one.
     * Returns: as insert_check(key, data); data is filled in only when the answer is true.
     * Complexity: as insert(hint, record), writing nothing into the set; a wrong hint costs the
     *   comparisons with hint's neighbours more than insert_check(key, data).
     * Throws: what KeyOf, Compare or the conversion of key throws; nothing changes (strong). */
    template <class K = key_type>
    std::pair<iterator, bool> insert_check(const_iterator hint, const K &key,
                                           insert_commit_data &data)
    {
        if (in_this_set(hint)) {
            internal::e_avl_insert_position position;
            e_avl_node *before = position_before(hint.node_, &position);
            if (hint_fits(hint.node_, before, position, lookup_key<K>(key))) {
                data.position_ = position;
                return {end(), true};
            }
        }
        return insert_check(key, data);
    }

    /* Links the records of [first, last) (each *first a Record &), as insert(record) each: a
     * record whose key is present is left untouched.
     * Complexity: per record, one comparison with the last record of the set (kept as the range
     *   goes); one that orders after it links as push_back does, O(1) amortised, with no other
     *   comparison, any other costs a descent more. Sorted input thus costs one comparison a
     *   record, and O(1) amortised steps.
     * Throws: what KeyOf or Compare throws; the records before the one whose comparison threw
     *   are linked, it and those after it are not (basic). */
    template <class InputIt>
    void insert(InputIt first, InputIt last, call_site site = call_site::current())
    {
        e_avl_node *greatest = internal::e_avl_get_last(this->root_);
        for (; first != last; ++first) {
            Record &record = *first;
            e_avl_node *node = node_of(record);
            require_unlinked(node, site);
            if (greatest == nullptr || fits_between(greatest, nullptr, key_of(record))) {
                link_at_end<E_AVL_GREATER>(node, [](const e_avl_node *) { return true; });
                greatest = node;
            } else {
                insert(record, site);
            }
        }
    }

    /* Links record as the new last record, with no comparison.
     * Requires: record orders after every record of the set (safe-link: checked with one
     *   comparison, stopping the process otherwise; else not checked, and a record out of order
     *   breaks the order); record is in no tree (safe-link: checked).
     * Complexity: O(1) amortised over a run of appends (push_back, insert(end(), record) and
     *   insert(first, last) of a new last record), O(log n) after any other change: the set
     *   keeps the deepest slots of its right spine between appends, and walks the spine from the
     *   root to fill them anew after any other change, or, where none of them leans, to reach
     *   above them; at most one rotation; no comparison. The tree is the one insert(record)
     *   makes. Once root_slot() was called, every append walks the spine, O(log n).
     * Throws: nothing but what KeyOf or Compare throws in safe-link mode, before any write. */
    void push_back(Record &record, call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, site);
        link_at_end<E_AVL_GREATER>(node, [node, &site](const e_avl_node *last) {
            if (__builtin_expect(misplaced(nullptr, last, node), 0)) {
                detail::misuse("push_back of a record that does not order after the last", site);
            }
            return true;
        });
    }

    /* Links record as the new first record, with no comparison. As push_back, but for the cost:
     * one walk down the left spine, O(log n) steps; record must order before every record
     * (safe-link: checked). */
    void push_front(Record &record, call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, site);
        link_at_end<E_AVL_LESS>(node, [node, &site](const e_avl_node *first) {
            if (__builtin_expect(misplaced(first, nullptr, node), 0)) {
                detail::misuse("push_front of a record that does not order before the first", site);
            }
            return true;
        });
    }

    /* Links record just before position (at the end for end()), with no comparison.
     * Returns: the iterator to record.
     * Requires: record orders between position's predecessor and position (safe-link: checked
     *   with two comparisons at most, stopping the process otherwise; else not checked, and a
     *   record out of order breaks the order); record is in no tree (safe-link: checked);
     *   position is end() or stands on a record of this set (safe-link: a position of another
     *   set or of an erased record is checked; else not checked).
     * Complexity: the way down found from the links, O(log^2 n) steps at worst, at most one
     *   rotation; no comparison.
     * Throws: nothing but what KeyOf or Compare throws in safe-link mode, before any write. */
    iterator insert_before(const_iterator position, Record &record,
                           call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, site);
        if constexpr (safe_link) {
            if (__builtin_expect(!in_this_set(position), 0)) {
                detail::misuse("insert_before at a position that is not in this set", site);
            }
        }
        internal::e_avl_insert_position place;
        e_avl_node *before = position_before(position.node_, &place);
        if (__builtin_expect(place.depth >= 0 && misplaced(position.node_, before, node), 0)) {
            detail::misuse("insert_before of a record that does not order between its neighbours",
                           site);
        }
        return link_at(node, place);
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
    bool erase(Record &record, call_site site = call_site::current())
    {
        e_avl_node *node = node_of(record);
        require_linked(node, site);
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
    iterator erase(const_iterator position, call_site site = call_site::current())
    {
        require_linked(position.node_, site);
        e_avl_node *next = internal::e_avl_get_next_threaded(position.node_);
        erase(*record_of(position.node_), site);
        return make_iterator(next);
    }

    /* Unlinks the records of [first, last). Returns: last, as an iterator.
     * Requires: a valid range of this set.
     * Complexity: O(k log n) for k records; the whole set goes as clear() does.
     * Throws: as erase(record), for each record in turn: the records before the one whose
     *   comparison threw are erased, it and those after it stay (basic). */
    iterator erase(const_iterator first, const_iterator last, call_site site = call_site::current())
    {
        if (first == cbegin() && last == cend()) {
            clear();
            return end();
        }
        while (first != last) {
            first = erase(first, site);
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
     * Requires: a disposer does not change this set: a lookup in it finds nothing and an erasure
     *   nothing to erase, and an insertion into it stops the process with an assertion in every
     *   mode, as soon as that disposer returns or throws (the records not yet handed over could
     *   not be relinked beside it); safe-link: any other change (a clear, an insertion erased
     *   again) stops it too. Other sets are the disposer's to change.
     * Complexity: O(n); the re-entry check is one test per record (two in safe-link mode).
     * Throws: what a disposer throws. The record that disposer was given counts as handed over;
     *   the records not yet handed over stay in the set, relinked as a balanced tree of just
     *   them (no comparison is made), and size() counts them (basic). */
    template <class Disposer>
    void clear_and_dispose(Disposer &&disposer, call_site site = call_site::current())
    {
        using D = std::remove_reference_t<Disposer>;
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::clear_and_dispose: disposer must be callable as "
                      "disposer(Record &)");
        if constexpr (std::is_invocable_v<D &, Record &>) {
            e_avl_node *rest = internal::e_avl_flatten(this->root_);
            this->root_ = nullptr;
            set_count(0);
            const std::size_t changes = changes_so_far();
#if POMEL_AVL_HAS_EXCEPTIONS
            try {
#endif
                while (rest != nullptr) {
                    e_avl_node *node = rest;
                    rest = node->right;
                    internal::e_avl_mark_detached(node);
                    disposer(*record_of(node));
                    require_unchanged_by_disposer(changes, site);
                }
#if POMEL_AVL_HAS_EXCEPTIONS
            } catch (...) {
                require_unchanged_by_disposer(changes, site);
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

    /* ---- Erasure by key, with a disposer, and for a teardown ---------------------------- */

    /* Unlinks the records equivalent to key, each left detached, as std::set::erase(key) and
     *   std::multiset::erase(key).
     * Returns: how many: 0 or 1 in a set for a key of key_type; a multiset's key, or a
     *   transparent lookup key, may be equivalent to several records, and all of them go.
     * Complexity: one descent, O(log n), in a set for a key of key_type; otherwise two descents
     *   and O(log n) more per record erased.
     * Throws: what KeyOf, Compare or the conversion of key throws. One record: the set is then
     *   unchanged (strong); several: those before the one whose comparison threw are erased
     *   (basic). */
    template <class K = key_type,
              std::enable_if_t<detail::is_key_argument<K, Record, const_iterator>, int> = 0>
    size_type erase(const K &key)
    {
        return erase_equivalent(lookup_key<K>(key), [](Record &) {});
    }

    /* Unlinks the record position stands on and hands it to disposer(Record &), its hook
     * detached, so that the disposer may destroy or free it.
     * Returns: the iterator to the record after it.
     * Requires: position stands on a record of this set (safe-link: checked, as erase).
     * Complexity: as erase(position).
     * Throws: what KeyOf or Compare throws, the set then unchanged (strong); or what disposer
     *   throws, the record then unlinked and counting as handed over. */
    template <class Disposer>
    iterator erase_and_dispose(const_iterator position, Disposer &&disposer,
                               call_site site = call_site::current())
    {
        using D = std::remove_reference_t<Disposer>;
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::erase_and_dispose: disposer must be callable as "
                      "disposer(Record &)");
        require_linked(position.node_, site);
        e_avl_node *next = internal::e_avl_get_next_threaded(position.node_);
        Record &record = *record_of(position.node_);
        erase(record, site);
        if constexpr (std::is_invocable_v<D &, Record &>) {
            disposer(record);
        }
        return make_iterator(next);
    }

    /* Unlinks the records of [first, last), handing each to disposer(Record &) as it goes.
     * Returns: last, as an iterator.
     * Complexity: O(k log n) for k records; the whole set goes as clear_and_dispose does.
     * Throws: the records before the one whose comparison or disposer threw are erased and
     *   disposed; one whose disposer threw is erased; the others stay (basic). */
    template <class Disposer>
    iterator erase_and_dispose(const_iterator first, const_iterator last, Disposer &&disposer)
    {
        if (first == cbegin() && last == cend()) {
            clear_and_dispose(disposer);
            return end();
        }
        while (first != last) {
            first = erase_and_dispose(first, disposer);
        }
        return make_iterator(last.node_);
    }

    /* Unlinks the records equivalent to key, as erase(key), handing each to disposer(Record &).
     * Returns: how many. Complexity: as erase(key).
     * Throws: as erase(key); a disposer that throws leaves its record erased, and the records
     *   after it (for a transparent key) in the set (basic). */
    template <class K, class Disposer,
              std::enable_if_t<detail::is_key_argument<K, Record, const_iterator>, int> = 0>
    size_type erase_and_dispose(const K &key, Disposer &&disposer)
    {
        using D = std::remove_reference_t<Disposer>;
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::erase_and_dispose: disposer must be callable as "
                      "disposer(Record &)");
        if constexpr (std::is_invocable_v<D &, Record &>) {
            return erase_equivalent(lookup_key<K>(key), disposer);
        } else {
            return 0;
        }
    }

    /* For a teardown in O(n): unlinks the first record without rebalancing and returns it,
     * detached; NULL when the set is empty. The set then keeps its order and threads but not
     * its balances: only more of these calls, clear(), rebalance() (which makes it a valid set
     * again), the C tree's walks and the destructor may follow (not checked).
     * Complexity: O(1) amortised over the teardown (right rotations at the root bring the first
     *   record to the top, each rotation at most once per record), no comparison. noexcept. */
    Record *unlink_leftmost_without_rebalance() noexcept
    {
        e_avl_node *top = this->root_;
        if (top == nullptr) {
            return nullptr;
        }
        while (top->left != nullptr) {
            /* A right rotation at the root, balances left as they are. y's thread to top, when y
             * has no right child, becomes its child link to top. */
            e_avl_node *y = top->left;
            top->left = internal::e_avl_has_right_child(y) ? y->right : nullptr;
            y->right = top;
            y->right_thread = internal::E_AVL_CHILD;
            top = y;
        }
        this->root_ = internal::e_avl_has_right_child(top) ? top->right : nullptr;
        internal::e_avl_mark_detached(top);
        count_unlinked();
        return record_of(top);
    }

    /* ---- Whole-set operations ----------------------------------------------------------- */

    /* Moves every record of source whose key is not in this set over, as std::set::merge: the
     * others stay in source. source is a set of the same Record and Hook under any other KeyOf,
     * Compare or options (a source of this very type takes the join-based merge(set &) of the
     * set algebra below, which also takes a set merged with itself).
     * Complexity: for m records in source, one descent of this set for each, O(log n), and one
     *   descent of source for each record moved, O(log m): O(m log(n + m)) in all.
     * Throws: what KeyOf or either Compare throws: each record moves whole or not at all, so
     *   every record is in exactly one of the two sets, and those before the one whose
     *   comparison threw have moved (basic). */
    template <class SourceKeyOf, class SourceCompare, class... SourceOptions>
    void merge(set<Record, Hook, SourceKeyOf, SourceCompare, SourceOptions...> &source)
    {
        for (auto it = source.begin(); it != source.end();) {
            Record &record = *it;
            ++it;
            if constexpr (unique_keys) {
                insert_commit_data data;
                if (insert_check(key_of(record), data).second) {
                    source.erase(record);
                    insert_commit(record, data);
                }
            } else {
                /* Every record moves, after the records equivalent to it; its place is found
                 * before it leaves source, so that a comparison that throws leaves it there. */
                const auto &key = key_of(record);
                internal::e_avl_insert_position position;
                internal::e_avl_insert_check(this->root_, std::addressof(key),
                                             held_key_before_node<key_type>{key}, &position);
                source.erase(record);
                int height_changed;
                internal::e_avl_insert_commit(&this->root_, node_of(record), &height_changed,
                                              position, held_key_before_node<key_type>{key});
                count_linked();
            }
        }
    }
    template <class SourceKeyOf, class SourceCompare, class... SourceOptions>
    void merge(set<Record, Hook, SourceKeyOf, SourceCompare, SourceOptions...> &&source)
    {
        merge(source);
    }

    /* Makes this set a copy of source: hands its own records to disposer(Record &) (as
     * clear_and_dispose), then links cloner(const Record &) of each record of source, in the
     * shape of source's tree. cloner returns the clone as a Record & or a Record *, its hook
     * detached (a copied set_hook is). Cloning a set into itself does nothing.
     * Complexity: O(n) for n records of source, plus clear_and_dispose's O(n); no comparison.
     *   The clones take source's links and balances: the same shape.
     * Throws: what a disposer of this set's records throws, as clear_and_dispose, before any
     *   clone is made; what a cloner throws, after every clone made so far has been handed to
     *   disposer, this set left empty (a disposer that throws then ends the process).
     * Re-entry: a cloner may read either set; one that links a record into this set, which is
     *   empty while the clones are made, stops the process in every mode, since the copied shape
     *   would overwrite it. A cloner that changes source is not checked. */
    template <class Cloner, class Disposer>
    void clone_from(const set &source, Cloner &&cloner, Disposer &&disposer,
                    call_site site = call_site::current())
    {
        using C = std::remove_reference_t<Cloner>;
        using D = std::remove_reference_t<Disposer>;
        static_assert(detail::is_cloner<C, Record>(),
                      "pomel_avl::set::clone_from: cloner must be callable as cloner(const "
                      "Record &) and return the clone as a Record & or a Record *");
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::clone_from: disposer must be callable as "
                      "disposer(Record &)");
        if constexpr (detail::is_cloner<C, Record>() && std::is_invocable_v<D &, Record &>) {
            if (&source == this) {
                return;
            }
            clear_and_dispose(disposer, site);
            /* The clones in order, linked through their right links, then given the shape. */
            e_avl_node *clones = nullptr;
            e_avl_node **tail = &clones;
            std::size_t made = 0;
#if POMEL_AVL_HAS_EXCEPTIONS
            try {
#endif
                for (const e_avl_node *node = internal::e_avl_get_first(source.root_);
                     node != nullptr; node = internal::e_avl_step(node)) {
                    e_avl_node *clone = node_of(detail::clone_of(cloner, *record_of(node)));
                    require_unlinked(clone, site);
                    clone->right = nullptr;
                    *tail = clone;
                    tail = &clone->right;
                    ++made;
                }
#if POMEL_AVL_HAS_EXCEPTIONS
            } catch (...) {
                dispose_list(clones, disposer);
                throw;
            }
#endif
            if (__builtin_expect(this->root_ != nullptr, 0)) {
                detail::misuse("a cloner of clone_from linked a record into the set being filled",
                               site);
            }
            this->root_ = internal::e_avl_copy_shape(source.root_, &clones);
            set_count(made);
        }
    }

    /* Rebuilds the tree perfectly balanced: every balance 0 or +1, the smaller half of each
     * subtree on the left, threads and order as before; a kept count is recounted.
     * Complexity: O(n), no comparison; the recursion is as deep as the new tree is high.
     *   noexcept. */
    void rebalance() noexcept
    {
        std::size_t records;
        this->root_ =
            internal::e_avl_build_from_list(internal::e_avl_flatten(this->root_), &records);
        set_count(records);
    }

    /* Puts replacement in replaced's place: it takes replaced's links, right-link state and
     * balance, the thread that led to replaced leads to it, and replaced is left detached.
     * Requires: replaced is in this set (safe-link: checked, its hook linked and the record
     *   found; else a record not found leaves the set unchanged); replacement is in no tree and
     *   has a key equivalent to replaced's (safe-link: both checked, stopping the process; else
     *   not checked, and another key breaks the order).
     * Complexity: one descent by replaced's key to find the link that holds it, O(log n), and
     *   O(log n) steps for the thread; no rotation.
     * Throws: what KeyOf or Compare throws; nothing is then written (strong). */
    void replace_node(Record &replaced, Record &replacement, call_site site = call_site::current())
    {
        e_avl_node *old_node = node_of(replaced);
        e_avl_node *node = node_of(replacement);
        require_linked(old_node, site);
        if constexpr (safe_link) {
            if (__builtin_expect(!detail::is_detached(node), 0)) {
                detail::misuse("replace_node with a record whose hook is already linked", site);
            }
            const auto &key = key_of(replaced);
            const auto &new_key = key_of(replacement);
            if (__builtin_expect(order::less_than(key, new_key) || order::less_than(new_key, key),
                                 0)) {
                detail::misuse("replace_node with a record whose key differs from the old one's",
                               site);
            }
        }
        if (node == old_node) {
            return;
        }
        e_avl_node **slot = slot_of(old_node);
        if (slot == nullptr) {
            if constexpr (safe_link) {
                detail::misuse("replace_node of a record that is not in this set", site);
            }
            return;
        }
        node->left = old_node->left;
        node->right = old_node->right;
        node->right_thread = old_node->right_thread;
        node->balance = old_node->balance;
        if (old_node->left != nullptr) {
            internal::e_avl_rightmost(old_node->left)->right = node;
        }
        *slot = node;
        internal::e_avl_mark_detached(old_node);
        count_change();
    }

    /* ---- Set algebra: split, join, union, intersection, difference, sorted builds ------- *
     * Records move between sets of this one type by whole subtrees, through the engine's join
     * and split (pomel_avl/internal/join.hpp, algebra.hpp): nothing is copied or allocated, a
     * record moved keeps its hook linked, and one refused or handed to a disposer is left
     * detached. Only the steps that say so compare.
     *
     * Heights: a node keeps only its balance factor, and the set keeps no height either. Each
     * call derives the height of each tree it joins or splits from the balance factors, on a
     * descent that it makes anyway: the split's own, or the one to the first or last record
     * that a join needs; every bound below is at least that, and insertion and erasure pay
     * nothing for it. A set adopted from a
     * tree of the C calls (set(e_avl_node *)) thus needs nothing more than its root.
     *
     * Sizes: with constant_time_size each member keeps the count exact, as it says; a member
     * that stops on a throw recounts by threads, O(n), where it says so. Safe-link: each counts
     * a change of every set whose tree it writes, so that insert_check data of either goes
     * stale. n is this set's size, m the other set's, k the number of records a member takes. */

    /* Cuts the set at key: the records from lower_bound(key) on (split_lower) or from
     * upper_bound(key) on (split_upper) leave for the set returned; the others stay. In a set the
     * record equal to key goes with the set returned (split_lower) or stays (split_upper); in a
     * multiset so do all the records equivalent to key.
     * Returns: the set of the records cut off, in their order, possibly empty.
     * Complexity: one descent, O(log n), one comparison per level, and joins along it of O(log n)
     *   steps in all; constant_time_size: plus O(min(k, n - k)) steps, no comparison, to count
     *   the smaller part (both are walked in step).
     * Throws: what KeyOf, Compare or the conversion of key throws, before anything is written;
     *   the set is then unchanged (strong). */
    template <class K = key_type> set split_lower(const K &key)
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        return split_off(std::addressof(k), below_key<L>{});
    }
    template <class K = key_type> set split_upper(const K &key)
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        return split_off(std::addressof(k), above_key<L>{});
    }

    /* Cuts the records of [first, last) out into the set returned, in their order.
     * Requires: a range of this set, first not after last. Checked in every mode at no cost: an
     *   end that the splits do not find in the set (first after last, or a position of another
     *   set) stops the process.
     * Effects: a split at last, one at first, and a join of the outer parts; positions, not
     *   keys, so that a multiset tells apart the records equivalent to an end.
     * Complexity: O(log n): two descents with one comparison per level (a multiset, at a record
     *   equivalent to an end, adds what erase(record) adds), and the joins; constant_time_size:
     *   plus O(min(k, n - k)) steps to count, as split_lower.
     * Throws: what KeyOf or Compare throws; the set then holds all its records, in order, maybe
     *   in another shape (strong as to the records). */
    set extract(const_iterator first, const_iterator last, call_site site = call_site::current())
    {
        if (first == last) {
            return set();
        }
        const size_type total = counted_size();
        internal::e_avl_tree before = tree();
        internal::e_avl_tree after{nullptr, 0, nullptr, nullptr};
        if (last.node_ != nullptr) {
            const internal::e_avl_split_result at_last = split_at(before, last.node_, site);
            before = at_last.before;
            after = internal::e_avl_join(internal::e_avl_tree{nullptr, 0, nullptr, nullptr},
                                         at_last.equal, at_last.after);
        }
        /* Should the second split throw, the parts of the first are joined back. */
        struct rejoin {
            set *s;
            internal::e_avl_tree *before;
            internal::e_avl_tree *after;
            ~rejoin()
            {
                if (s != nullptr) {
                    s->root_ = internal::e_avl_join2(*before, *after).root;
                    s->count_change();
                }
            }
        } undo{this, &before, &after};
        const internal::e_avl_split_result at_first = split_at(before, first.node_, site);
        undo.s = nullptr;
        set cut;
        cut.root_ = internal::e_avl_join(internal::e_avl_tree{nullptr, 0, nullptr, nullptr},
                                         at_first.equal, at_first.after)
                        .root;
        this->root_ = internal::e_avl_join2(at_first.before, after).root;
        share_count(cut, total);
        return cut;
    }

    /* Appends every record of other after this set's, emptying other: one join.
     * Requires: every key of other orders after every key of this set (a multiset: none orders
     *   before one of this set's). Safe-link: checked with one comparison, stopping the process
     *   (so does splicing a set into itself); else not checked, and overlapping keys break the
     *   order (a set spliced into itself is left as it is).
     * Complexity: O(log n + log m): this set's last record by one descent, other's first
     *   taken out by another (deletion's repairs), each deriving its tree's height, and the
     *   join; no comparison but the check (safe-link: one more descent to other's first).
     *   constant_time_size: the counts add.
     * Throws: nothing but what KeyOf or Compare throws in safe-link mode, before any write. */
    void splice(set &other, call_site site = call_site::current())
    {
        if (&other == this) {
            if constexpr (safe_link) {
                if (this->root_ != nullptr) {
                    detail::misuse("splice of a set into itself, whose keys overlap", site);
                }
            }
            return;
        }
        /* What join2 needs of each tree, one descent each: this tree's height and last record;
         * other's first record, which taking it out derives other's height on the way. Other's
         * last record keeps its NULL thread. */
        const internal::e_avl_piece left = internal::e_avl_left_piece_of(this->root_);
        const internal::e_avl_piece right{other.root_, 0, nullptr};
        if constexpr (safe_link) {
            if (__builtin_expect(left.last != nullptr && right.root != nullptr &&
                                     sequence_order{}(left.last, internal::e_avl_leftmost(
                                                                     right.root)) != E_AVL_LESS,
                                 0)) {
                detail::misuse("splice of a set whose keys do not all follow this set's", site);
            }
        }
        this->root_ = internal::e_avl_join2_pieces(left, right).root;
        if constexpr (constant_time_size) {
            this->count_ += other.count_;
        }
        count_change();
        other.root_ = nullptr;
        other.set_count(0);
    }
    void splice(set &&other, call_site site = call_site::current()) { splice(other, site); }

    /* merge for a source of this very type: std::set::merge's meaning by the join-based union.
     * The records of source whose key this set lacks move over; those whose key it holds stay in
     * source, this set keeping its own. A multiset takes every record, each after the records of
     * this set equivalent to it, those of source equivalent to each other in their order there
     * (std::multiset::merge). Merging a set with itself does nothing.
     * Complexity: O(m log(m'/m + 1)) comparisons and steps, m and m' the smaller and the larger
     *   size (O(m + log n) for a source of m records that all order after this set's, say, and
     *   O(n) at most when both are of size n); constant_time_size: the counts follow from how
     *   many stayed.
     * Stack: merge, intersect_with and subtract allocate nothing; they recurse as deep as the
     *   taller tree is high and use fixed arrays at the bottom of the recursion, about 40
     *   kilobytes for a union and 24 for an intersection or a difference.
     * Throws: what KeyOf or Compare throws. Both sets are then valid, every record in exactly one
     *   of them: this set with all its own records and some of source's, source with the rest;
     *   with constant_time_size both are recounted, O(n + m) (basic). */
    void merge(set &source) { merge_by(detail::sequential_algebra{}, source); }
    void merge(set &&source) { merge(source); }

    /* merge, intersect_with and subtract, assign_sorted and insert_batch through an execution
     * policy: pomel_avl::par (parallel.hpp) runs them as fork-join recursions on oneTBB, and
     * leaves exactly the trees the members without a policy leave, node for node. What each
     * differs in is in parallel.hpp; compare and a disposer are called from several threads. */
    template <class Policy, class = detail::if_algebra_policy<Policy>>
    void merge(const Policy &policy, set &source)
    {
        merge_by(policy, source);
    }
    template <class Policy, class = detail::if_algebra_policy<Policy>>
    void merge(const Policy &policy, set &&source)
    {
        merge_by(policy, source);
    }

    /* Keeps in this set only its records whose key other holds, handing the others to
     * disposer(Record &), as std::set_intersection (whose result is the first range's records).
     * other keeps all its records, relinked. A set intersected with itself is left as it is.
     * A multiset pairs equivalent records as std::set_intersection does: of the c records of
     *   this multiset equivalent to a key that other holds d times, it keeps the first min(c, d)
     *   in order and hands over the others; other is not relinked. The forms with a policy are
     *   only for a set (a multiset refuses them at compile time).
     * Requires: the disposer uses neither set: while it runs both read as empty, and one that
     *   links a record into either stops the process in every mode as soon as it returns or
     *   throws; safe-link: any other change to either stops it too.
     * Complexity: O(m log(m'/m + 1)) as merge, plus O(1) per record handed over; the disposers
     *   run in no fixed order. constant_time_size: the count drops by one as each record is
     *   handed over, exact even after a throw. A multiset: O(n + m) for its n records and the m of
     *   other; when this multiset is smaller than other by a factor of other's height or more,
     *   O(n log m) instead; the disposers run in order.
     * Throws: what KeyOf, Compare or a disposer throws. Both sets are then valid: other with all
     *   its records, this set with every record of its own not yet handed over; the record whose
     *   disposer threw counts as handed over (basic). */
    template <class Disposer>
    void intersect_with(set &other, Disposer &&disposer, call_site site = call_site::current())
    {
        filter_by<true>(detail::sequential_algebra{}, other, disposer, site);
    }
    template <class Policy, class Disposer, class = detail::if_algebra_policy<Policy>>
    void intersect_with(const Policy &policy, set &other, Disposer &&disposer,
                        call_site site = call_site::current())
    {
        filter_by<true>(policy, other, disposer, site);
    }

    /* Takes out of this set its records whose key other holds, handing them to
     * disposer(Record &), as std::set_difference; other keeps all its records, relinked. A set
     * subtracted from itself is emptied as clear_and_dispose(disposer) empties it.
     * A multiset pairs equivalent records as std::set_difference does: of the c records of this
     *   multiset equivalent to a key that other holds d times, it hands over the first min(c, d)
     *   in order and keeps the last max(c - d, 0); other is not relinked. The forms with a
     *   policy are only for a set.
     * Requires, Throws: as intersect_with.
     * Complexity: as intersect_with; a multiset: when other is smaller by a factor of this
     *   multiset's height or more, two descents per record of other, O(m log n), and this
     *   multiset is not relinked as a whole; otherwise as intersect_with. */
    template <class Disposer>
    void subtract(set &other, Disposer &&disposer, call_site site = call_site::current())
    {
        filter_by<false>(detail::sequential_algebra{}, other, disposer, site);
    }
    template <class Policy, class Disposer, class = detail::if_algebra_policy<Policy>>
    void subtract(const Policy &policy, set &other, Disposer &&disposer,
                  call_site site = call_site::current())
    {
        filter_by<false>(policy, other, disposer, site);
    }

    /* Makes the set the records of [first, last) (each *first a Record &), in that order, with
     * no comparison; the set's own records are unlinked first, as clear() unlinks them.
     * Requires: the range in ascending key order (a multiset: non-decreasing), each record in
     *   no tree and once in the range. Safe-link: all checked, the order with k - 1 comparisons,
     *   before the set changes, stopping the process; else not checked, and a range out of order
     *   breaks the order.
     * Effects: builds a balanced tree of the records (every balance 0 or +1, the smaller half of
     *   each subtree on the left), in order: from a forward range, in one pass that writes each
     *   hook once, the range's length taken first (std::distance); from an input range, or in
     *   safe-link mode, the records are first linked into a list through their own hooks, which
     *   the build then reads.
     * Complexity: O(k), no comparison (safe-link: k - 1, and O(n) to detach the old records);
     *   the recursion is as deep as the tree it builds is high. constant_time_size: counted
     *   before the build.
     * Throws: what the iterators throw, or in safe-link mode what KeyOf or Compare throws in the
     *   check; the set is then unchanged and the records of the range detached (strong). */
    template <class InputIt>
    void assign_sorted(InputIt first, InputIt last, call_site site = call_site::current())
    {
        if constexpr (!safe_link &&
                      std::is_base_of_v<
                          std::forward_iterator_tag,
                          typename std::iterator_traits<InputIt>::iterator_category>) {
            /* Nothing to check: the tree is built straight from the range, each record's hook
             * written once. */
            const auto count = static_cast<size_type>(std::distance(first, last));
            struct detach_taken {
                InputIt first;
                std::size_t taken;
                ~detach_taken()
                {
                    for (; taken != 0; --taken, ++first) {
                        internal::e_avl_mark_detached(node_of(*first));
                    }
                }
            } undo{first, 0};
            e_avl_node *root =
                internal::e_avl_tree_from_range(first, last, count, record_node{}, &undo.taken)
                    .root;
            undo.taken = 0;
            replace_with_built(root, count);
        } else {
            record_list list;
            take_sorted_over(list, first, last, site);
            this->root_ = internal::e_avl_tree_from_list(list.release(), list.count).root;
            set_count(list.count);
        }
    }

    /* assign_sorted through an execution policy (pomel_avl::par builds the two halves of each
     * subtree above its grain as two tasks): the same tree, node for node. The range is of
     * random-access iterators; the checks of safe-link mode run first, on the calling thread.
     * Throws: as assign_sorted; should the policy throw (TBB's std::bad_alloc) every record of
     *   the range is detached and the set unchanged (safe-link: empty). */
    template <class Policy, class RandomIt, class = detail::if_algebra_policy<Policy>>
    void assign_sorted(const Policy &policy, RandomIt first, RandomIt last,
                       call_site site = call_site::current())
    {
        static_assert(std::is_base_of_v<std::random_access_iterator_tag,
                                        typename std::iterator_traits<RandomIt>::iterator_category>,
                      "pomel_avl::set::assign_sorted with a policy: the range must be of "
                      "random-access iterators");
        using difference = typename std::iterator_traits<RandomIt>::difference_type;
        constexpr bool steps_cannot_throw = std::conjunction_v<
            std::bool_constant<noexcept(record_node{}(*std::declval<RandomIt &>()))>,
            std::bool_constant<noexcept(std::declval<RandomIt &>() + difference{})>>;
        if constexpr (!safe_link && steps_cannot_throw) {
            /* Nothing to check and no throw from the range: the tree is built straight from it,
             * each record's hook written once, before the set lets its own records go. */
            const auto count = static_cast<size_type>(last - first);
            range_detacher<RandomIt> undo{first, last, true};
            e_avl_node *root = policy.build(first, last, record_node{}).root;
            undo.armed = false;
            replace_with_built(root, count);
        } else {
            record_list list;
            take_sorted_over(list, first, last, site);
            list.release();
            range_detacher<RandomIt> undo{first, last, true};
            this->root_ = policy.build(first, last, record_node{}).root;
            undo.armed = false;
            set_count(list.count);
        }
    }

    /* A set of the records of [first, last), as assign_sorted: sorted_unique for a set (keys
     * ascending), sorted_equivalent for a multiset (non-decreasing), as C++23's flat containers
     * take them. Complexity and Throws: as assign_sorted. */
    template <class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
    set(sorted_unique_t, InputIt first, InputIt last, call_site site = call_site::current())
    {
        static_assert(unique_keys, "pomel_avl::multiset: a sorted range with equal keys is "
                                   "tagged sorted_equivalent, not sorted_unique");
        assign_sorted(first, last, site);
    }
    template <class InputIt, class = typename std::iterator_traits<InputIt>::iterator_category>
    set(sorted_equivalent_t, InputIt first, InputIt last, call_site site = call_site::current())
    {
        static_assert(!unique_keys, "pomel_avl::set: a sorted range of unique keys is tagged "
                                    "sorted_unique, not sorted_equivalent");
        assign_sorted(first, last, site);
    }

    /* Links the records of [first, last) (each *first a Record &) after the set's last record,
     * in that order, with no comparison.
     * Requires: the range in ascending key order (a multiset: non-decreasing), its first record
     *   ordering after the set's last (a multiset: not before it), each record in no tree and
     *   once in the range. Safe-link: all checked with k comparisons before the set changes,
     *   stopping the process; else not checked.
     * Effects: the first record joins the set and a balanced tree of the rest, built as
     *   assign_sorted builds it.
     * Complexity: O(k + log n), no comparison but the check. constant_time_size: counted as
     *   the list is made.
     * Throws: as assign_sorted (strong). */
    template <class InputIt>
    void append_sorted(InputIt first, InputIt last, call_site site = call_site::current())
    {
        record_list list;
        list.take(first, last, site);
        const internal::e_avl_tree left = tree();
        if constexpr (safe_link) {
            if (__builtin_expect(!internal::e_avl_list_in_order(list.head, sequence_order{}) ||
                                     (left.last != nullptr && list.head != nullptr &&
                                      sequence_order{}(left.last, list.head) != E_AVL_LESS),
                                 0)) {
                detail::misuse("append_sorted of a range out of order or not after the last "
                               "record",
                               site);
            }
        }
        this->root_ = internal::e_avl_append_list(left, list.release(), list.count).root;
        if constexpr (constant_time_size) {
            this->count_ += list.count;
        }
        count_change();
    }

    /* Links the records of [first, last) (each *first a Record &, in any order) as
     * insert(first, last) would, but by one union: they are sorted, built into a tree and merged
     * in as merge(set &) merges.
     * Effects: a set refuses a record whose key is in the set or earlier in the range (std's
     *   insert keeps the first); a multiset links every record, after the records equivalent to
     *   it already there, those of the range equivalent to each other in range order. A refused
     *   record is left detached. The sort is a stable merge sort of the list that the records
     *   make through their own hooks, a fixed array of 64 sublist heads on the stack: nothing is
     *   allocated.
     * Returns: how many records were linked.
     * Requires: ForwardIt a forward iterator (after a throw in the sort the range is walked once
     *   more); each record in no tree and once in the range (safe-link: checked).
     * Complexity: O(k log k) comparisons to sort (a set: k - 1 more to drop equal keys), O(k) to
     *   build and O(k log(n/k + 1)) for the union, for k <= n. constant_time_size: exact, from
     *   how many the union refused.
     * Throws: what KeyOf, Compare or the iterators throw. Before the union (while sorting):
     *   nothing is linked and every record of the range is detached (strong). In the union: the
     *   set is valid with all its records and some of the range's, the others detached; a kept
     *   count is recounted, O(n) (basic). */
    template <class ForwardIt>
    size_type insert_batch(ForwardIt first, ForwardIt last, call_site site = call_site::current())
    {
        static_assert(
            std::is_base_of_v<std::forward_iterator_tag,
                              typename std::iterator_traits<ForwardIt>::iterator_category>,
            "pomel_avl::set::insert_batch: the range must be of forward iterators");
        record_list list;
        list.take(first, last, site);
        range_detacher<ForwardIt> undo{first, last, true};
        e_avl_node *sorted = sort_list(list.release());
        size_type dropped = 0;
        if constexpr (unique_keys) {
            dropped = drop_equal_neighbours(sorted);
        }
        undo.armed = false;
        internal::e_avl_tree batch = internal::e_avl_tree_from_list(sorted, list.count - dropped);
        algebra_step step{this, nullptr, tree(), batch};
        const size_type refused = internal::e_avl_union(&step.a, &step.b, algebra_order{});
        const size_type linked = list.count - dropped - refused;
        step.finish();
        if constexpr (constant_time_size) {
            this->count_ += linked;
        }
        return linked;
    }

    /* insert_batch of a set through an execution policy: pomel_avl::par sorts the range, builds
     * the batch and runs the union as fork-join recursions (parallel.hpp).
     * Effects: as insert_batch, but for which record of a key that occurs more than once in the
     *   range is linked: the one of the lowest address (its hook's), not the first in the range.
     *   The range itself is permuted: its records of distinct keys first, in key order, then the
     *   others. Every record not linked is left detached.
     * Requires: a range of random-access iterators; each record in no tree and once in the range
     *   (safe-link: checked on the calling thread before anything else; else not checked).
     *   Compare and KeyOf callable from several threads at once. Only for a set: a multiset
     *   refuses it at compile time.
     * Returns, Complexity: as insert_batch (the work; the sort is a parallel one, O(k log k) on
     *   average).
     * Throws: what KeyOf or Compare throws, in whichever task. While sorting: the set and every
     *   record of the range untouched but the order of the range. In the union: the set is valid
     *   with all its records and some of the range's, the others detached; a kept count is
     *   recounted, O(n) (basic). */
    template <class Policy, class RandomIt, class = detail::if_algebra_policy<Policy>>
    size_type insert_batch(const Policy &policy, RandomIt first, RandomIt last,
                           call_site site = call_site::current())
    {
        static_assert(unique_keys, "pomel_avl::multiset: insert_batch with a policy keeps one "
                                   "record of each key; a multiset takes insert_batch(first, "
                                   "last)");
        static_assert(std::is_base_of_v<std::random_access_iterator_tag,
                                        typename std::iterator_traits<RandomIt>::iterator_category>,
                      "pomel_avl::set::insert_batch with a policy: the range must be of "
                      "random-access iterators");
        if constexpr (safe_link) {
            /* Taken as a list, a record met twice shows linked; the list's end detaches them. */
            record_list list;
            list.take(first, last, site);
        }
        algebra_step step{this, nullptr, tree(),
                          internal::e_avl_tree{nullptr, 0, nullptr, nullptr}};
        const size_type linked =
            policy.insert_batch(&step.a, first, last, record_node{}, algebra_order{});
        step.finish();
        if constexpr (constant_time_size) {
            this->count_ += linked;
        }
        return linked;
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

    /* ---- Observers and ranges ----------------------------------------------------------- */

    /* The records from lower to upper: [lower_bound(lower), upper_bound(upper)) when both ends
     * are closed; an open left end starts at upper_bound(lower), an open right end stops at
     * lower_bound(upper) (Boost.Intrusive's bounded_range).
     * Returns: the range; an empty one at its start when upper orders before lower, or when the
     *   two are equivalent and an end is open.
     * Complexity: two descents, O(log n), and one comparison of the records found. Writes
     *   nothing.
     * Throws: what KeyOf, Compare or the conversion of the keys throws. */
    template <class K = key_type>
    std::pair<iterator, iterator> bounded_range(const K &lower, const K &upper, bool left_closed,
                                                bool right_closed)
    {
        const auto ends =
            bounded_nodes(lookup_key<K>(lower), lookup_key<K>(upper), left_closed, right_closed);
        return {make_iterator(ends.first), make_iterator(ends.second)};
    }
    template <class K = key_type>
    std::pair<const_iterator, const_iterator>
    bounded_range(const K &lower, const K &upper, bool left_closed, bool right_closed) const
    {
        const auto ends =
            bounded_nodes(lookup_key<K>(lower), lookup_key<K>(upper), left_closed, right_closed);
        return {make_iterator(ends.first), make_iterator(ends.second)};
    }

    /* Orders two records by their keys: value_comp()(a, b) is Compare{}(KeyOf{}(a), KeyOf{}(b)).
     * O(1), noexcept to make; calling it throws what KeyOf or Compare throws. */
    using value_compare = detail::record_order<traits>;
    static value_compare value_comp() noexcept { return value_compare{}; }

    /* The most records a set could hold: as many as fit in the address space. O(1), noexcept. */
    size_type max_size() const noexcept
    {
        return static_cast<size_type>(PTRDIFF_MAX) / sizeof(Record);
    }

    /* The set that an iterator belongs to, read from the root slot it carries, for end() and
     * every other iterator alike. An iterator taken before the set was moved or swapped names
     * the set it was taken from (not checked). O(1), noexcept. */
    static set &container_from_end_iterator(iterator end_iterator) noexcept
    {
        return container_of(end_iterator.root_slot_);
    }
    static const set &container_from_end_iterator(const_iterator end_iterator) noexcept
    {
        return container_of(end_iterator.root_slot_);
    }
    static set &container_from_iterator(iterator it) noexcept
    {
        return container_of(it.root_slot_);
    }
    static const set &container_from_iterator(const_iterator it) noexcept
    {
        return container_of(it.root_slot_);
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
     * Requires: visit may insert or erase other records of this set (the walk goes on by the
     *   thread of the record it was handed, so it visits a record inserted that orders after
     *   that one, and not one erased before the walk reaches it); it must not erase the record
     *   it was handed (use walk_holding), nor clear the set, which erases it too: safe-link:
     *   checked, the walk stops the process; with the mode off (not checked) the walk ends after
     *   an erased record, and follows the stale links of a cleared set's.
     * Complexity: O(n). Throws: what visit throws, at once; the walk writes nothing itself. */
    template <class Visit> bool walk(Visit &&visit, call_site site = call_site::current())
    {
        return walk_impl<Record>(visit, site);
    }
    template <class Visit> bool walk(Visit &&visit, call_site site = call_site::current()) const
    {
        return walk_impl<const Record>(visit, site);
    }

    /* The deletion-tolerant walk (as e_avl_walk_extended in hold mode): hold(Record &) before each
     * visit, release(Record &) once the next record is held, so at most two records are held
     * at a time and none when it returns. visit may erase the record it was handed (through
     * this set); the walk then goes on at the record that follows it. Results as walk().
     * Requires: each callback may insert and erase records of this set, as walk's visit may,
     *   except that hold and release must not erase the record the walk holds next (the one hold
     *   is handed, and the one held while release runs): safe-link: checked before that record's
     *   visit, which would be handed a record no longer in the set; with the mode off it is
     *   handed it (not checked) and the walk goes on after its key. A clear erases every record.
     * In a multiset the walk holds the record after the one it visits before the visit (hold,
     *   visit, release; still at most two held) and goes on there; a record inserted between them
     *   by the visit is not visited, and should the visit erase both, the walk goes on after the
     *   records equivalent to the second.
     * Complexity: O(n), plus one descent, O(log n), after each record that its visit erased
     *   (in a multiset, only after a visit that erased its record and the next); safe-link: one test
     *   per record.
     * Throws: what visit, hold, release, KeyOf or Compare throws, at once. Every record held is
     *   released first, each once, so no hold is left unmatched: a hold that throws holds
     *   nothing, and the walk releases the record it stands on. (A release that throws while the
     *   walk is already unwinding from another exception ends the process, as in a destructor.) */
    template <class Visit, class Hold, class Release>
    bool walk_holding(Visit &&visit, Hold &&hold, Release &&release,
                      call_site site = call_site::current())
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
                       [&visit, &site](e_avl_node *node) {
                           if (__builtin_expect(erased_meanwhile(node), 0)) {
                               detail::misuse("a hold or release of walk_holding erased the "
                                              "record the walk holds next",
                                              site);
                           }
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

    /* The root node, for the C functions that take a tree by its root. A change made through
     * the links below it (a C call on a subtree) must come after a call of root_slot(), which
     * drops what the set keeps of its right spine; one made without that is not checked, and a
     * later append may then link through a stale spine. O(1), noexcept. */
    e_avl_node *root() const noexcept { return this->root_; }
    /* The root slot, for those that take its address. Changes made through it are not counted
     * by constant_time_size. The set stops keeping the bottom of its right spine for appends at
     * the first call, for the rest of its life (swap and move included: the slot is this
     * object's), so that changes through the slot at any later time leave nothing stale: from
     * then on push_back and insert(end(), record) walk the spine, O(log n), as after any other
     * change. O(1), noexcept. */
    e_avl_node **root_slot() noexcept
    {
        forget_spine();
        this->spine_.keeper_flag = 1;
        return &this->root_;
    }

    /* ---- Comparisons of sets ------------------------------------------------------------ *
     * As std::set's, on the records themselves: == is std::equal with Record's ==, and the
     * order is std::lexicographical_compare with Record's < (C++17), or
     * lexicographical_compare_three_way with Record's <=>, or its < where it has none (C++20).
     * A set's own order plays no part (two sets of one type hold their records in the same
     * order). Each is O(n) and needs the operators of Record only where it is used.
     * Throws: what the records' operators throw. */
    friend bool operator==(const set &a, const set &b)
    {
        if constexpr (constant_time_size) {
            if (a.size() != b.size()) {
                return false;
            }
        }
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
#if POMEL_AVL_THREE_WAY
    friend auto operator<=>(const set &a, const set &b)
    {
        return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                      detail::synth_three_way{});
    }
#else
    friend bool operator!=(const set &a, const set &b) { return !(a == b); }
    friend bool operator<(const set &a, const set &b)
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator>(const set &a, const set &b) { return b < a; }
    friend bool operator<=(const set &a, const set &b) { return !(b < a); }
    friend bool operator>=(const set &a, const set &b) { return !(a < b); }
#endif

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
     * set when the set is emptied or rebuilt; without the option these do nothing. Each is also
     * a change of the tree, which a safe-link set counts and which drops the kept bottom of the
     * right spine: every member that changes the tree calls one of them, but for the appends,
     * which keep that window exact and call count_appended. */
    void count_linked() noexcept
    {
        count_appended();
        forget_spine();
    }
    void count_appended() noexcept
    {
        if constexpr (constant_time_size) {
            ++this->count_;
        }
        if constexpr (safe_link) {
            ++this->changes_;
        }
    }
    void count_unlinked() noexcept
    {
        if constexpr (constant_time_size) {
            --this->count_;
        }
        count_change();
    }
    void set_count(std::size_t records) noexcept
    {
        if constexpr (constant_time_size) {
            this->count_ = records;
        } else {
            static_cast<void>(records);
        }
        count_change();
    }
    void count_change() noexcept
    {
        if constexpr (safe_link) {
            ++this->changes_;
        }
        forget_spine();
    }
    void forget_spine() noexcept { this->spine_.count = 0; }
    /* After an insertion: when node became the last record (its thread is NULL) and the root
     * slot was never handed out, the bottom of the right spine is kept for the next insertion,
     * which may follow it. */
    void keep_spine_below(const e_avl_node *node) noexcept
    {
        if (__builtin_expect(node->right == nullptr, 0) && this->spine_.keeper_flag == 0) {
            internal::e_avl_fill_spine_window(&this->root_, &this->spine_);
        }
    }
    /* Whether a record of key links after the last record kept in the window: a set's orders
     * after it, a multiset's not before it (after the records equivalent to it). */
    template <class K> bool follows_last(const K &key) const
    {
        const auto &last = traits::node_key(this->spine_.last());
        if constexpr (unique_keys) {
            return order::less_than(last, key);
        } else {
            return !order::less_than(key, last);
        }
    }
    std::size_t changes_so_far() const noexcept
    {
        if constexpr (safe_link) {
            return this->changes_;
        } else {
            return 0;
        }
    }

    static void require_unlinked(const e_avl_node *node, const call_site &site) noexcept
    {
        if constexpr (safe_link) {
            if (__builtin_expect(!detail::is_detached(node), 0)) {
                detail::misuse("inserting a record whose hook is already linked", site);
            }
        } else {
            static_cast<void>(node);
            static_cast<void>(site);
        }
    }
    static void require_linked(const e_avl_node *node, const call_site &site) noexcept
    {
        if constexpr (safe_link) {
            if (__builtin_expect(node == nullptr, 0)) {
                detail::misuse("erasing end(), which names no record", site);
            }
            if (__builtin_expect(detail::is_detached(node), 0)) {
                detail::misuse("erasing a record whose hook is not linked", site);
            }
        } else {
            static_cast<void>(node);
            static_cast<void>(site);
        }
    }
    /* Whether a walk's record was erased by a callback that must not erase it: safe-link only,
     * constant false otherwise. */
    static bool erased_meanwhile(const e_avl_node *node) noexcept
    {
        if constexpr (safe_link) {
            return detail::is_detached(node);
        } else {
            static_cast<void>(node);
            return false;
        }
    }
    /* After each disposer of clear_and_dispose: the set is still empty (in every mode, since
     * the records not yet handed over could not be relinked beside one inserted meanwhile)
     * and, in safe-link mode, unchanged. */
    void require_unchanged_by_disposer(std::size_t changes, const call_site &site) const noexcept
    {
        if (__builtin_expect(this->root_ != nullptr || changes_so_far() != changes, 0)) {
            detail::misuse("a disposer of clear_and_dispose changed the set being cleared", site);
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

    template <class R, class Visit> bool walk_impl(Visit &visit, const call_site &site) const
    {
        using V = std::remove_reference_t<Visit>;
        static_assert(detail::is_visit<V, R>(),
                      "pomel_avl::set::walk: visit must be callable as visit(Record &) and "
                      "return nothing or a bool (false stops the walk)");
        if constexpr (detail::is_visit<V, R>()) {
            return internal::e_avl_walk(this->root_, [&visit, &site](e_avl_node *node) {
                       R &record = *record_of(node);
                       const bool go_on = detail::keep_going(visit, record);
                       if (__builtin_expect(erased_meanwhile(node), 0)) {
                           detail::misuse("a walk's visit erased the record it was handed "
                                          "(walk_holding allows that)",
                                          site);
                       }
                       return go_on ? 1 : 0;
                   }) != 0;
        } else {
            return false;
        }
    }

    /* ---- Helpers of the hinted, positional and whole-set members ------------------------ */

    e_avl_node *position_before(e_avl_node *next, internal::e_avl_insert_position *position) const
    {
        return internal::e_avl_position_before(this->root_, next, position);
    }

    /* Whether an iterator may stand for a place of this set: it carries this set's root slot,
     * and its record, if any, was not erased. O(1). */
    bool in_this_set(const_iterator it) const noexcept
    {
        return it.root_slot_ == &this->root_ &&
               (it.node_ == nullptr || !detail::is_detached(it.node_));
    }

    /* Whether a record with key may go just before next (NULL: at the end) and just after
     * before (NULL: at the start): in a set it orders strictly between them, in a multiset
     * neither orders after it nor it after next. Two comparisons at most. */
    template <class K>
    static bool fits_between(const e_avl_node *before, const e_avl_node *next, const K &key)
    {
        if constexpr (unique_keys) {
            return (next == nullptr || order::less_than(key, traits::node_key(next))) &&
                   (before == nullptr || order::less_than(traits::node_key(before), key));
        } else {
            return (next == nullptr || !order::less_than(traits::node_key(next), key)) &&
                   (before == nullptr || !order::less_than(key, traits::node_key(before)));
        }
    }
    /* The same for a way found from the links; one deeper than a path holds fits nowhere. */
    template <class K>
    static bool hint_fits(e_avl_node *next, e_avl_node *before,
                          const internal::e_avl_insert_position &position, const K &key)
    {
        return position.depth >= 0 && fits_between(before, next, key);
    }

    /* Whether node, linked between before and next, would break the order there (safe-link
     * mode; no check otherwise). */
    static bool misplaced(const e_avl_node *next, const e_avl_node *before, const e_avl_node *node)
    {
        if constexpr (safe_link) {
            return !fits_between(before, next, traits::node_key(node));
        } else {
            static_cast<void>(next);
            static_cast<void>(before);
            static_cast<void>(node);
            return false;
        }
    }

    /* Links node at an end of the tree, as the last record (Turn E_AVL_GREATER) or the first
     * (E_AVL_LESS), with no comparison: the last through the kept bottom of the right spine, the
     * first in one walk down the left spine. check(x) is called with the end node x (the last or
     * the first) before anything is written; when it answers false nothing is written and the
     * answer is false. An empty tree takes node without a check. */
    template <int Turn, class Check> bool link_at_end(e_avl_node *node, Check check)
    {
        if constexpr (Turn == E_AVL_GREATER) {
            if (__builtin_expect(this->spine_.count == 0, 0)) {
                return link_last_filling(node, check);
            }
            if (!check(this->spine_.last())) {
                return false;
            }
            link_through_window(node);
            return true;
        } else {
            auto turn = [&check](const void *, const void *tree_node) {
                const e_avl_node *x = static_cast<const e_avl_node *>(tree_node);
                return x->left != nullptr || check(x) ? Turn : E_AVL_EQUAL;
            };
            int height_changed;
            if (internal::e_avl_insert(&this->root_, node, &height_changed, turn) == nullptr) {
                return false;
            }
            count_linked();
            return true;
        }
    }
    /* Links node after the last record through the window the set keeps (not checked: one is
     * kept and node orders after the last), keeping the window. */
    void link_through_window(e_avl_node *node) noexcept
    {
        int height_changed;
        internal::e_avl_link_last(&this->root_, &this->spine_, node, &height_changed);
        count_appended();
    }
    /* link_at_end of a last node with no window kept: one filled from the root, the set's own,
     * or one for this link alone once the root slot was handed out. */
    template <class Check> bool link_last_filling(e_avl_node *node, Check &check)
    {
        internal::e_avl_spine_window<detail::spine_window_slots> once;
        internal::e_avl_spine_window<detail::spine_window_slots> *window =
            this->spine_.keeper_flag != 0 ? &once : &this->spine_;
        if (this->root_ != nullptr) {
            internal::e_avl_fill_spine_window(&this->root_, window);
            if (!check(window->last())) {
                return false;
            }
        }
        int height_changed;
        internal::e_avl_link_last(&this->root_, window, node, &height_changed);
        count_appended();
        return true;
    }

    /* Links node just before next (NULL: at the end) when key orders between next's
     * predecessor and next, with two comparisons at most; false, nothing written, otherwise.
     * At the end it links as push_back; at the start the left spine is walked once; elsewhere
     * the way is read from the threads. */
    template <class K> bool link_hinted(e_avl_node *next, e_avl_node *node, const K &key)
    {
        if (next == nullptr) {
            return link_at_end<E_AVL_GREATER>(
                node, [&key](const e_avl_node *last) { return fits_between(last, nullptr, key); });
        }
        if (next->left == nullptr) {
            bool first = false;
            if (link_at_end<E_AVL_LESS>(node, [&](const e_avl_node *x) {
                    first = x == next;
                    return first && fits_between(nullptr, next, key);
                })) {
                return true;
            }
            if (first) {
                return false;
            }
        }
        internal::e_avl_insert_position position;
        e_avl_node *before = position_before(next, &position);
        if (!hint_fits(next, before, position, key)) {
            return false;
        }
        link_at(node, position);
        return true;
    }

    /* Links node at the empty link of position, found from the links: no comparison (but for a
     * way deeper than any valid tree's, where the commit descends with node_order). */
    iterator link_at(e_avl_node *node, const internal::e_avl_insert_position &position)
    {
        int height_changed;
        internal::e_avl_insert_commit(&this->root_, node, &height_changed, position, node_order{});
        count_linked();
        return make_iterator(node);
    }

    /* Unlinks the records equivalent to key (a lookup key), handing each to dispose. */
    template <class K, class Dispose> size_type erase_equivalent(const K &key, Dispose &&dispose)
    {
        using L = std::remove_cv_t<std::remove_reference_t<K>>;
        if constexpr (single_equivalent<L>) {
            int height_changed;
            e_avl_node *node = internal::e_avl_delete(&this->root_, std::addressof(key),
                                                      &height_changed, held_key_then_node<L>{key});
            if (node == nullptr) {
                return 0;
            }
            count_unlinked();
            dispose(*record_of(node));
            return 1;
        } else {
            /* A multiset's key, or a transparent lookup key, may be equivalent to several
             * records. */
            e_avl_node *node = not_before_node(key);
            e_avl_node *const last = after_node(key);
            size_type erased = 0;
            while (node != last) {
                e_avl_node *next = internal::e_avl_get_next_threaded(node);
                Record &record = *record_of(node);
                erase(record);
                ++erased;
                dispose(record);
                node = next;
            }
            return erased;
        }
    }

    /* Hands every record of a list linked through right to disposer, its hook detached. A
     * disposer that throws here ends the process: the clones after it would be lost. */
    template <class Disposer>
    static void dispose_list(e_avl_node *list, Disposer &disposer) noexcept
    {
        while (list != nullptr) {
            e_avl_node *node = list;
            list = node->right;
            internal::e_avl_mark_detached(node);
            disposer(*record_of(node));
        }
    }

    /* The link that holds node, found by a descent with its key (in a multiset, an ancestor
     * equivalent to it is passed on the side the threads say node lies on); NULL when the
     * descent ends without meeting node. */
    e_avl_node **slot_of(const e_avl_node *node)
    {
        const auto &key = traits::node_key(node);
        [[maybe_unused]] detail::equal_key_position<traits> position(node);
        e_avl_node **slot = &this->root_;
        for (e_avl_node *x = *slot; x != node; x = *slot) {
            if (x == nullptr) {
                return nullptr;
            }
            bool left = order::less_than(key, traits::node_key(x));
            if constexpr (!unique_keys) {
                left = left ||
                       (!order::less_than(traits::node_key(x), key) && position.lies_before(x));
            }
            if (left) {
                slot = &x->left;
            } else if (internal::e_avl_has_right_child(x)) {
                slot = &x->right;
            } else {
                return nullptr;
            }
        }
        return slot;
    }

    template <class K>
    std::pair<e_avl_node *, e_avl_node *> bounded_nodes(const K &lower, const K &upper,
                                                        bool left_closed, bool right_closed) const
    {
        e_avl_node *first = left_closed ? not_before_node(lower) : after_node(lower);
        e_avl_node *last = right_closed ? after_node(upper) : not_before_node(upper);
        /* Each end is the first record of those equivalent to it (or NULL for the end), so two
         * records as ends hold a range exactly when first's key orders before last's; the lookup
         * keys are never compared with each other, which a transparent Compare need not do. */
        if (first == nullptr || (last != nullptr && !order::less_than(traits::node_key(first),
                                                                      traits::node_key(last)))) {
            return {first, first};
        }
        return {first, last};
    }

    /* ---- Helpers of the set algebra ------------------------------------------------------ */

    /* This set's tree with its height and ends, derived by descents: O(log n). */
    internal::e_avl_tree tree() const noexcept { return internal::e_avl_tree_of(this->root_); }
    /* The kept count, or 0 without constant_time_size. */
    size_type counted_size() const noexcept
    {
        if constexpr (constant_time_size) {
            return this->count_;
        } else {
            return 0;
        }
    }
    void recount() noexcept { set_count(constant_time_size ? count_records() : 0); }

    /* The orders of the union and of the order checks, on two nodes x and y, answering as
     * algebra.hpp says. A set's is its three-way order. A multiset's never answers equal: a tie
     * is "greater" in algebra_order, so that a record x of the other tree goes after every record
     * y of this set equivalent to it, and "less" in sequence_order, which the joins and sorted
     * ranges of a multiset keep (x not after y). One comparison either way. */
    template <bool TieIsLess> struct tie_order {
        int operator()(const e_avl_node *x, const e_avl_node *y) const
        {
            if constexpr (unique_keys) {
                return node_order{}(x, y);
            } else if constexpr (TieIsLess) {
                return order::less_than(traits::node_key(y), traits::node_key(x)) ? E_AVL_GREATER
                                                                                  : E_AVL_LESS;
            } else {
                return order::less_than(traits::node_key(x), traits::node_key(y)) ? E_AVL_LESS
                                                                                  : E_AVL_GREATER;
            }
        }
    };
    using algebra_order = tie_order<false>;
    using sequence_order = tie_order<true>;

    /* The records of part and of this set, total in all, counted exactly: both are walked by
     * threads in step until the smaller ends, O(min). Both sets count a change. */
    void share_count(set &part, size_type total) noexcept
    {
        if constexpr (constant_time_size) {
            const e_avl_node *a = internal::e_avl_get_first(part.root_);
            const e_avl_node *b = internal::e_avl_get_first(this->root_);
            size_type steps = 0;
            for (; a != nullptr && b != nullptr; ++steps) {
                a = internal::e_avl_step(a);
                b = internal::e_avl_step(b);
            }
            part.count_ = a == nullptr ? steps : total - steps;
            this->count_ = total - part.count_;
        } else {
            static_cast<void>(total);
        }
        count_change();
        part.count_change();
    }

    /* Splits this set's tree at key with turn, a comparison that never answers equal: the nodes
     * it sends right form the set returned. */
    template <class KeyPointer, class Turn> set split_off(KeyPointer key, Turn turn)
    {
        const size_type total = counted_size();
        /* The pieces of a whole tree are whole trees: before's last thread is made NULL, after's
         * last is the tree's. The split derives the heights on its way down; no end is needed. */
        const internal::e_avl_split_pieces parts =
            internal::e_avl_split_piece(internal::e_avl_piece{this->root_, 0, nullptr}, key, turn);
        set cut;
        cut.root_ = parts.after.root;
        this->root_ = parts.before.root;
        share_count(cut, total);
        return cut;
    }

    /* Splits whole at the record of node, found by its place (equal only to itself; a multiset
     * tells the side among equal keys by the links). One that is not there stops the process. */
    internal::e_avl_split_result split_at(const internal::e_avl_tree &whole, e_avl_node *node,
                                          const call_site &site)
    {
        const internal::e_avl_split_result parts = [&whole, node] {
            if constexpr (unique_keys) {
                return internal::e_avl_split(whole, node, this_node{});
            } else {
                detail::equal_key_position<traits> position(node);
                return internal::e_avl_split(whole, node,
                                             detail::node_around_this_node<traits>{&position});
            }
        }();
        if (__builtin_expect(parts.equal == nullptr, 0)) {
            detail::misuse("extract of a range whose ends are not records of this set, in order",
                           site);
        }
        return parts;
    }

    /* merge(source) through run, a policy or the sequential engine. */
    template <class Run> void merge_by(const Run &run, set &source)
    {
        if (&source == this) {
            return;
        }
        const size_type moving = source.counted_size();
        algebra_step step{this, &source, tree(), source.tree()};
        const size_type stayed = run.unite(&step.a, &step.b, algebra_order{});
        step.finish();
        if constexpr (constant_time_size) {
            this->count_ += moving - stayed;
            source.count_ = stayed;
        }
    }

    /* The two trees of a union, written back into their sets on finish(), or on the way out of
     * a throw with the counts recounted. other NULL: b is a batch of no set, whose records left
     * over are marked detached. */
    struct algebra_step {
        set *s;
        set *other;
        internal::e_avl_tree a;
        internal::e_avl_tree b;
        bool done = false;

        void finish() noexcept
        {
            done = true;
            s->root_ = a.root;
            s->count_change();
            if (other != nullptr) {
                other->root_ = b.root;
                other->count_change();
            } else {
                internal::e_avl_detach_all(b.root);
            }
        }
        ~algebra_step()
        {
            if (!done) {
                finish();
                s->recount();
                if (other != nullptr) {
                    other->recount();
                }
            }
        }
    };

    /* intersect_with (Common) and subtract. While the disposers run both sets read as empty;
     * the state writes the trees back on the way out, returning or throwing, the counts exact. */
    template <bool Common, class Run, class Disposer>
    void filter_by(const Run &run, set &other, Disposer &disposer, const call_site &site)
    {
        using D = std::remove_reference_t<Disposer>;
        static_assert(unique_keys || std::is_same_v<Run, detail::sequential_algebra>,
                      "pomel_avl::multiset: intersect_with and subtract take no execution policy");
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::intersect_with and subtract: disposer must be callable as "
                      "disposer(Record &)");
        if constexpr (!unique_keys) {
            if constexpr (std::is_invocable_v<D &, Record &>) {
                filter_runs<Common>(other, disposer, site);
            }
        } else if constexpr (std::is_invocable_v<D &, Record &>) {
            if (&other == this) {
                if constexpr (!Common) {
                    clear_and_dispose(disposer, site);
                }
                return;
            }
            struct state {
                set *s;
                set *other;
                internal::e_avl_tree a;
                internal::e_avl_tree b;
                size_type count;
                size_type other_count;
                std::size_t changes;
                std::size_t other_changes;
                /* Disposers run on several threads under a concurrent policy. */
                std::conditional_t<Run::concurrent, std::atomic<size_type>, size_type> handed;

                void require_untouched(const call_site &where) const noexcept
                {
                    require_emptied_pair(*s, *other, changes, other_changes, where);
                }
                ~state()
                {
                    s->root_ = a.root;
                    other->root_ = b.root;
                    s->set_count(count - handed);
                    other->set_count(other_count);
                }
            } st{this,
                 &other,
                 tree(),
                 other.tree(),
                 counted_size(),
                 other.counted_size(),
                 changes_so_far(),
                 other.changes_so_far(),
                 0};
            this->root_ = nullptr;
            other.root_ = nullptr;
            forget_spine();
            other.forget_spine();
            auto dispose = [&st, &disposer, &site](e_avl_node *node) {
                if constexpr (Run::concurrent) {
                    st.handed.fetch_add(1, std::memory_order_relaxed);
                } else {
                    ++st.handed;
                }
                struct after_disposer {
                    const state *st;
                    const call_site *site;
                    ~after_disposer() { st->require_untouched(*site); }
                } check{&st, &site};
                disposer(*record_of(node));
            };
            run.template filter<Common>(&st.a, &st.b, algebra_order{}, dispose);
        }
    }

    /* ---- A multiset's intersect_with and subtract ---- */

    /* The most records that count as much fewer than the nodes of a tree of the given height
     * (>= 1): the fewest nodes such a tree holds, N(h) = N(h - 1) + N(h - 2) + 1, over h. Then a
     * descent per record costs less than a walk over the tree. N(h) of a tree that fits in memory
     * fits in a size_t: it is below the node count. */
    static size_type much_fewer_than(int height) noexcept
    {
        size_type below = 0;
        size_type at = 0;
        for (int h = 1; h <= height; ++h) {
            const size_type next = at + below + 1;
            below = at;
            at = next;
        }
        return at / static_cast<size_type>(height);
    }
    /* Whether other holds much fewer records than a tree of the given height (>= 1), walking
     * at most that many of them. */
    bool much_smaller_set(const set &other, int height) const noexcept
    {
        const size_type limit = much_fewer_than(height);
        size_type count = 0;
        for (e_avl_node *y = internal::e_avl_get_first(other.root_); y != nullptr;
             y = internal::e_avl_get_next_threaded(y)) {
            if (++count > limit) {
                return false;
            }
        }
        return true;
    }
    static bool key_less(const e_avl_node *x, const e_avl_node *y)
    {
        return order::less_than(traits::node_key(x), traits::node_key(y));
    }

    /* After a disposer of intersect_with or subtract: both sets still read as empty (in every
     * mode) and, safe-link, are unchanged. */
    static void require_emptied_pair(const set &s, const set &other, std::size_t changes,
                                     std::size_t other_changes, const call_site &site) noexcept
    {
        /* One test for both roots: this runs after every record handed over. */
        if (__builtin_expect((reinterpret_cast<std::uintptr_t>(s.root_) |
                              reinterpret_cast<std::uintptr_t>(other.root_)) != 0 ||
                                 s.changes_so_far() != changes ||
                                 other.changes_so_far() != other_changes,
                             0)) {
            detail::misuse("a disposer of intersect_with or subtract changed one of the two sets",
                           site);
        }
    }

    /* Around each disposer of a multiset's intersect_with or subtract: both sets read as empty
     * while it runs, and are found so (and, safe-link, unchanged) when it returns or throws. */
    struct emptied_pair {
        set *s;
        set *other;
        e_avl_node *root;
        e_avl_node *other_root;
        std::size_t changes;
        std::size_t other_changes;
        const call_site *site;

        emptied_pair(set *s_, set *other_, const call_site *site_) noexcept
            : s(s_), other(other_), root(s_->root_), other_root(other_->root_),
              changes(s_->changes_so_far()), other_changes(other_->changes_so_far()), site(site_)
        {
            s->root_ = nullptr;
            other->root_ = nullptr;
        }
        ~emptied_pair()
        {
            require_emptied_pair(*s, *other, changes, other_changes, *site);
            s->root_ = root;
            other->root_ = other_root;
        }
    };

    /* A multiset's intersect_with (Common) and subtract. Records pair as std::set_intersection
     * and std::set_difference pair them: of the c records of this set equivalent to a key that
     * other holds d times, the first min(c, d) in order are the common ones. */
    template <bool Common, class Disposer>
    void filter_runs(set &other, Disposer &disposer, const call_site &site)
    {
        if (&other == this || other.root_ == nullptr) {
            if (&other == this ? !Common : Common) {
                clear_and_dispose(disposer, site);
            }
            return;
        }
        if (this->root_ == nullptr) {
            return;
        }
        forget_spine();
        other.forget_spine();
        if (!Common && much_smaller_set(other, tree().height)) {
            subtract_one_by_one(other, disposer, site);
        } else {
            filter_list<Common>(other, disposer, site);
        }
    }

    /* subtract when other is much the smaller: for each of its records in order, the first
     * record of this set equivalent to it, if any, is erased and handed over. Two descents of
     * this set per record of other. */
    template <class Disposer>
    void subtract_one_by_one(set &other, Disposer &disposer, const call_site &site)
    {
        for (e_avl_node *y = internal::e_avl_get_first(other.root_); y != nullptr;
             y = internal::e_avl_get_next_threaded(y)) {
            const iterator it = lower_bound(traits::node_key(y));
            if (it == end() || key_less(y, it.node_)) {
                continue;
            }
            Record &gone = *it;
            erase(it, site);
            const emptied_pair check(this, &other, &site);
            disposer(gone);
        }
    }

    /* intersect_with, and subtract when other is not much the smaller: this set is laid out as
     * a list, each record marked common (balance 1) or not in one pass beside other, which a
     * cursor follows by its threads or, when this set is much the smaller, by a descent for
     * each key it falls behind on. Every comparison comes before the first disposer: should one
     * throw, the list is built into a tree again. Then the records to hand over leave the list
     * one by one, and what the list holds, on the way out whether a disposer threw or not, is
     * built into the set's tree. */
    template <bool Common, class Disposer>
    void filter_list(set &other, Disposer &disposer, const call_site &site)
    {
        struct list_state {
            set *s;
            e_avl_node *list;
            ~list_state()
            {
                std::size_t count;
                s->root_ = internal::e_avl_build_from_list(list, &count);
                s->set_count(count);
            }
        } st{this, internal::e_avl_flatten(this->root_)};
        this->root_ = nullptr;
        size_type records = 0;
        for (const e_avl_node *x = st.list; x != nullptr; x = x->right) {
            ++records;
        }
        const bool by_descents = records <= much_fewer_than(other.tree().height);
        e_avl_node *y = nullptr;
        bool placed = false;
        for (e_avl_node *x = st.list; x != nullptr; x = x->right) {
            if (!placed || (y != nullptr && key_less(y, x))) {
                if (by_descents) {
                    y = other.lower_bound(traits::node_key(x)).node_;
                } else {
                    y = placed ? y : internal::e_avl_get_first(other.root_);
                    while (y != nullptr && key_less(y, x)) {
                        y = internal::e_avl_get_next_threaded(y);
                    }
                }
                placed = true;
            }
            const bool common = y != nullptr && !key_less(x, y);
            if (common) {
                y = internal::e_avl_get_next_threaded(y);
            }
            x->balance = static_cast<int8_t>(common);
        }
        for (e_avl_node **link = &st.list; *link != nullptr;) {
            e_avl_node *x = *link;
            if ((x->balance != 0) == Common) {
                link = &x->right;
                continue;
            }
            *link = x->right;
            internal::e_avl_mark_detached(x);
            const emptied_pair check(this, &other, &site);
            disposer(*record_of(x));
        }
    }

    /* Lets the set's own records go, as clear() does, and takes the built tree of count records
     * under root instead. */
    void replace_with_built(e_avl_node *root, size_type count) noexcept
    {
        clear();
        this->root_ = root;
        set_count(count);
    }

    /* While armed, marks every record of [first, last) detached on the way out. */
    template <class It> struct range_detacher {
        It first;
        It last;
        bool armed;
        ~range_detacher()
        {
            for (; armed && first != last; ++first) {
                internal::e_avl_mark_detached(node_of(*first));
            }
        }
    };

    /* An element of a range of records (a Record &, or what converts to one) to its node. */
    struct record_node {
        e_avl_node *operator()(Record &record) const noexcept { return node_of(record); }
    };

    /* The records of a range, linked into a list through their hooks' right links, each marked
     * a thread so that a record met twice shows linked (safe-link: caught). Until released,
     * they are marked detached again on the way out, so that a throw from the iterators or a
     * check leaves them as they came. */
    struct record_list {
        e_avl_node *head = nullptr;
        size_type count = 0;
        bool owned = true;

        template <class It> void take(It first, It last, const call_site &site)
        {
            e_avl_node **tail = &head;
            for (; first != last; ++first) {
                e_avl_node *node = node_of(*first);
                require_unlinked(node, site);
                node->right = nullptr;
                node->right_thread = internal::E_AVL_THREAD;
                *tail = node;
                tail = &node->right;
                ++count;
            }
        }
        e_avl_node *release() noexcept
        {
            owned = false;
            return head;
        }
        ~record_list()
        {
            for (e_avl_node *node = owned ? head : nullptr; node != nullptr;) {
                e_avl_node *next = node->right;
                internal::e_avl_mark_detached(node);
                node = next;
            }
        }
    };

    /* What a sorted build does before it links: the records of [first, last) into list, their
     * order checked (safe-link), and the set's own records let go as clear() does. */
    template <class It>
    void take_sorted_over(record_list &list, It first, It last, const call_site &site)
    {
        list.take(first, last, site);
        require_sorted(list, site);
        clear();
    }

    /* Safe-link: a list of records out of order stops the process; else not checked. */
    static void require_sorted(const record_list &list, const call_site &site)
    {
        if constexpr (safe_link) {
            if (__builtin_expect(!internal::e_avl_list_in_order(list.head, sequence_order{}), 0)) {
                detail::misuse("assign_sorted of a range out of order", site);
            }
        } else {
            static_cast<void>(list);
            static_cast<void>(site);
        }
    }

    /* The stable merge of two sorted lists, a's records first among equal keys. */
    static e_avl_node *merge_lists(e_avl_node *a, e_avl_node *b)
    {
        e_avl_node *head = nullptr;
        e_avl_node **tail = &head;
        while (a != nullptr && b != nullptr) {
            e_avl_node **from =
                order::less_than(traits::node_key(b), traits::node_key(a)) ? &b : &a;
            e_avl_node *node = *from;
            *from = node->right;
            *tail = node;
            tail = &node->right;
        }
        *tail = a != nullptr ? a : b;
        return head;
    }
    /* Sorts a list by keys, stably: bottom-up, bin i holding a sorted run of 2^i records made
     * from records older than those of the bins below it. O(k log k) comparisons. */
    static e_avl_node *sort_list(e_avl_node *list)
    {
        e_avl_node *bins[64] = {};
        while (list != nullptr) {
            e_avl_node *carry = list;
            list = list->right;
            carry->right = nullptr;
            std::size_t i = 0;
            for (; bins[i] != nullptr; ++i) {
                carry = merge_lists(bins[i], carry);
                bins[i] = nullptr;
            }
            bins[i] = carry;
        }
        e_avl_node *sorted = nullptr;
        for (e_avl_node *bin : bins) {
            if (bin != nullptr) {
                sorted = merge_lists(bin, sorted);
            }
        }
        return sorted;
    }
    /* Drops from a sorted list every record equivalent to the one before it, marked detached.
     * Returns how many. k - 1 comparisons. */
    static size_type drop_equal_neighbours(e_avl_node *list)
    {
        size_type dropped = 0;
        for (e_avl_node *node = list; node != nullptr && node->right != nullptr;) {
            e_avl_node *next = node->right;
            if (order::less_than(traits::node_key(node), traits::node_key(next))) {
                node = next;
            } else {
                node->right = next->right;
                internal::e_avl_mark_detached(next);
                ++dropped;
            }
        }
        return dropped;
    }

    static set &container_of(e_avl_node *const *root_slot) noexcept
    {
        using root_type = detail::tree_root<constant_time_size>;
        using storage = detail::set_storage<safe_link, constant_time_size>;
        /* root_ is the first member of the standard-layout root, so its address is the root's. */
        auto *root = reinterpret_cast<root_type *>(const_cast<e_avl_node **>(root_slot));
        return static_cast<set &>(static_cast<storage &>(*root));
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

/* std::inserter(set, it) makes a hinted insertion for each record assigned, as for std::set and
 * std::multiset (a multiset is this class template too); it takes records by non-const reference
 * (see detail::record_inserter). */
namespace std
{
template <class Record, auto Hook, class KeyOf, class Compare, class... Options>
class insert_iterator<pomel_avl::set<Record, Hook, KeyOf, Compare, Options...>>
    : public pomel_avl::detail::record_inserter<
          pomel_avl::set<Record, Hook, KeyOf, Compare, Options...>>
{
  public:
    using pomel_avl::detail::record_inserter<
        pomel_avl::set<Record, Hook, KeyOf, Compare, Options...>>::record_inserter;
};
} // namespace std

#endif /* POMEL_AVL_SET_HPP */
