/*
 * pomel_avl.hpp - a typed, header-only C++17 set on the engine of pomel_avl.h.
 *
 * Header-only and all inline: the set runs the library's own algorithms (include/pomel_avl/
 * internal/) with its comparison inlined, so it makes no call through a pointer to compare keys
 * and needs no symbol of libpomel_avl: a program that uses only the set builds from the headers
 * alone. It allocates nothing and keeps nothing but the root slot (and, on request, a count). Its
 * trees are the C interface's trees: the C calls work on them with compare_nodes as comparator.
 *
 *     struct part {
 *         int number;
 *         const char *name;
 *         pomel_avl::set_hook hook;        // anywhere in the record, or in a base
 *     };
 *     using part_set = pomel_avl::set<part, &part::hook, pomel_avl::key_member<&part::number>>;
 *
 *     part_set parts;
 *     auto [it, inserted] = parts.insert(bolt);   // it names the part present when refused
 *     auto found = parts.find(40);                // by the bare key; end() when absent
 *     for (part &q : parts) ...                   // ascending, by threads
 *     parts.clear_and_dispose([](part &q) { delete &q; });
 *
 * Hooks. A record is linked through a pomel_avl::set_hook member (24 bytes, an e_avl_node with a
 * constructor that leaves it detached) or a plain e_avl_node member, as the C calls use. Only a
 * set_hook knows whether it is linked, so only a set_hook gets the safe-link checks below; a plain
 * e_avl_node needs no initialisation, and nothing checks its use.
 *
 * Safe-link mode. On by default when NDEBUG is not defined, off otherwise; -DPOMEL_AVL_SAFE_LINK=1
 * or =0 chooses for a translation unit, and basic_set_hook<true> or <false> for one record type.
 * A set whose hook is a safe basic_set_hook stops the process (through the standard assertion
 * failure, with the message below) instead of corrupting a tree:
 *     "inserting a record whose hook is already linked"        insert, insert_commit
 *     "erasing a record whose hook is not linked"              erase(record), erase(iterator)
 *     "destroying a record whose hook is still linked"         the hook's destructor
 *     "advancing an iterator whose record was erased"          ++ on an iterator
 *     "moving back an iterator whose record was erased"        -- on an iterator
 *     "a walk's visit erased the record it was handed"         walk (walk_holding allows it)
 * and a safe set's destructor and clear() mark every hook detached, O(n). The checks cost about 2
 * instructions per insertion or erasure, 3 or 4 per iteration step and none per search. With the
 * mode off the hook is the bare 24-byte header, trivially destructible, and no check costs
 * anything: its instruction counts are those of a plain e_avl_node hook. A record
 * type must see one mode in every translation unit of a program: define POMEL_AVL_SAFE_LINK the
 * same everywhere, or name basic_set_hook<true> or <false>.
 *
 * Keys without key records. Each operation of the engine fixes which argument of its comparison
 * is the key (search and the neighbours: the second; deletion: the first; insertion: the new node
 * first, a tree node second). So the set hands the engine a pointer to the bare key value together
 * with a comparison made for that operation, which knows which side is a key and which a node.
 *
 * Exceptions. The set throws nothing of its own. Members marked noexcept call no code of the
 * user's, but for compare_nodes and check(), which do and end the process if it throws (each says
 * so). The others pass on whatever the user's code throws (KeyOf, Compare, the conversion of a
 * lookup key, visit, hold, release, disposer), with the guarantee each states. A comparison throws
 * before anything is written, since every comparison of a mutation comes before its first write:
 * a member that only compares leaves the set exactly as it was (the strong guarantee). The set
 * compiles without exceptions too (-fno-exceptions).
 *
 * The set owns no record. Records must stay at their address while linked, and a record's key
 * must not change while it is linked.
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
#include <cstdint>
#include <cstring>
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

#ifndef POMEL_AVL_SAFE_LINK
#ifdef NDEBUG
#define POMEL_AVL_SAFE_LINK 0
#else
#define POMEL_AVL_SAFE_LINK 1
#endif
#endif

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define POMEL_AVL_HAS_EXCEPTIONS 1
#else
#define POMEL_AVL_HAS_EXCEPTIONS 0
#endif

namespace pomel_avl
{

namespace detail
{

/* A misuse caught in safe-link mode: the process ends as a failed assert() does, the message
 * naming the misuse and where the member that caught it. */
[[noreturn]] __attribute__((cold, noinline)) inline void misuse(const char *what,
                                                                const char *where) noexcept
{
    __assert_fail(what, __FILE__, __LINE__, where);
}

/* The state of a hook that belongs to no tree: what e_avl_delete leaves, written at construction.
 * Copies start detached too (a copy of a record is not in its original's trees), and assignment
 * leaves the target's links alone, as Boost.Intrusive's hooks do. */
class hook_base : public e_avl_node
{
  public:
    hook_base() noexcept : e_avl_node{nullptr, nullptr, internal::E_AVL_DETACHED, 0} {}
    hook_base(const hook_base &) noexcept : hook_base() {}
    hook_base &operator=(const hook_base &) noexcept { return *this; }
    ~hook_base() = default;

    /* Whether the hook is linked into a tree: every state but detached. O(1). Exact only in
     * safe-link mode, which detaches a hook on every way out of a set; an unchecked hook keeps
     * its stale links after clear(), a range erase or the set's end, and then still reads as
     * linked (not checked). */
    bool is_linked() const noexcept { return right_thread != internal::E_AVL_DETACHED; }
};

} // namespace detail

/*
 * The hook of a record in a pomel_avl::set: an e_avl_node, 24 bytes, layout-compatible with it
 * (the header is its base, at offset 0), constructed detached. SafeLink: the safe-link checks
 * (see the top of this file); its destructor then stops the process if the hook is still linked.
 * Without them it is trivially destructible and costs nothing over the bare header.
 */
template <bool SafeLink = (POMEL_AVL_SAFE_LINK != 0)> class basic_set_hook;

template <> class basic_set_hook<false> : public detail::hook_base
{
};

template <> class basic_set_hook<true> : public detail::hook_base
{
  public:
    basic_set_hook() noexcept = default;
    basic_set_hook(const basic_set_hook &) noexcept = default;
    basic_set_hook &operator=(const basic_set_hook &) noexcept = default;
    ~basic_set_hook()
    {
        if (is_linked()) {
            detail::misuse("destroying a record whose hook is still linked",
                           "pomel_avl::set_hook::~set_hook");
        }
    }
};

/* The hook in the mode of this translation unit (POMEL_AVL_SAFE_LINK). */
using set_hook = basic_set_hook<>;

static_assert(sizeof(basic_set_hook<true>) == sizeof(e_avl_node) &&
              sizeof(basic_set_hook<false>) == sizeof(e_avl_node) &&
              std::is_standard_layout_v<basic_set_hook<true>> &&
              std::is_standard_layout_v<basic_set_hook<false>>);
static_assert(std::is_trivially_destructible_v<basic_set_hook<false>>);

/*
 * Key extractor for a key that is a data member: key_member<&Record::id> gives Record::id by
 * reference, so a key is never copied to be compared.
 */
template <auto Member> struct key_member {
    static_assert(std::is_member_object_pointer_v<decltype(Member)>,
                  "pomel_avl::key_member: Member must point to a data member, e.g. &Record::id");

    template <class R, class M = decltype(Member),
              std::enable_if_t<std::is_member_object_pointer_v<M>, int> = 0>
    constexpr decltype(auto) operator()(const R &record) const noexcept
    {
        return (record.*Member);
    }
};

/* Set option: with constant_time_size<true> the set keeps a count of its records, so that size()
 * is O(1) (and, in C++20, the set is a std::ranges::sized_range); it costs a word in the set and
 * one addition per insertion or erasure. Without it (the default) size() counts, O(n). */
template <bool Enabled> struct constant_time_size {
    static constexpr bool value = Enabled;
};

namespace detail
{

template <class T> struct member_pointer : std::false_type {
    using member = void;
    using owner = void;
};
template <class M, class C> struct member_pointer<M C::*> : std::true_type {
    using member = M;
    using owner = C;
};

/* What a hook member may be: the bare header (no checks) or a set hook (checks as its mode). */
template <class M> struct hook_traits {
    static constexpr bool is_hook = false;
    static constexpr bool safe_link = false;
};
template <> struct hook_traits<e_avl_node> {
    static constexpr bool is_hook = true;
    static constexpr bool safe_link = false;
};
template <bool S> struct hook_traits<basic_set_hook<S>> {
    static constexpr bool is_hook = true;
    static constexpr bool safe_link = S;
};

// Hook names a header member of Record or of one of its bases.
template <class Record, auto Hook> constexpr bool is_hook_of()
{
    using P = decltype(Hook);
    if constexpr (member_pointer<P>::value) {
        using owner = typename member_pointer<P>::owner;
        return hook_traits<typename member_pointer<P>::member>::is_hook &&
               (std::is_same_v<owner, Record> || std::is_base_of_v<owner, Record>);
    } else {
        return false;
    }
}

// ... and the member lies at a fixed offset of Record: not in a virtual or an ambiguous base.
template <class Record, auto Hook> constexpr bool hook_at_fixed_offset()
{
    if constexpr (is_hook_of<Record, Hook>()) {
        using M = typename member_pointer<decltype(Hook)>::member;
        return std::is_convertible_v<decltype(Hook), M Record::*>;
    } else {
        return true;
    }
}

template <class Record, auto Hook> constexpr bool usable_hook()
{
    return is_hook_of<Record, Hook>() && hook_at_fixed_offset<Record, Hook>();
}

// The byte offset of the hook in its record. gcc and clang (the Itanium C++ ABI, every Linux
// target) represent a pointer to data member as the member's offset from the start of the
// object, and the copy folds to a constant whenever optimisation is on.
template <class Record, auto Hook> inline std::ptrdiff_t hook_offset() noexcept
{
    using M = typename member_pointer<decltype(Hook)>::member;
    static constexpr M Record::*hook = Hook;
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

template <class T>
constexpr bool is_stateless_v = std::is_empty_v<T> &&std::is_default_constructible_v<T>;

template <class> constexpr bool dependent_false = false;

// A key_member given something other than a data member has said so itself; the set then checks
// a stand-in, so that no second error follows (clang takes the broken class as invalid).
template <class KeyOf> constexpr bool is_broken_key_member = false;
template <auto Member>
constexpr bool is_broken_key_member<key_member<Member>> =
    !std::is_member_object_pointer_v<decltype(Member)>;
struct stand_in_key {
    template <class R> int operator()(const R &) const noexcept { return 0; }
};
template <class KeyOf>
using checked_key_of = std::conditional_t<is_broken_key_member<KeyOf>, stand_in_key, KeyOf>;

// The options of a set: each must be known, and constant_time_size<true> asks for a count.
template <class O> struct is_option : std::false_type {
};
template <bool B> struct is_option<constant_time_size<B>> : std::true_type {
};
template <class O> struct counts : std::false_type {
};
template <bool B> struct counts<constant_time_size<B>> : std::bool_constant<B> {
};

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
 * Keys are unique: a record whose key is already present is refused. Every member is inline. The
 * set is movable, not copyable (a copy would share the records). n below is the number of records.
 *
 * Complexity: a keyed operation is one descent, O(log n), with one or two comparisons per level;
 * ++ on an iterator follows a thread or descends once to the leftmost node of a right subtree
 * (O(1) amortised over an iteration, no comparison); -- has no thread to follow and makes a keyed
 * descent from the root, O(log n).
 */
template <class Record, auto Hook, class KeyOf, class Compare = std::less<>, class... Options>
class set
    : private detail::set_storage<
          detail::hook_traits<typename detail::member_pointer<decltype(Hook)>::member>::safe_link,
          (detail::counts<Options>::value || ...)>
{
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
    using key_type_of = typename detail::key_result<detail::checked_key_of<KeyOf>, Record>::type;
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
    static_assert(!detail::is_stateless_v<Compare> ||
                      !std::is_invocable_v<const detail::checked_key_of<KeyOf> &, const Record &> ||
                      detail::compares<Compare, key_type_of, key_type_of>(),
                  "pomel_avl::set: Compare must be callable as Compare{}(key, key) and answer "
                  "bool (a strict weak order such as std::less), not a three-way result");
    static_assert((detail::is_option<Options>::value && ...),
                  "pomel_avl::set: unknown option; the set takes pomel_avl::constant_time_size<B>");

    using hook_type = typename detail::member_pointer<decltype(Hook)>::member;
    static constexpr bool usable = detail::usable_hook<Record, Hook>();

  public:
    /* Whether this set makes the safe-link checks (its hook is a safe basic_set_hook). */
    static constexpr bool safe_link = detail::hook_traits<hook_type>::safe_link;
    /* Whether size() is O(1) (option constant_time_size<true>). */
    static constexpr bool constant_time_size = (detail::counts<Options>::value || ...);

    using record_type = Record;
    using key_type = key_type_of;
    using key_extractor = KeyOf;
    using key_compare = Compare;
    using value_type = Record;
    using reference = Record &;
    using const_reference = const Record &;
    using pointer = Record *;
    using const_pointer = const Record *;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    /* Bidirectional iterator: it holds the record's header (NULL at end()) and the set's root
     * slot. ++ follows the thread or descends once, no comparison, O(1) amortised; noexcept. --
     * descends to the last record of the current one's left subtree when it has one, with no
     * comparison; otherwise, since there is no thread back, it makes a keyed descent from the
     * root with the current record's key, O(log n), and throws what KeyOf or Compare throws.
     * --end() is the last record. Erasing other records leaves an iterator valid; erasing its own
     * record leaves it unable to move (safe-link: checked); moving or swapping the set leaves its
     * iterators able to go forward only, since -- reads the set's root slot (-- on them is
     * undefined, not checked). */
    template <bool Const> class basic_iterator
    {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const Record *, Record *>;
        using reference = std::conditional_t<Const, const Record &, Record &>;

        constexpr basic_iterator() noexcept = default;
        /* iterator converts to const_iterator. */
        template <bool C = Const, class = std::enable_if_t<C>>
        basic_iterator(const basic_iterator<false> &other) noexcept
            : node_(other.node_), root_slot_(other.root_slot_)
        {
        }

        reference operator*() const noexcept { return *record_of(node_); }
        pointer operator->() const noexcept { return record_of(node_); }
        basic_iterator &operator++() noexcept
        {
            node_ = set::forward(node_);
            return *this;
        }
        basic_iterator operator++(int) noexcept
        {
            basic_iterator old = *this;
            ++*this;
            return old;
        }
        basic_iterator &operator--()
        {
            node_ = set::back(*root_slot_, node_);
            return *this;
        }
        basic_iterator operator--(int)
        {
            basic_iterator old = *this;
            --*this;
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
        friend class set;
        friend class basic_iterator<!Const>;
        template <bool> friend class basic_reverse_iterator;
        basic_iterator(e_avl_node *node, e_avl_node *const *root_slot) noexcept
            : node_(node), root_slot_(root_slot)
        {
        }

        e_avl_node *node_ = nullptr;
        e_avl_node *const *root_slot_ = nullptr;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    /* Reverse iterator. It stands on the record it names (rend(): NULL), so * costs nothing and
     * ++ is one step back as the iterator's --, O(log n) at most, where std::reverse_iterator
     * would step back for every * as well. -- follows the thread, noexcept. base() is the
     * forward iterator to the record after it, as for std::reverse_iterator. */
    template <bool Const> class basic_reverse_iterator
    {
      public:
        using iterator_type = basic_iterator<Const>;
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = typename iterator_type::pointer;
        using reference = typename iterator_type::reference;

        constexpr basic_reverse_iterator() noexcept = default;
        /* Names the record before it, as std::reverse_iterator(it) does. O(log n). */
        explicit basic_reverse_iterator(iterator_type it)
            : node_(set::back(*it.root_slot_, it.node_)), root_slot_(it.root_slot_)
        {
        }
        template <bool C = Const, class = std::enable_if_t<C>>
        basic_reverse_iterator(const basic_reverse_iterator<false> &other) noexcept
            : node_(other.node_), root_slot_(other.root_slot_)
        {
        }

        /* The forward iterator to the record after this one: begin() for rend(). */
        iterator_type base() const noexcept
        {
            return iterator_type(node_ == nullptr ? internal::e_avl_get_first(*root_slot_)
                                                  : set::forward(node_),
                                 root_slot_);
        }
        reference operator*() const noexcept { return *record_of(node_); }
        pointer operator->() const noexcept { return record_of(node_); }
        basic_reverse_iterator &operator++()
        {
            node_ = set::back(*root_slot_, node_);
            return *this;
        }
        basic_reverse_iterator operator++(int)
        {
            basic_reverse_iterator old = *this;
            ++*this;
            return old;
        }
        basic_reverse_iterator &operator--() noexcept
        {
            node_ = node_ == nullptr ? internal::e_avl_get_first(*root_slot_) : set::forward(node_);
            return *this;
        }
        basic_reverse_iterator operator--(int) noexcept
        {
            basic_reverse_iterator old = *this;
            --*this;
            return old;
        }
        friend bool operator==(const basic_reverse_iterator &a,
                               const basic_reverse_iterator &b) noexcept
        {
            return a.node_ == b.node_;
        }
        friend bool operator!=(const basic_reverse_iterator &a,
                               const basic_reverse_iterator &b) noexcept
        {
            return a.node_ != b.node_;
        }

      private:
        friend class set;
        friend class basic_reverse_iterator<!Const>;
        basic_reverse_iterator(e_avl_node *node, e_avl_node *const *root_slot) noexcept
            : node_(node), root_slot_(root_slot)
        {
        }

        e_avl_node *node_ = nullptr;
        e_avl_node *const *root_slot_ = nullptr;
    };
    using reverse_iterator = basic_reverse_iterator<false>;
    using const_reverse_iterator = basic_reverse_iterator<true>;

    /* What insert_check learnt for insert_commit: the way down to the empty link where the key
     * belongs. Opaque; good for one insert_commit on the set as insert_check left it. */
    class insert_commit_data
    {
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
    /* Takes other's records; other is left empty. O(1), noexcept. other's iterators keep
     * stepping forward but no longer back. */
    set(set &&other) noexcept { swap(other); }
    /* Swaps, so that no record of either tree is lost. O(1), noexcept. */
    set &operator=(set &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /* Leaves the records where they are; safe-link: marks every hook detached, O(n). noexcept. */
    ~set() = default;
    /* O(1), noexcept. Iterators keep stepping forward but no longer back. */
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
    static Record *record_of(e_avl_node *node) noexcept
    {
        return reinterpret_cast<Record *>(reinterpret_cast<char *>(node) - offset());
    }
    static const Record *record_of(const e_avl_node *node) noexcept
    {
        return reinterpret_cast<const Record *>(reinterpret_cast<const char *>(node) - offset());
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
        return three_way(node_key(a), node_key(b));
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
    std::pair<iterator, bool> insert(Record &record)
    {
        e_avl_node *node = node_of(record);
        require_unlinked(node, "pomel_avl::set::insert");
        int height_changed;
        e_avl_node *present = nullptr;
        if (internal::e_avl_insert(&this->root_, node, &height_changed,
                                   held_key_then_node<key_type>{key_of(record)},
                                   &present) != nullptr) {
            added(1);
            return {make_iterator(node), true};
        }
        return {make_iterator(present), false};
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
        added(1);
        return make_iterator(node);
    }

    /* ---- Erasure ------------------------------------------------------------------------ */

    /* Unlinks this very record, which is left detached and may be inserted again.
     * Returns: true; false when it is not in the set, even if another record with the same key
     *   is (that one stays).
     * Requires: safe-link: the hook is linked (checked), here or in another set of this hook.
     * Complexity: one descent, O(log n) (an equal key on another node answers "less", and since
     *   keys are unique nothing below it can match), possibly a rotation at every level.
     * Throws: what KeyOf or Compare throws; the set is then unchanged (strong). */
    bool erase(Record &record)
    {
        e_avl_node *node = node_of(record);
        require_linked(node, "pomel_avl::set::erase");
        int height_changed;
        if (internal::e_avl_delete(&this->root_, node, &height_changed, this_node{}) == nullptr) {
            return false;
        }
        added(-1);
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

    /* Unlinks the record with this key. Returns: it, detached; NULL when there is none.
     * Complexity: one descent, O(log n). Throws: as erase(record) (strong). */
    template <class K = key_type> Record *erase_key(const K &key)
    {
        const auto &k = lookup_key<K>(key);
        using L = std::remove_cv_t<std::remove_reference_t<decltype(k)>>;
        int height_changed;
        Record *record = record_or_null(internal::e_avl_delete(
            &this->root_, std::addressof(k), &height_changed, held_key_then_node<L>{k}));
        if (record != nullptr) {
            added(-1);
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
        added_reset(0);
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
            added_reset(0);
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
                added_reset(left);
                throw;
            }
#endif
        }
    }

    /* Not a member any more: clear() unlinks without handing records over, and
     * clear_and_dispose(disposer) hands them over. */
    template <class Disposer> void clear(Disposer &&)
    {
        static_assert(detail::dependent_false<Disposer>,
                      "pomel_avl::set::clear(dispose) is now clear_and_dispose(dispose); clear() "
                      "empties the set without handing the records over");
    }

    /* ---- Lookup ------------------------------------------------------------------------- *
     * Each is one descent, O(log n), and writes nothing; each throws what KeyOf, Compare or the
     * conversion of the lookup key throws, leaving the set as it was. */

    /* The record with this key; end() when there is none. */
    template <class K = key_type> iterator find(const K &key)
    {
        return make_iterator(find_node(lookup_key<K>(key)));
    }
    template <class K = key_type> const_iterator find(const K &key) const
    {
        return make_iterator(find_node(lookup_key<K>(key)));
    }
    /* 1 when a record has this key, else 0. */
    template <class K = key_type> size_type count(const K &key) const
    {
        return find_node(lookup_key<K>(key)) != nullptr ? 1 : 0;
    }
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
    /* {lower_bound, upper_bound}: the record with this key and the one after it, or twice the
     * place where it would be. One descent and one more comparison. */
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
     * Complexity: O(n), plus one descent, O(log n), after each record that its visit erased.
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
            return internal::e_avl_walk_holding(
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
    void dump() const { internal::e_avl_show_tree(this->root_, node_order{}); }

    /* Every invariant under this set's order (pomel_avl_check.h), with the record count when
     * expected_count is given. O(n), bounded stack. noexcept (it compares through
     * compare_nodes). */
    e_avl_check_result check(std::size_t expected_count = E_AVL_CHECK_ANY_COUNT) const noexcept
    {
        return e_avl_check_tree(this->root_, &compare_nodes, expected_count);
    }

    /* ---- The C tree --------------------------------------------------------------------- */

    /* The root node, for the C functions that take a tree by its root. O(1), noexcept. */
    e_avl_node *root() const noexcept { return this->root_; }
    /* The root slot, for those that take its address. Changes made through it are not counted
     * by constant_time_size. O(1), noexcept. */
    e_avl_node **root_slot() noexcept { return &this->root_; }

  private:
    static std::ptrdiff_t offset() noexcept
    {
        if constexpr (usable) {
            return detail::hook_offset<Record, Hook>();
        } else {
            return 0;
        }
    }

    static decltype(auto) node_key(const void *node)
    {
        return KeyOf{}(*record_of(static_cast<const e_avl_node *>(node)));
    }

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

    void added(int records) noexcept
    {
        if constexpr (constant_time_size) {
            this->count_ += static_cast<std::size_t>(records);
        } else {
            static_cast<void>(records);
        }
    }
    void added_reset(std::size_t records) noexcept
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
            if (__builtin_expect(node->right_thread != internal::E_AVL_DETACHED, 0)) {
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
            if (__builtin_expect(node->right_thread == internal::E_AVL_DETACHED, 0)) {
                detail::misuse("erasing a record whose hook is not linked", where);
            }
        } else {
            static_cast<void>(node);
            static_cast<void>(where);
        }
    }

    /* The steps of the iterators. forward: by thread, NULL after the last record. back: from
     * node (NULL: the end) to the record before it: the last of node's left subtree when it has
     * one, else by a keyed descent with node's key; NULL before the first. */
    static e_avl_node *forward(e_avl_node *node) noexcept
    {
        if constexpr (safe_link) {
            if (__builtin_expect(node != nullptr && node->right_thread == internal::E_AVL_DETACHED,
                                 0)) {
                detail::misuse("advancing an iterator whose record was erased",
                               "pomel_avl::set::iterator::operator++");
            }
        }
        return internal::e_avl_get_next_threaded(node);
    }
    static e_avl_node *back(e_avl_node *root, e_avl_node *node)
    {
        if (node == nullptr) {
            return internal::e_avl_get_last(root);
        }
        if constexpr (safe_link) {
            if (__builtin_expect(node->right_thread == internal::E_AVL_DETACHED, 0)) {
                detail::misuse("moving back an iterator whose record was erased",
                               "pomel_avl::set::iterator::operator--");
            }
        }
        if (node->left != nullptr) {
            return internal::e_avl_rightmost(node->left);
        }
        const auto &key = KeyOf{}(*record_of(node));
        return internal::e_avl_get_prev(root, std::addressof(key), below_key<key_type>{});
    }

    // Compare's answer. A pair of types it cannot order has already failed a static_assert
    // with its message; answering false then keeps the compiler from piling errors on it.
    template <class A, class B> static bool less_than(const A &a, const B &b)
    {
        if constexpr (detail::compares<Compare, A, B>()) {
            const Compare less{};
            return static_cast<bool>(less(a, b));
        } else {
            return false;
        }
    }

    // E_AVL_LESS, E_AVL_EQUAL or E_AVL_GREATER, in the form that is fastest where it is used.
    //
    // three_way serves descents that turn without a branch (search, and the C comparator
    // compare_nodes): for scalar keys both comparisons are made and combined without a branch,
    // since a descent's turn is a coin toss that no predictor learns. callgrind's branch
    // simulator, 100,000 uint64_t keys, per search hit: 326 instructions and 1.0 mispredicted
    // branch, against 284 and 8.9 with the short-circuit form.
    //
    // three_way_branching serves the mutating descents, which branch on the answer anyway
    // (e_avl_path::step): there the short-circuit form lets the compiler fold the comparison's
    // branch into that one, and the branch-free form only adds work (insertion: 536 instructions
    // per operation against 423, with as many mispredictions). Keys other than scalars always
    // short-circuit: the second comparison, which may be dear (strings), is made only when the
    // first says "not less". Integer keys of one type under std::less need no second comparison:
    // two integers are equivalent exactly when they are equal, and one compare instruction
    // answers both tests (at n = 100,000, after the key is taken once: insertion 459 to 427
    // instructions per operation in ascending order, deletion 405 to 382).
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
        if constexpr (std::is_integral_v<A> && std::is_same_v<A, B> &&
                      (std::is_same_v<Compare, std::less<>> ||
                       std::is_same_v<Compare, std::less<A>>)) {
            if (a < b) {
                return E_AVL_LESS;
            }
            return a == b ? E_AVL_EQUAL : E_AVL_GREATER;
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
        int operator()(const void *a, const void *b) const
        {
            return three_way_branching(node_key(a), node_key(b));
        }
    };

    /* Search: (tree node, key). */
    template <class K> struct node_then_key {
        int operator()(const e_avl_node *node, const K *key) const
        {
            return three_way(node_key(node), *key);
        }
    };

    /* Insertion, deletion by key and the insertion check: (the new node or the key, tree node).
     * The key comes in once, as the comparison is made: a scalar by value, so that the descent
     * keeps it in a register, anything else by reference. The engine's first argument stands
     * for the same key and is not read. */
    template <class K> struct held_key_then_node {
        std::conditional_t<std::is_scalar_v<K>, K, const K &> key;
        int operator()(const void *, const void *node) const
        {
            return three_way_branching(key, node_key(node));
        }
    };

    /* Deletion of one record: equal only to itself. */
    struct this_node {
        int operator()(const e_avl_node *a, const e_avl_node *b) const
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
        int operator()(const e_avl_node *node, const K *key) const
        {
            return less_than(node_key(node), *key) ? E_AVL_LESS : E_AVL_GREATER;
        }
    };

    /* Greater exactly when the node orders after the key: the key sits just above its value. */
    template <class K> struct above_key {
        int operator()(const e_avl_node *node, const K *key) const
        {
            return less_than(*key, node_key(node)) ? E_AVL_GREATER : E_AVL_LESS;
        }
    };

    template <class K> e_avl_node *find_node(const K &key) const
    {
        return internal::e_avl_search(this->root_, std::addressof(key), node_then_key<K>{});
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
        if (lower != nullptr && !less_than(key, node_key(lower))) {
            upper = internal::e_avl_get_next_threaded(lower);
        }
        return {It(lower, &this->root_), It(upper, &this->root_)};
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
                           if (__builtin_expect(node->right_thread == internal::E_AVL_DETACHED,
                                                0)) {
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

#endif /* POMEL_AVL_HPP */
