// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/mutate.hpp - INTERNAL (see core.hpp): insertion and deletion and their
 * descent path.
 *
 * Both mutations descend once from a slot, calling the comparator at every level before anything
 * is written, and keep the slots they pass in an e_avl_path; the descents turn without a branch,
 * as the lookups do, reading both links of a node while the comparator runs
 * (e_avl_path::step_answer), and they fetch the nodes ahead only below the top levels of the
 * tree (e_avl_path::descend). Once the node is linked or unlinked, the path hands its levels to
 * the repairs of rebalance.hpp, bottom-up while the subtree below each changed height.
 *
 * Compare is called as compare(new node, tree node) by insertion and compare(key, tree node) by
 * deletion, answering E_AVL_LESS, E_AVL_EQUAL or E_AVL_GREATER; any other answer aborts.
 */
#ifndef POMEL_AVL_INTERNAL_MUTATE_HPP
#define POMEL_AVL_INTERNAL_MUTATE_HPP

#include "core.hpp"
#include "rebalance.hpp"

#include <type_traits>

namespace pomel_avl::internal
{

/* Whether Compare hands over its two integer keys, held() and of(node), for a descent to compare
 * itself instead of calling it (the C++ set's integer keys under std::less; compare.hpp). */
template <class Compare, class = void> struct e_avl_splits_answer : std::false_type {
};
template <class Compare>
struct e_avl_splits_answer<Compare, std::enable_if_t<Compare::splits_answer>> : std::true_type {
};

/* ---- The descent path ------------------------------------------------------------------------ */

/* Whether the slot that holds x, owned by parent (NULL at the top), is an empty link: NULL, or
 * parent's thread (parent's right link in thread state, which holds x). A thread is never
 * followed. */
inline bool e_avl_is_empty_slot(const e_avl_node *x, const e_avl_node *parent)
{
    if (x == nullptr) {
        return true;
    }
    return parent != nullptr && parent->right_thread == E_AVL_THREAD && parent->right == x;
}

/* Makes answer opaque to the compiler, so that an inlined comparison is computed as a value and
 * the turn it gives stays a value too, instead of being split into the branches that
 * e_avl_path::step_answer avoids. */
inline void e_avl_hide_answer(int &answer) { __asm__("" : "+r"(answer)); }

/* How many slots a mutating descent keeps on its own stack. An AVL tree of height h holds at least
 * F(h+2) - 1 nodes (F the Fibonacci numbers), and 24-byte nodes in a 64-bit address space number
 * fewer than 2^60, so a valid tree is less than 87 levels high. A descent that goes deeper (a tree
 * whose balance factors lie) hands the rest over to a fresh call of itself, so no depth overflows
 * the path. */
constexpr int E_AVL_PATH_MAX = 96;

/* How many levels at the top of a descent are taken without fetching the children ahead and
 * without testing the path's bound. Every operation passes the top of the tree, so its nodes stay
 * in the cache: 12 levels hold 4095 nodes, in records of up to 64 bytes 256 KiB, which the second
 * level cache of current cores holds, and all of a tree of a thousand nodes. Fetching their
 * children ahead only costs instructions, and no path fills up within them. */
constexpr int E_AVL_TOP_LEVELS = 12;

/* The slots that a descent passed, from the top down. */
class e_avl_path
{
  public:
    /* A full path takes no more slots: the descent carries on in a fresh call from the slot it
     * stands on, and repairs the levels recorded here once that call returns. */
    bool full() const { return depth_ == E_AVL_PATH_MAX; }

    /* Runs the levels of a descent for key from slot and its node x, on a fresh path: each level
     * is a Step::take, which asks for both children of x ahead when Fetch is true
     * (e_avl_prefetch_children), records a level in the count it is given, moves slot and x down
     * and answers whether the descent ends there. The top E_AVL_TOP_LEVELS levels are written
     * out one after another, with no fetch and no bound; below them two levels a round, each
     * fetching, the path's bound tested every second level. True when a step ended the descent,
     * false when the path is full. The descent and its steps are always inlined, the comparison
     * with them, so that slot, x and the count of levels stay in registers from level to level;
     * the count is written back to the path once, where the descent ends (a store at every level
     * would stay, since the one-byte load of a node's state may alias it). */
    template <class Step, class Key, class Compare>
    __attribute__((always_inline)) bool descend(e_avl_node **&slot, e_avl_node *&x, const Key &key,
                                                Compare &compare)
    {
        static_assert((E_AVL_PATH_MAX - E_AVL_TOP_LEVELS) % 2 == 0 &&
                          E_AVL_TOP_LEVELS < E_AVL_PATH_MAX,
                      "the path fills up at the end of a round below the top");
        int depth = depth_;
        /* Unrolled, so that the top's levels test no count either. */
#pragma GCC unroll E_AVL_TOP_LEVELS
        for (int level = 0; level < E_AVL_TOP_LEVELS; ++level) {
            if (Step::template take<false>(*this, depth, slot, x, key, compare)) {
                depth_ = depth;
                return true;
            }
        }
        for (;;) {
            if (Step::template take<true>(*this, depth, slot, x, key, compare) ||
                Step::template take<true>(*this, depth, slot, x, key, compare)) {
                depth_ = depth;
                return true;
            }
            if (__builtin_expect(depth == E_AVL_PATH_MAX, 0)) {
                depth_ = depth;
                return false;
            }
        }
    }

    /* As step_to, for an answer that e_avl_is_turn accepted, taken as it stands: E_AVL_LESS is 0
     * and E_AVL_GREATER 2 (the caller keeps the answer a value, e_avl_hide_answer). */
    bool step_answer(int &depth, e_avl_node **&slot, e_avl_node *&x, int answer)
    {
        static_assert(E_AVL_LESS == 0, "a left turn is 0");
        return step_to(depth, slot, x, static_cast<unsigned>(answer));
    }

    /* As step_to, for a turn given as whether it goes right. The empty asm hides where the turn
     * comes from, so that the compiler keeps it as a value instead of splitting the step into
     * the branches it avoids. */
    bool step_unbranched(int &depth, e_avl_node **&slot, e_avl_node *&x, bool right_turn)
    {
        unsigned turn = static_cast<unsigned>(right_turn);
        __asm__("" : "+r"(turn));
        return step_to(depth, slot, x, turn);
    }

    /* Records the level of slot, whose node x the comparator answer sends down one side, and
     * moves slot and x down to that link. True when the link is empty: NULL, or a right link that
     * holds x's thread (a left link never holds one); x is then NULL. */
    bool step(e_avl_node **&slot, e_avl_node *&x, int answer)
    {
        slots_[depth_++] = slot;
        if (answer == E_AVL_LESS) {
            slot = &x->left;
            x = x->left;
            return x == nullptr;
        }
        slot = &x->right;
        x = x->right_thread == E_AVL_THREAD ? nullptr : x->right;
        return x == nullptr;
    }

    /* As step_to, for the turn of two integer keys: left when key orders before node_key. On
     * x86-64 the turn is taken from the flags of their compare instruction by the conditional
     * moves; elsewhere step_to takes the comparison's value. */
    template <class K>
    bool step_before(int &depth, e_avl_node **&slot, e_avl_node *&x, K key, K node_key)
    {
        static_assert(std::is_integral_v<K>, "the keys are integers");
#if defined(__x86_64__)
        slots_[depth++] = slot;
        e_avl_node *left = x->left;
        /* No call is made in these descents, so a NULL in a register costs nothing. */
        e_avl_node *next =
            e_avl_select_if_equal<e_avl_node>(x->right_thread, E_AVL_THREAD, nullptr, x->right);
        e_avl_node **left_slot = &x->left;
        e_avl_node **next_slot = &x->right;
        /* Both moves on the flags of one compare, "l" (less) for signed keys, "b" (below) for
         * unsigned ones, written in both of the compilers' dialects (e_avl_select_if_equal). */
#define E_AVL_MOVE_IF_BEFORE(cc)                                                                   \
    __asm__("cmp {%[b], %[a]|%[a], %[b]}\n\t"                                                      \
            "cmov" cc " {%[ls], %[s]|%[s], %[ls]}\n\t"                                             \
            "cmov" cc " {%[l], %[n]|%[n], %[l]}"                                                   \
            : [s] "+r"(next_slot), [n] "+r"(next)                                                  \
            : [a] "r"(a), [b] "r"(b), [ls] "r"(left_slot), [l] "r"(left)                           \
            : "cc")
        using wide = std::conditional_t<std::is_signed_v<K>, int64_t, uint64_t>;
        const wide a = key, b = node_key;
        if constexpr (std::is_signed_v<K>) {
            E_AVL_MOVE_IF_BEFORE("l");
        } else {
            E_AVL_MOVE_IF_BEFORE("b");
        }
#undef E_AVL_MOVE_IF_BEFORE
        slot = next_slot;
        x = next;
        return x == nullptr;
#else
        return step_to(depth, slot, x, static_cast<unsigned>(!(key < node_key)));
#endif
    }

    /* The node that owns the slot the descent stands on: the node of the last level recorded, or
     * top (the owner of the slot the descent began in) before the first. */
    e_avl_node *owner(e_avl_node *top) const { return depth_ == 0 ? top : *slots_[depth_ - 1]; }

    /* How many levels are recorded, and the slot of level i (0 the top). */
    int depth() const { return depth_; }
    e_avl_node **slot(int i) const { return slots_[i]; }

    /* Repairs the recorded levels bottom-up with Left and Right (e_avl_repair_path), from the one
     * above bottom, the slot the descent ended in. */
    template <e_avl_repair_fn Left, e_avl_repair_fn Right>
    void repair(e_avl_node **bottom, int *height_changed) const
    {
        e_avl_repair_path<Left, Right>(*this, bottom, height_changed);
    }

  private:
    /* The step of a turn that is 0 to go left and anything else to go right, taken without a
     * branch, as the search takes it: both links are read as soon as x is known, while the
     * comparison runs, and the turn only chooses between them by a conditional move, so that a
     * level waits for one load and the comparison, not for a second load whose address the turn
     * gives. The right link counts as empty when it holds x's thread (as in step); the left link
     * never holds one. */
    bool step_to(int &depth, e_avl_node **&slot, e_avl_node *&x, unsigned turn)
    {
        slots_[depth++] = slot;
        e_avl_node *const left = x->left;
        /* A mask, not a conditional move from NULL: behind a function pointer a NULL would take
         * one of the registers that a call leaves alone, and x would go to the stack and back
         * around every call. */
        const uintptr_t child_mask = 0 - static_cast<uintptr_t>(x->right_thread != E_AVL_THREAD);
        e_avl_node *const right =
            reinterpret_cast<e_avl_node *>(reinterpret_cast<uintptr_t>(x->right) & child_mask);
        slot = e_avl_select_if_equal<e_avl_node *>(turn, 0, &x->left, &x->right);
        x = e_avl_select_if_equal<e_avl_node>(turn, 0, left, right);
        return x == nullptr;
    }

    e_avl_node **slots_[E_AVL_PATH_MAX];
    int depth_ = 0;
};

/* The step of a descent (e_avl_path::descend) for key from x. Keyed (insertion and deletion):
 * the comparator's answer turns it as it stands (e_avl_path::step_answer), and it ends the
 * descent at a node that compares equal, which x then holds, or at an empty link, where x is
 * NULL; an answer outside 0..2 aborts. Otherwise (after equal keys, in a multiset): it goes left
 * on E_AVL_LESS and right on any other answer (e_avl_path::step_unbranched), and only an empty
 * link ends the descent. A comparison that hands over two integer keys (e_avl_splits_answer)
 * is not called: the step compares the keys itself, ends a keyed descent where they are equal,
 * and goes left where the key orders before the node's (e_avl_path::step_before), which are
 * exactly the answers the comparison would give. */
template <bool Keyed> struct e_avl_descent_step {
    template <bool Fetch, class Key, class Compare>
    __attribute__((always_inline)) static bool take(e_avl_path &path, int &depth,
                                                    e_avl_node **&slot, e_avl_node *&x,
                                                    const Key &key, Compare &compare)
    {
        if constexpr (Fetch) {
            e_avl_prefetch_children(x);
        }
        if constexpr (e_avl_splits_answer<Compare>::value) {
            const auto node_key = compare.of(x);
            if constexpr (Keyed) {
                if (__builtin_expect(compare.held() == node_key, 0)) {
                    return true;
                }
            }
            return path.step_before(depth, slot, x, compare.held(), node_key);
        } else {
            int answer = compare(key, x);
            if constexpr (Keyed) {
                e_avl_hide_answer(answer);
                if (__builtin_expect(!e_avl_is_turn(answer), 0)) {
                    E_AVL_ASSERT_ANSWER(answer);
                    return true;
                }
                return path.step_answer(depth, slot, x, answer);
            } else {
                return path.step_unbranched(depth, slot, x, answer != E_AVL_LESS);
            }
        }
    }
};

/* ---- Insertion ------------------------------------------------------------------------------- */

/* Links node as a leaf into the empty slot below parent (NULL at the top). A left leaf's successor
 * is its parent; a right leaf takes over the parent's thread, and the parent's right link becomes
 * a child. The subtree in slot grew. */
inline void e_avl_link_leaf(e_avl_node **slot, e_avl_node *parent, e_avl_node *node,
                            int *height_changed)
{
    *height_changed = 1;
    node->left = nullptr;
    if (parent != nullptr && e_avl_is_left_slot(slot, parent)) {
        node->right = parent;
    } else {
        node->right = parent != nullptr ? parent->right : nullptr;
        if (parent != nullptr) {
            parent->right_thread = E_AVL_CHILD;
        }
    }
    node->right_thread = E_AVL_THREAD;
    node->balance = 0;
    *slot = node;
}

/* Links node into the subtree in slot (parent owns the link, NULL at the top) and returns it; NULL,
 * with *height_changed 0 and nothing written in the tree, when a node there compares equal: that
 * node then goes to *present, when present is given (the C++ set names it; the C calls pass
 * none). An empty slot (e_avl_is_empty_slot) takes the node at once. The comparator calls all
 * come first; then the leaf is linked and the path repairs the growth. */
template <class Compare>
inline e_avl_node *e_avl_insert_recursive(e_avl_node **slot, e_avl_node *parent, e_avl_node *node,
                                          int *height_changed, Compare compare,
                                          e_avl_node **present = nullptr)
{
    e_avl_node *x = *slot;
    if (e_avl_is_empty_slot(x, parent)) {
        e_avl_link_leaf(slot, parent, node, height_changed);
        return node;
    }
    e_avl_path path;
    e_avl_node *result = node;
    if (__builtin_expect(!path.descend<e_avl_descent_step<true>>(slot, x, node, compare), 0)) {
        result = e_avl_insert_recursive(slot, path.owner(parent), node, height_changed, compare,
                                        present);
    } else if (x != nullptr) {
        *height_changed = 0;
        if (present != nullptr) {
            *present = x;
        }
        return nullptr;
    } else {
        e_avl_link_leaf(slot, path.owner(parent), node, height_changed);
    }
    path.repair<e_avl_rebalance_left_grown, e_avl_rebalance_right_grown>(slot, height_changed);
    return result;
}

/* Links node into the tree in *root_slot: node, or NULL when an equal key is present (that node
 * to *present, when given). NULL root_slot or node: NULL, nothing written. O(log n), at most one
 * rotation. */
template <class Compare>
inline e_avl_node *e_avl_insert(e_avl_node **root_slot, e_avl_node *node, int *height_changed,
                                Compare compare, e_avl_node **present = nullptr)
{
    if (root_slot == nullptr || node == nullptr) {
        return nullptr;
    }
    return e_avl_insert_recursive(root_slot, nullptr, node, height_changed, compare, present);
}

/* Links node into the subtree in slot after every node there that compares equal with it, for
 * trees that allow equal keys, and returns it; *height_changed as e_avl_insert's. compare(node,
 * tree node) answers E_AVL_LESS to go left and anything else to go right, so no answer refuses
 * the node or aborts. The comparator calls, the leaf link and the repairs are those of
 * e_avl_insert_recursive with every other answer read as E_AVL_GREATER, and so is the tree left;
 * only the descent differs: with two sides to go, not three, no answer ends it, and it takes
 * each turn as whether it goes right (e_avl_path::step_unbranched). O(log n), at most one
 * rotation. */
template <class Compare>
inline e_avl_node *e_avl_insert_after_equal(e_avl_node **slot, e_avl_node *parent, e_avl_node *node,
                                            int *height_changed, Compare compare)
{
    e_avl_node *x = *slot;
    if (e_avl_is_empty_slot(x, parent)) {
        e_avl_link_leaf(slot, parent, node, height_changed);
        return node;
    }
    e_avl_path path;
    const bool ended = path.descend<e_avl_descent_step<false>>(slot, x, node, compare);
    if (__builtin_expect(ended, 1)) {
        e_avl_link_leaf(slot, path.owner(parent), node, height_changed);
    } else {
        e_avl_insert_after_equal(slot, path.owner(parent), node, height_changed, compare);
    }
    path.repair<e_avl_rebalance_left_grown, e_avl_rebalance_right_grown>(slot, height_changed);
    return node;
}

/* ---- Insertion in two steps ------------------------------------------------------------------
 *
 * A find-or-insert: e_avl_insert_check descends with the comparator and writes nothing; when the
 * key is absent it notes the way down, and e_avl_insert_commit replays that way without a
 * comparator and links the node there through the same path, leaf link and repairs as
 * e_avl_insert. Any insertion or deletion in between may move the empty link, so the position is
 * good for one commit on the tree as the check left it. */

/* The way down to an empty link: turn i went right when bit i of turns is set. depth -1: the
 * descent went deeper than a path holds (only a tree whose balances lie does), and the commit
 * descends again with the comparator. */
struct e_avl_insert_position {
    uint64_t turns[(E_AVL_PATH_MAX + 63) / 64];
    int depth;
};

/* The node of the tree under root that compares equal with key, with nothing written into
 * position; or NULL, with the way to the empty link where key belongs in position. compare is
 * called as compare(key, tree node), once per level, as insertion calls it; an answer outside
 * 0..2 aborts, as in insertion. Writes nothing into the tree. O(log n). */
template <class Key, class Compare>
inline e_avl_node *e_avl_insert_check(e_avl_node *root, Key key, Compare compare,
                                      e_avl_insert_position *position)
{
    uint64_t turns[(E_AVL_PATH_MAX + 63) / 64] = {};
    int depth = 0;
    e_avl_node *x = root;
    while (x != nullptr) {
        e_avl_prefetch_children(x);
        const int answer = compare(key, x);
        if (__builtin_expect(!e_avl_is_turn(answer), 0)) {
            E_AVL_ASSERT_ANSWER(answer);
            return x;
        }
        const bool right = answer == E_AVL_GREATER;
        if (depth >= 0) {
            if (depth == E_AVL_PATH_MAX) {
                depth = -1;
            } else {
                turns[depth / 64] |= static_cast<uint64_t>(right) << (depth % 64);
                ++depth;
            }
        }
        if (right && x->right_thread == E_AVL_THREAD) {
            break;
        }
        x = right ? x->right : x->left;
    }
    for (size_t i = 0; i < sizeof turns / sizeof turns[0]; ++i) {
        position->turns[i] = turns[i];
    }
    position->depth = depth;
    return nullptr;
}

/* Links node at the empty link that e_avl_insert_check found for its key in the tree in
 * *root_slot, unchanged since, and returns node; *height_changed as e_avl_insert's. No comparator
 * call, except for a position of depth -1, where the insertion descends again as e_avl_insert
 * does, calling compare(node, tree node). O(log n), at most one rotation. A position that does
 * not lead through nodes to an empty link (stale, or never filled in) aborts before any write;
 * one that does but no longer fits the key's order is not detected. */
template <class Compare>
inline e_avl_node *e_avl_insert_commit(e_avl_node **root_slot, e_avl_node *node,
                                       int *height_changed, const e_avl_insert_position &position,
                                       Compare compare)
{
    if (__builtin_expect(position.depth < 0, 0)) {
        return e_avl_insert_recursive(root_slot, nullptr, node, height_changed, compare);
    }
    e_avl_node **slot = root_slot;
    e_avl_node *x = *slot;
    e_avl_path path;
    bool at_empty_link = x == nullptr;
    for (int i = 0; i < position.depth; ++i) {
        const bool position_passes_through_nodes = !at_empty_link;
        E_AVL_ASSERT(position_passes_through_nodes);
        const bool right = ((position.turns[i / 64] >> (i % 64)) & 1) != 0;
        at_empty_link = path.step(slot, x, right ? E_AVL_GREATER : E_AVL_LESS);
    }
    const bool position_ends_at_an_empty_link = at_empty_link;
    E_AVL_ASSERT(position_ends_at_an_empty_link);
    e_avl_link_leaf(slot, path.owner(nullptr), node, height_changed);
    path.repair<e_avl_rebalance_left_grown, e_avl_rebalance_right_grown>(slot, height_changed);
    return node;
}

/* ---- Deletion -------------------------------------------------------------------------------- */

/* p, the rightmost node below d's left link, leaves its place. As d's left child it is taken over
 * in place by the caller; deeper down it is its parent's right child. */
inline void e_avl_take_out_predecessor(e_avl_node **slot, e_avl_node *parent, e_avl_node *p,
                                       const e_avl_node *d)
{
    if (p == d->left) {
        return;
    }
    if (p->left != nullptr) {
        /* The last node of p's left subtree keeps its thread to p, still its successor. */
        *slot = p->left;
    } else {
        /* parent's right keeps pointing at p, which becomes parent's successor. */
        parent->right_thread = E_AVL_THREAD;
    }
}

/* Unlinks the rightmost node of the subtree in slot, which lies inside d's left subtree (parent
 * owns slot), and repairs the right spine above it; returns that node, d's predecessor. */
inline e_avl_node *e_avl_unlink_predecessor(e_avl_node **slot, e_avl_node *parent, e_avl_node *d,
                                            int *height_changed)
{
    e_avl_path path;
    e_avl_node *p = *slot;
    for (;;) {
        if (!e_avl_has_right_child(p)) {
            e_avl_take_out_predecessor(slot, path.owner(parent), p, d);
            *height_changed = 1;
            break;
        }
        if (__builtin_expect(path.full(), 0)) {
            p = e_avl_unlink_predecessor(slot, path.owner(parent), d, height_changed);
            break;
        }
        path.step(slot, p, E_AVL_GREATER);
    }
    path.repair<e_avl_rebalance_left_shrunk, e_avl_rebalance_right_shrunk>(slot, height_changed);
    return p;
}

/* Splices d, which has at most one child, out of the link in slot: the child, if any, takes its
 * place. */
inline void e_avl_splice_out(e_avl_node **slot, e_avl_node *parent, e_avl_node *d)
{
    if (e_avl_has_right_child(d)) {
        /* No left child, so no thread points at d. */
        *slot = d->right;
    } else if (d->left != nullptr) {
        /* The predecessor's thread points at d; it now leads to d's successor. */
        e_avl_rightmost(d->left)->right = d->right;
        *slot = d->left;
    } else if (parent != nullptr && e_avl_is_left_slot(slot, parent)) {
        *slot = nullptr;
    } else {
        /* A right leaf: the parent's right link becomes a thread to d's successor. At the top d is
         * the only node, its thread is NULL, and the slot empties. */
        *slot = d->right;
        if (parent != nullptr) {
            parent->right_thread = E_AVL_THREAD;
        }
    }
}

/* An unlinked node keeps nothing of the tree but its right_thread. */
inline void e_avl_clear_unlinked(e_avl_node *d)
{
    d->balance = 0;
    d->left = nullptr;
    d->right = nullptr;
}

/* d has two children: its in-order predecessor p takes d's place, links, state and balance. */
inline void e_avl_replace_by_predecessor(e_avl_node **slot, e_avl_node *d, int *height_changed)
{
    e_avl_node *p = e_avl_unlink_predecessor(&d->left, d, d, height_changed);
    /* Read d's left only now: a repair on the spine may have rotated a new node into it. When p
     * was d's left child it keeps its own left subtree. */
    if (d->left != p) {
        p->left = d->left;
    }
    p->right = d->right;
    p->right_thread = d->right_thread;
    p->balance = d->balance;
    *slot = p;
    e_avl_clear_unlinked(d);
    e_avl_rebalance_replaced(slot, height_changed);
}

/* Takes d out of the link in slot (parent owns it, NULL at the top) and clears its links and
 * balance; its right_thread stays as it was in the tree. */
inline void e_avl_unlink_found(e_avl_node **slot, e_avl_node *parent, e_avl_node *d,
                               int *height_changed)
{
    if (d->left != nullptr && e_avl_has_right_child(d)) {
        e_avl_replace_by_predecessor(slot, d, height_changed);
        return;
    }
    e_avl_splice_out(slot, parent, d);
    *height_changed = 1;
    e_avl_clear_unlinked(d);
}

/* Unlinks the node of the subtree in slot (parent owns the link, NULL at the top) that compares
 * equal with key, and returns it with left and right NULL and balance 0; NULL, with
 * *height_changed 0 and nothing written, when there is none. The comparator calls all come first;
 * then the node is unlinked and the path repairs the shrinkage. */
template <class Key, class Compare>
inline e_avl_node *e_avl_delete_recursive(e_avl_node **slot, e_avl_node *parent, Key key,
                                          int *height_changed, Compare compare)
{
    e_avl_node *n = *slot;
    if (e_avl_is_empty_slot(n, parent)) {
        *height_changed = 0;
        return nullptr;
    }
    e_avl_path path;
    e_avl_node *d;
    if (__builtin_expect(!path.descend<e_avl_descent_step<true>>(slot, n, key, compare), 0)) {
        d = e_avl_delete_recursive(slot, path.owner(parent), key, height_changed, compare);
    } else if (n == nullptr) {
        *height_changed = 0;
        return nullptr;
    } else {
        d = n;
        e_avl_unlink_found(slot, path.owner(parent), d, height_changed);
    }
    path.repair<e_avl_rebalance_left_shrunk, e_avl_rebalance_right_shrunk>(slot, height_changed);
    return d;
}

/* Unlinks the node that compares equal with key from the tree in *root_slot and returns it
 * detached (left NULL, right NULL, right_thread E_AVL_DETACHED, balance 0); NULL when the tree is
 * empty or the key absent. O(log n), possibly a rotation at every level. */
template <class Key, class Compare>
inline e_avl_node *e_avl_delete(e_avl_node **root_slot, Key key, int *height_changed,
                                Compare compare)
{
    e_avl_node *d = e_avl_delete_recursive(root_slot, nullptr, key, height_changed, compare);
    if (d != nullptr) {
        d->right_thread = E_AVL_DETACHED;
    }
    return d;
}

} // namespace pomel_avl::internal

#endif
