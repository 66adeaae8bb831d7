/*
 * pomel_avl.hpp - a typed, header-only C++17 set on the engine of pomel_avl.h.
 *
 * Header-only and all inline: the set runs the library's own algorithms (include/pomel_avl/
 * internal/) with its comparison inlined, so it makes no call through a pointer to compare keys
 * and needs no symbol of libpomel_avl: a program that uses only the set builds from the headers
 * alone. It allocates nothing, throws nothing of its own, and keeps nothing but the root slot. Its
 * trees are the C interface's trees: the C calls work on them with compare_nodes as comparator.
 *
 *     struct part {
 *         int number;
 *         const char *name;
 *         e_avl_node hook;                 // anywhere in the record
 *     };
 *     using part_set = pomel_avl::set<part, &part::hook, pomel_avl::key_member<&part::number>>;
 *
 *     part_set parts;
 *     parts.insert(bolt);                  // false if a part with that number is there
 *     part *p = parts.find(40);            // by the bare key, no key record needed
 *     for (part &q : parts) ...            // ascending, by threads
 *     parts.clear([](part &q) { delete &q; });
 *
 * Keys without key records. Each operation of the engine fixes which argument of its comparison
 * is the key (search and the neighbours: the second; deletion: the first; insertion: the new node
 * first, a tree node second). So the set hands the engine a pointer to the bare key value together
 * with a comparison made for that operation, which knows which side is a key and which a node.
 *
 * Callbacks. Visit, hold, release and dispose callbacks are any callables (lambdas with captures
 * included), inlined into the walk or the teardown. Callbacks must not throw: the members are
 * noexcept, so an exception ends the process through std::terminate.
 *
 * The set owns no record. Records must stay at their address while linked; destroying the set
 * leaves its records' headers as they are (clear() first to hand each to a disposer). A record's
 * key must not change while it is linked.
 */
#ifndef POMEL_AVL_HPP
#define POMEL_AVL_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "pomel_avl.hpp needs C++17 or later; from C, include pomel_avl.h"
#endif

#include "pomel_avl.h"

#include "pomel_avl/internal/engine.hpp"
#include "pomel_avl_check.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace pomel_avl
{

/*
 * Key extractor for a key that is a data member: key_member<&Record::id> gives Record::id by
 * reference, so a key is never copied to be compared.
 */
template <auto Member> struct key_member {
    static_assert(std::is_member_object_pointer_v<decltype(Member)>,
                  "pomel_avl::key_member: Member must point to a data member, e.g. &Record::id");

    template <class R> constexpr decltype(auto) operator()(const R &record) const noexcept
    {
        return (record.*Member);
    }
};

namespace detail
{

template <class T> struct member_pointer : std::false_type {
};
template <class M, class C> struct member_pointer<M C::*> : std::true_type {
    using member = M;
    using owner = C;
};

// Hook names an e_avl_node data member of Record or of one of its bases.
template <class Record, auto Hook> constexpr bool is_hook_of()
{
    using P = decltype(Hook);
    if constexpr (member_pointer<P>::value) {
        using owner = typename member_pointer<P>::owner;
        return std::is_same_v<typename member_pointer<P>::member, e_avl_node> &&
               (std::is_same_v<owner, Record> || std::is_base_of_v<owner, Record>);
    } else {
        return false;
    }
}

// The byte offset of the hook in its record. gcc and clang (the Itanium C++ ABI, every Linux
// target) represent a pointer to data member as the member's offset from the start of the
// object, and the copy folds to a constant whenever optimisation is on.
template <class Record, auto Hook> inline std::ptrdiff_t hook_offset() noexcept
{
    static constexpr e_avl_node Record::*hook = Hook;
    static_assert(sizeof(hook) == sizeof(std::ptrdiff_t),
                  "pomel_avl::set: pointers to data members are not plain offsets here");
    std::ptrdiff_t offset;
    std::memcpy(&offset, &hook, sizeof offset);
    return offset;
}

// The key type, or a placeholder when KeyOf does not fit, so that only the static_assert that
// names the problem fires.
struct no_key {
};
template <class KeyOf, class Record, class = void> struct key_result {
    using type = no_key;
};
template <class KeyOf, class Record>
struct key_result<KeyOf, Record,
                  std::enable_if_t<std::is_invocable_v<const KeyOf &, const Record &>>> {
    using type = std::remove_cv_t<
        std::remove_reference_t<std::invoke_result_t<const KeyOf &, const Record &>>>;
};

// A comparison fits when it answers bool for (a, b) and (b, a); an arithmetic answer other than
// bool is a three-way comparator in disguise and would be misread as "less".
template <class Compare, class A, class B> constexpr bool compares()
{
    if constexpr (std::is_invocable_v<const Compare &, const A &, const B &> &&
                  std::is_invocable_v<const Compare &, const B &, const A &>) {
        using r1 = std::invoke_result_t<const Compare &, const A &, const B &>;
        using r2 = std::invoke_result_t<const Compare &, const B &, const A &>;
        constexpr bool ok1 =
            std::is_convertible_v<r1, bool> &&
            !(std::is_arithmetic_v<std::remove_reference_t<r1>> &&
              !std::is_same_v<std::remove_cv_t<std::remove_reference_t<r1>>, bool>);
        constexpr bool ok2 =
            std::is_convertible_v<r2, bool> &&
            !(std::is_arithmetic_v<std::remove_reference_t<r2>> &&
              !std::is_same_v<std::remove_cv_t<std::remove_reference_t<r2>>, bool>);
        return ok1 && ok2;
    } else {
        return false;
    }
}

template <class T, class = void> struct is_transparent : std::false_type {
};
template <class T>
struct is_transparent<T, std::void_t<typename T::is_transparent>> : std::true_type {
};

template <class T>
constexpr bool is_stateless_v = std::is_empty_v<T> &&std::is_default_constructible_v<T>;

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

} // namespace detail

/*
 * An intrusive ordered set of Record, linked through the e_avl_node member that Hook names (a
 * member of Record or of a base, at any offset) and ordered by the keys that KeyOf extracts.
 *
 * Record:  the caller's record type.
 * Hook:    pointer to its e_avl_node member, e.g. &Record::hook.
 * KeyOf:   stateless, default-constructible key extractor, called as KeyOf{}(const Record &); it
 *          may return the key by value or, better for large keys, by const reference.
 * Compare: stateless, default-constructible strict weak order on keys answering bool, called as
 *          Compare{}(a, b) (std::less<> by default). Transparent comparators (with is_transparent,
 *          as std::less<>) also accept lookup keys of other types, as std::set does; otherwise a
 *          lookup key is converted to the key type once per call, not once per comparison.
 *
 * Keys are unique: a record whose key is already present is refused. Every member is noexcept
 * and inline. The set is movable, not copyable (a copy would share the records), and its
 * destructor does nothing.
 */
template <class Record, auto Hook, class KeyOf, class Compare = std::less<>> class set
{
    static_assert(std::is_class_v<Record> && !std::is_const_v<Record>,
                  "pomel_avl::set: Record must be a non-const class type");
    static_assert(detail::is_hook_of<Record, Hook>(),
                  "pomel_avl::set: Hook must point to the e_avl_node member of Record, "
                  "e.g. &Record::hook");
    static_assert(detail::is_stateless_v<KeyOf>,
                  "pomel_avl::set: KeyOf must be a stateless, default-constructible key "
                  "extractor, e.g. pomel_avl::key_member<&Record::id>");
    static_assert(!detail::is_stateless_v<KeyOf> ||
                      std::is_invocable_v<const KeyOf &, const Record &>,
                  "pomel_avl::set: KeyOf must be callable as KeyOf{}(const Record &) and return "
                  "the record's key");
    static_assert(detail::is_stateless_v<Compare>,
                  "pomel_avl::set: Compare must be a stateless, default-constructible "
                  "comparison, such as std::less<>");
    static_assert(!detail::is_stateless_v<Compare> ||
                      !std::is_invocable_v<const KeyOf &, const Record &> ||
                      detail::compares<Compare, typename detail::key_result<KeyOf, Record>::type,
                                       typename detail::key_result<KeyOf, Record>::type>(),
                  "pomel_avl::set: Compare must be callable as Compare{}(key, key) and answer "
                  "bool (a strict weak order such as std::less), not a three-way result");

  public:
    using record_type = Record;
    using key_type = typename detail::key_result<KeyOf, Record>::type;
    using key_extractor = KeyOf;
    using key_compare = Compare;
    using value_type = Record;
    using reference = Record &;
    using const_reference = const Record &;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    /* Forward iterator over the threads: begin() is the first record, ++ follows the thread or
     * descends once to the leftmost node of the right subtree, end() holds NULL. It holds only the node, so erasing records
     * other than the one it stands on leaves it valid; to erase the current record, step first
     * or use erase(iterator). */
    template <bool Const> class basic_iterator
    {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const Record *, Record *>;
        using reference = std::conditional_t<Const, const Record &, Record &>;

        constexpr basic_iterator() noexcept = default;
        explicit basic_iterator(e_avl_node *node) noexcept : node_(node) {}
        /* iterator converts to const_iterator. */
        template <bool C = Const, class = std::enable_if_t<C>>
        basic_iterator(const basic_iterator<false> &other) noexcept : node_(other.node())
        {
        }

        reference operator*() const noexcept { return *record_of(node_); }
        pointer operator->() const noexcept { return record_of(node_); }
        basic_iterator &operator++() noexcept
        {
            node_ = internal::e_avl_get_next_threaded(node_);
            return *this;
        }
        basic_iterator operator++(int) noexcept
        {
            basic_iterator old = *this;
            node_ = internal::e_avl_get_next_threaded(node_);
            return old;
        }
        friend bool operator==(const basic_iterator &a, const basic_iterator &b) noexcept
        {
            return a.node_ == b.node_;
        }
        friend bool operator!=(const basic_iterator &a, const basic_iterator &b) noexcept
        {
            return a.node_ != b.node_;
        }
        /* The header it stands on; NULL at the end. */
        e_avl_node *node() const noexcept { return node_; }

      private:
        e_avl_node *node_ = nullptr;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    /* ---- Construction ------------------------------------------------------------------- */

    constexpr set() noexcept = default;
    /* Adopts a tree built through the C functions under the same order (see compare_nodes). */
    explicit set(e_avl_node *root) noexcept : root_(root) {}
    set(const set &) = delete;
    set &operator=(const set &) = delete;
    set(set &&other) noexcept : root_(other.root_) { other.root_ = nullptr; }
    /* Swaps, so that no record of either tree is lost. */
    set &operator=(set &&other) noexcept
    {
        swap(other);
        return *this;
    }
    ~set() = default;
    void swap(set &other) noexcept { std::swap(root_, other.root_); }
    friend void swap(set &a, set &b) noexcept { a.swap(b); }

    /* ---- Records and headers ------------------------------------------------------------ */

    /* The header embedded in a record, and the record around a header. No NULL check. */
    static e_avl_node *node_of(Record &record) noexcept { return std::addressof(record.*Hook); }
    static const e_avl_node *node_of(const Record &record) noexcept
    {
        return std::addressof(record.*Hook);
    }
    static Record *record_of(e_avl_node *node) noexcept
    {
        return reinterpret_cast<Record *>(reinterpret_cast<char *>(node) -
                                          detail::hook_offset<Record, Hook>());
    }
    static const Record *record_of(const e_avl_node *node) noexcept
    {
        return reinterpret_cast<const Record *>(reinterpret_cast<const char *>(node) -
                                                detail::hook_offset<Record, Hook>());
    }
    /* The key of a record, as KeyOf gives it. */
    static decltype(auto) key_of(const Record &record) noexcept { return KeyOf{}(record); }

    /* The C comparator of this set's order with headers on both sides, for mixing in calls of
     * the C functions by hand (e.g. e_show_avl_tree(s.root(), S::compare_nodes)). */
    static int compare_nodes(const void *a, const void *b) noexcept
    {
        return three_way(node_key(a), node_key(b));
    }

    /* ---- Size --------------------------------------------------------------------------- */

    /* The set keeps no count: std::distance(begin(), end()) or check().count gives it. */
    bool empty() const noexcept { return root_ == nullptr; }

    /* ---- Insertion and removal ---------------------------------------------------------- */

    /* Links the record; false, leaving the set and the record untouched, when a record with
     * an equal key is present. The record's header needs no initialisation. */
    bool insert(Record &record) noexcept
    {
        int height_changed;
        return internal::e_avl_insert(&root_, node_of(record), &height_changed, node_order{}) !=
               nullptr;
    }

    /* Unlinks this very record: false when it is not in the set, even if another record with
     * the same key is (that one stays). On success its header is detached and it may be
     * inserted again. One descent: an equal key on another node answers "less", and since keys
     * are unique nothing below it can match. */
    bool erase(Record &record) noexcept
    {
        int height_changed;
        return internal::e_avl_delete(&root_, node_of(record), &height_changed, this_node{}) !=
               nullptr;
    }

    /* Unlinks the record it stands on and returns the iterator to the next one. position must
     * stand on a record of this set, not at end(). */
    iterator erase(iterator position) noexcept
    {
        e_avl_node *next = internal::e_avl_get_next_threaded(position.node());
        erase(*position);
        return iterator(next);
    }

    /* Unlinks the record with this key and returns it detached; NULL when there is none. */
    template <class K = key_type> Record *erase_key(const K &key) noexcept
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        int height_changed;
        return record_or_null(
            internal::e_avl_delete(&root_, std::addressof(k), &height_changed, key_then_node<L>{}));
    }

    /* Empties the set, handing every record to dispose(Record &) in post-order (children before
     * their parent). dispose may free the record: nothing of it is read afterwards. */
    template <class Dispose> void clear(Dispose &&dispose) noexcept
    {
        using D = std::remove_reference_t<Dispose>;
        static_assert(std::is_invocable_v<D &, Record &>,
                      "pomel_avl::set::clear: dispose must be callable as dispose(Record &)");
        if constexpr (std::is_invocable_v<D &, Record &>) {
            internal::e_avl_remove(&root_,
                                   [&dispose](e_avl_node *node) { dispose(*record_of(node)); });
        }
    }

    /* Empties the set at once, without visiting its records: their headers keep stale links,
     * which is harmless, since insertion rewrites a header whole. */
    void clear() noexcept { root_ = nullptr; }

    /* ---- Lookup ------------------------------------------------------------------------- */

    /* The record with this key, or NULL. */
    template <class K = key_type> Record *find(const K &key) noexcept
    {
        return record_or_null(find_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const Record *find(const K &key) const noexcept
    {
        return record_or_null(find_node(lookup_key<K>(key)));
    }
    template <class K = key_type> bool contains(const K &key) const noexcept
    {
        return find_node(lookup_key<K>(key)) != nullptr;
    }

    /* The first and last records, or NULL when the set is empty. */
    Record *first() noexcept { return record_or_null(internal::e_avl_get_first(root_)); }
    const Record *first() const noexcept
    {
        return record_or_null(internal::e_avl_get_first(root_));
    }
    Record *last() noexcept { return record_or_null(internal::e_avl_get_last(root_)); }
    const Record *last() const noexcept { return record_or_null(internal::e_avl_get_last(root_)); }

    /* The first record whose key orders strictly after key, present in the set or not; NULL
     * when there is none. */
    template <class K = key_type> Record *successor(const K &key) noexcept
    {
        return record_or_null(after_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const Record *successor(const K &key) const noexcept
    {
        return record_or_null(after_node(lookup_key<K>(key)));
    }

    /* The last record whose key orders strictly before key; NULL when there is none
     * The only way back, since there are no threads to predecessors. */
    template <class K = key_type> Record *predecessor(const K &key) noexcept
    {
        return record_or_null(before_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const Record *predecessor(const K &key) const noexcept
    {
        return record_or_null(before_node(lookup_key<K>(key)));
    }

    /* ---- Iteration ---------------------------------------------------------------------- */

    iterator begin() noexcept { return iterator(internal::e_avl_get_first(root_)); }
    iterator end() noexcept { return iterator(); }
    const_iterator begin() const noexcept
    {
        return const_iterator(internal::e_avl_get_first(root_));
    }
    const_iterator end() const noexcept { return const_iterator(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    /* The iterator standing on a record of this set (not checked). */
    static iterator iterator_to(Record &record) noexcept { return iterator(node_of(record)); }
    static const_iterator iterator_to(const Record &record) noexcept
    {
        return const_iterator(const_cast<e_avl_node *>(node_of(record)));
    }

    /* The first record not ordering before key, and the first ordering after it; end() when
     * there is none. One descent each. */
    template <class K = key_type> iterator lower_bound(const K &key) noexcept
    {
        return iterator(not_before_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const_iterator lower_bound(const K &key) const noexcept
    {
        return const_iterator(not_before_node(lookup_key<K>(key)));
    }
    template <class K = key_type> iterator upper_bound(const K &key) noexcept
    {
        return iterator(after_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const_iterator upper_bound(const K &key) const noexcept
    {
        return const_iterator(after_node(lookup_key<K>(key)));
    }

    /* ---- Walks -------------------------------------------------------------------------- */

    /* Calls visit(Record &) for every record in ascending order. visit returns
     * nothing, or a value tested as bool: false stops the walk. Returns true when the walk ran
     * to the end (or the set is empty), false when visit stopped it. visit may insert records;
     * one that erases the record it was handed ends the walk after it (use walk_holding). */
    template <class Visit> bool walk(Visit &&visit) noexcept { return walk_impl<Record>(visit); }
    template <class Visit> bool walk(Visit &&visit) const noexcept
    {
        return walk_impl<const Record>(visit);
    }

    /* The deletion-tolerant walk (as e_avl_walk_extended in hold mode): hold(Record &) before each
     * visit, release(Record &) once the next record is held, so at most two records are held
     * at a time and none when it returns. visit may erase the record it was handed (through
     * this set); the walk then goes on at the record that follows it. Results as walk(). */
    template <class Visit, class Hold, class Release>
    bool walk_holding(Visit &&visit, Hold &&hold, Release &&release) noexcept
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
            if (root_ == nullptr) {
                return true;
            }
            return internal::e_avl_walk_holding(
                       &root_, internal::e_avl_leftmost_fetching_right(root_),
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

    /* As e_show_avl_tree: the header line and one line per record on standard output. */
    void dump() const noexcept { internal::e_avl_show_tree(root_, node_order{}); }

    /* Every invariant under this set's order (pomel_avl_check.h), with the node count when
     * expected_count is given. */
    e_avl_check_result check(std::size_t expected_count = E_AVL_CHECK_ANY_COUNT) const noexcept
    {
        return e_avl_check_tree(root_, &compare_nodes, expected_count);
    }

    /* ---- The C tree --------------------------------------------------------------------- */

    /* The root node, for the C functions that take a tree by its root. */
    e_avl_node *root() const noexcept { return root_; }
    /* The root slot, for those that take its address. */
    e_avl_node **root_slot() noexcept { return &root_; }

  private:
    static decltype(auto) node_key(const void *node) noexcept
    {
        return KeyOf{}(*record_of(static_cast<const e_avl_node *>(node)));
    }

    static Record *record_or_null(e_avl_node *node) noexcept
    {
        return node != nullptr ? record_of(node) : nullptr;
    }

    // Compare's answer. A pair of types it cannot order has already failed a static_assert
    // with its message; answering false then keeps the compiler from piling errors on it.
    template <class A, class B> static bool less_than(const A &a, const B &b) noexcept
    {
        if constexpr (detail::compares<Compare, A, B>()) {
            const Compare less{};
            return static_cast<bool>(less(a, b));
        } else {
            return false;
        }
    }

    template <class A, class B> static int three_way(const A &a, const B &b) noexcept
    {
        if (less_than(a, b)) {
            return E_AVL_LESS;
        }
        return less_than(b, a) ? E_AVL_GREATER : E_AVL_EQUAL;
    }

    // A lookup key as the comparators will see it: itself for a transparent Compare, otherwise
    // converted to key_type here, once.
    template <class K> static decltype(auto) lookup_key(const K &key) noexcept
    {
        if constexpr (detail::is_transparent<Compare>::value || std::is_same_v<K, key_type>) {
            static_assert(detail::compares<Compare, key_type, K>(),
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

    // The comparisons handed to the engine, inlined there. Each knows which argument is a key (a
    // pointer to the bare lookup value) and which a header, as the operation it is made for
    // passes them.

    /* Insertion, the dump and the hold-mode walk's successor: (node, node). */
    struct node_order {
        int operator()(const void *a, const void *b) const noexcept
        {
            return three_way(node_key(a), node_key(b));
        }
    };

    /* Search: (tree node, key). */
    template <class K> struct node_then_key {
        int operator()(const e_avl_node *node, const K *key) const noexcept
        {
            return three_way(node_key(node), *key);
        }
    };

    /* Deletion by key: (key, tree node). */
    template <class K> struct key_then_node {
        int operator()(const K *key, const e_avl_node *node) const noexcept
        {
            return three_way(*key, node_key(node));
        }
    };

    /* Deletion of one record: equal only to itself. */
    struct this_node {
        int operator()(const e_avl_node *a, const e_avl_node *b) const noexcept
        {
            const int answer = node_order{}(a, b);
            return answer == E_AVL_EQUAL && a != b ? E_AVL_LESS : answer;
        }
    };

    /* The neighbours with (tree node, key) and never "equal": the key then lies between nodes,
     * just above or just below the value, so one less-call per level finds the strict successor,
     * the strict predecessor or the lower bound. */

    /* Less exactly when the node orders before the key: the key sits just below its value. */
    template <class K> struct below_key {
        int operator()(const e_avl_node *node, const K *key) const noexcept
        {
            return less_than(node_key(node), *key) ? E_AVL_LESS : E_AVL_GREATER;
        }
    };

    /* Greater exactly when the node orders after the key: the key sits just above its value. */
    template <class K> struct above_key {
        int operator()(const e_avl_node *node, const K *key) const noexcept
        {
            return less_than(*key, node_key(node)) ? E_AVL_GREATER : E_AVL_LESS;
        }
    };

    template <class K> e_avl_node *find_node(const K &key) const noexcept
    {
        return internal::e_avl_search(root_, std::addressof(key), node_then_key<K>{});
    }
    template <class K> e_avl_node *after_node(const K &key) const noexcept
    {
        return internal::e_avl_get_next(root_, std::addressof(key), above_key<K>{});
    }
    template <class K> e_avl_node *not_before_node(const K &key) const noexcept
    {
        return internal::e_avl_get_next(root_, std::addressof(key), below_key<K>{});
    }
    template <class K> e_avl_node *before_node(const K &key) const noexcept
    {
        return internal::e_avl_get_prev(root_, std::addressof(key), below_key<K>{});
    }

    template <class R, class Visit> bool walk_impl(Visit &visit) const noexcept
    {
        using V = std::remove_reference_t<Visit>;
        static_assert(detail::is_visit<V, R>(),
                      "pomel_avl::set::walk: visit must be callable as visit(Record &) and "
                      "return nothing or a bool (false stops the walk)");
        if constexpr (detail::is_visit<V, R>()) {
            return internal::e_avl_walk(root_, [&visit](e_avl_node *node) {
                       R &record = *record_of(node);
                       return detail::keep_going(visit, record) ? 1 : 0;
                   }) != 0;
        } else {
            return false;
        }
    }

    e_avl_node *root_ = nullptr;
};

} // namespace pomel_avl

#endif /* POMEL_AVL_HPP */
