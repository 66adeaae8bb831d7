// SPDX-License-Identifier: MIT
/*
 * pomel_avl/options.hpp - what a set is made of: the key extractor key_member, the option
 * constant_time_size, the traits that check a set's arguments, and set_traits, which finds a
 * record from its header and the key in a record.
 */
#ifndef POMEL_AVL_OPTIONS_HPP
#define POMEL_AVL_OPTIONS_HPP

#include "pomel_avl/set_hook.hpp"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace pomel_avl
{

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

template <class T>
constexpr bool is_stateless_v = std::is_empty_v<T> &&std::is_default_constructible_v<T>;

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

// The multiset's mark among a set's options: equal keys are allowed, and an insertion always
// links. pomel_avl::multiset passes it; it is no option of its own for users.
struct equal_keys {
};
template <> struct is_option<equal_keys> : std::true_type {
};
template <class O> struct allows_equal_keys : std::is_same<O, equal_keys> {
};

/* What the set, its iterators and its comparisons share: the record around a header, where the
 * hook lies, the key in a record, and whether keys are unique (a set) or not (a multiset). A Hook
 * that names no usable hook member gives offset 0, so that only the set's static_assert that
 * names the problem fires. */
template <class Record, auto Hook, class KeyOf, class Compare, bool UniqueKeys = true>
struct set_traits {
    using record_type = Record;
    using hook_type = typename member_pointer<decltype(Hook)>::member;
    using key_type = typename key_result<checked_key_of<KeyOf>, Record>::type;
    using key_extractor = KeyOf;
    using key_compare = Compare;

    /* Whether the safe-link checks are made (the hook is a safe basic_set_hook). */
    static constexpr bool safe_link = hook_traits<hook_type>::safe_link;
    /* Whether at most one record has a given key. */
    static constexpr bool unique_keys = UniqueKeys;

    static std::ptrdiff_t offset() noexcept
    {
        if constexpr (usable_hook<Record, Hook>()) {
            return hook_offset<Record, Hook>();
        } else {
            return 0;
        }
    }
    static Record *record_of(e_avl_node *node) noexcept
    {
        return reinterpret_cast<Record *>(reinterpret_cast<char *>(node) - offset());
    }
    static const Record *record_of(const e_avl_node *node) noexcept
    {
        return reinterpret_cast<const Record *>(reinterpret_cast<const char *>(node) - offset());
    }
    /* The key of the record around a header, as KeyOf gives it. */
    static decltype(auto) node_key(const void *node)
    {
        return KeyOf{}(*record_of(static_cast<const e_avl_node *>(node)));
    }
};

} // namespace detail

} // namespace pomel_avl

#endif /* POMEL_AVL_OPTIONS_HPP */
