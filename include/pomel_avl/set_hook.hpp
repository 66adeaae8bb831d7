// SPDX-License-Identifier: MIT
/*
 * pomel_avl/set_hook.hpp - the hook a record embeds to be linked into a pomel_avl::set, and the
 * detached test that the safe-link checks make on it.
 */
#ifndef POMEL_AVL_SET_HOOK_HPP
#define POMEL_AVL_SET_HOOK_HPP

#include "pomel_avl/config.hpp"

#include <type_traits>

namespace pomel_avl
{

namespace detail
{

/* Whether a header is detached, in no tree: the state e_avl_delete leaves and a hook starts in.
 * O(1). */
inline bool is_detached(const e_avl_node *node) noexcept
{
    return node->right_thread == internal::E_AVL_DETACHED;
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
    bool is_linked() const noexcept { return !is_detached(this); }
};

} // namespace detail

/*
 * The hook of a record in a pomel_avl::set: an e_avl_node, 24 bytes, layout-compatible with it
 * (the header is its base, at offset 0), constructed detached. SafeLink: the safe-link checks
 * (see pomel_avl.hpp); its destructor then stops the process if the hook is still linked.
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
                           detail::call_site{__FILE__, __LINE__, "pomel_avl::set_hook::~set_hook"});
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

} // namespace pomel_avl

#endif /* POMEL_AVL_SET_HOOK_HPP */
