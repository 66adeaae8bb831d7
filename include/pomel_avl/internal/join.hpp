// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/join.hpp - INTERNAL (see core.hpp): heights derived from balance factors, and
 * the three primitives that every ordered-set operation is built from: join, join2 and split.
 *
 * A node keeps only its balance factor, so a tree travels with its height and with its first and
 * last node (e_avl_tree): the height tells join where the two trees meet, and the last node is the
 * one whose thread must lead across the seam. Knowing both, no primitive walks: join touches the
 * nodes of one spine between the two heights, split the nodes of one descent, and nothing else.
 *
 * None of them compares anything but split, which calls compare(tree node, key) as the lookups
 * do (E_AVL_LESS: the tree node orders before the key); all its comparisons come before its first
 * write, and an answer outside 0..2 aborts, as in the other mutating descents.
 */
#ifndef POMEL_AVL_INTERNAL_JOIN_HPP
#define POMEL_AVL_INTERNAL_JOIN_HPP

#include "bulk.hpp"
#include "core.hpp"
#include "mutate.hpp"

namespace pomel_avl::internal
{

/* ---- Heights ---------------------------------------------------------------------------------
 *
 * Balance is height(right) - height(left), so a node of height h has a left subtree of height
 * h - 1 unless it leans right (h - 2), and a right subtree of height h - 1 unless it leans left.
 * Given the height of a tree, every subtree on a descent has its height in O(1) per level. */

/* Height of the subtree under root (0 for NULL, 1 for one node), from the balance factors alone:
 * the descent follows the higher side, through child links only. O(log n). */
inline int e_avl_height(const e_avl_node *root)
{
    int height = 0;
    for (const e_avl_node *node = root; node != nullptr; ++height) {
        node = node->balance < 0 ? node->left : e_avl_right_child_or_null(node);
    }
    return height;
}

/* Height of node's left subtree, node being of height height. O(1). */
inline int e_avl_left_height(const e_avl_node *node, int height)
{
    return node->balance > 0 ? height - 2 : height - 1;
}

/* Height of node's right subtree, node being of height height. O(1). */
inline int e_avl_right_height(const e_avl_node *node, int height)
{
    return node->balance < 0 ? height - 2 : height - 1;
}

/* The first node of the non-empty subtree under root, and in *height the subtree's height: the
 * leftmost descent counts the levels each node drops to its left subtree (two where it leans
 * right, else one) down to the first node's empty left link, of height 0. O(log n). */
inline e_avl_node *e_avl_first_and_height(e_avl_node *root, int *height)
{
    int levels = 0;
    e_avl_node *node = root;
    for (;; node = node->left) {
        levels += node->balance > 0 ? 2 : 1;
        if (node->left == nullptr) {
            break;
        }
    }
    *height = levels;
    return node;
}

/* The last node of the non-empty subtree under root, and in *height the subtree's height, as
 * e_avl_first_and_height derives it down the right spine (two levels where a node leans left). */
inline e_avl_node *e_avl_last_and_height(e_avl_node *root, int *height)
{
    int levels = 0;
    e_avl_node *node = root;
    for (;; node = node->right) {
        levels += node->balance < 0 ? 2 : 1;
        if (!e_avl_has_right_child(node)) {
            break;
        }
    }
    *height = levels;
    return node;
}

/* ---- Trees with their height and ends ------------------------------------------------------ */

/* A whole tree: root NULL, height 0, first and last NULL when empty. Otherwise it satisfies every
 * tree invariant on its own (its last node's thread is NULL), height is its height, first and last
 * its first and last node in order. */
struct e_avl_tree {
    e_avl_node *root;
    int height;
    e_avl_node *first;
    e_avl_node *last;
};

/* A tree of the nodes under root, which satisfy the invariants (a root slot's tree, or a tree of
 * the C calls): its ends by two descents, the first of which derives its height from the balance
 * factors. O(log n). */
inline e_avl_tree e_avl_tree_of(e_avl_node *root)
{
    if (root == nullptr) {
        return e_avl_tree{nullptr, 0, nullptr, nullptr};
    }
    e_avl_tree tree{root, 0, nullptr, e_avl_rightmost(root)};
    tree.first = e_avl_first_and_height(root, &tree.height);
    return tree;
}

/* The tree of one node, written whole: what an insertion into an empty tree leaves. */
inline e_avl_tree e_avl_tree_of_one(e_avl_node *node)
{
    node->left = nullptr;
    node->right = nullptr;
    node->right_thread = E_AVL_THREAD;
    node->balance = 0;
    return e_avl_tree{node, 1, node, node};
}

/* ---- Pieces ----------------------------------------------------------------------------------
 *
 * Inside split and the set algebra a tree is cut into pieces that are joined again into other
 * trees. A piece is a subtree that satisfies the invariants but the one on its last node's thread,
 * which may lead out of it. Either its last node is known, and whoever places the piece writes
 * that thread (a join to its middle node, the owner of a finished tree NULL); or last is NULL, and
 * the thread already leads to the node that follows the piece in the tree being assembled: the
 * last node of an untouched subtree, whose thread names the ancestor placed right after it. */
struct e_avl_piece {
    e_avl_node *root;
    int height;
    e_avl_node *last;
};

inline e_avl_piece e_avl_piece_of(const e_avl_tree &tree)
{
    return e_avl_piece{tree.root, tree.height, tree.last};
}

/* The piece of the whole tree under root that a join needs on its left: its height and its last
 * node, by one descent of the right spine. O(log n). */
inline e_avl_piece e_avl_left_piece_of(e_avl_node *root)
{
    e_avl_piece piece{root, 0, nullptr};
    if (root != nullptr) {
        piece.last = e_avl_last_and_height(root, &piece.height);
    }
    return piece;
}

/* Where the middle node of a join goes: the inner spine of the higher tree (its right spine for
 * Right, else its left spine) is followed while the subtree there is higher than stop. */
struct e_avl_spine_stop {
    e_avl_node **top;   /* slot of the lowest node passed whose balance was not 0; NULL: none */
    e_avl_node *parent; /* the last node passed: the middle node takes its link on that side */
    e_avl_node *c;      /* the subtree in that link (NULL: none), the middle node's child */
    int hc;             /* its height */
};

template <bool Right>
inline e_avl_spine_stop e_avl_descend_spine(e_avl_node **root_slot, int height, int stop)
{
    e_avl_spine_stop at{nullptr, nullptr, *root_slot, height};
    e_avl_node **slot = root_slot;
    do {
        if (at.c->balance != 0) {
            at.top = slot;
        }
        at.parent = at.c;
        if constexpr (Right) {
            at.hc = e_avl_right_height(at.c, at.hc);
            slot = &at.c->right;
            at.c = e_avl_right_child_or_null(at.c);
        } else {
            at.hc = e_avl_left_height(at.c, at.hc);
            slot = &at.c->left;
            at.c = at.c->left;
        }
    } while (at.hc > stop); /* stop >= 1, so a subtree higher than stop is not empty */
    return at;
}

/* The subtree below at.parent on the spine's side has grown by one level. The insertion's repair,
 * run top-down since the descent found where it stops: every node passed below at.top was level
 * and leans to that side now, and at.top (leaning before) absorbs the growth, by a rotation if it
 * leaned to that side. Returns 1 when no node absorbed it and the whole tree grew, else 0. */
template <bool Right> inline int e_avl_spine_grown(const e_avl_spine_stop &at, e_avl_node *root)
{
    if (at.top == nullptr || *at.top != at.parent) {
        e_avl_node *node = at.top == nullptr ? root : Right ? (*at.top)->right : (*at.top)->left;
        for (;; node = Right ? node->right : node->left) {
            node->balance = Right ? 1 : -1;
            if (node == at.parent) {
                break;
            }
        }
    }
    if (at.top == nullptr) {
        return 1;
    }
    int changed = 1;
    if constexpr (Right) {
        e_avl_rebalance_right_grown(at.top, &changed);
    } else {
        e_avl_rebalance_left_grown(at.top, &changed);
    }
    return 0;
}

/* mid's right link: right as its child, or for an empty right a NULL thread. */
inline void e_avl_link_right_of_mid(e_avl_node *mid, e_avl_node *right)
{
    mid->right = right;
    mid->right_thread = right != nullptr ? E_AVL_CHILD : E_AVL_THREAD;
}

/* Joins left, mid and right into one piece, in that order: every key of left before mid's, every
 * key of right after it (not checked). mid's four fields are all written. A known last node of
 * left gets its thread to mid; mid without a right child gets a NULL thread and is the result's
 * known last node; otherwise the result's last is right's, known or not.
 *
 * When the heights differ by more than one, mid goes down the higher tree's inner spine (the
 * right spine of left, the left spine of right) to the first subtree c no more than one level
 * higher than the lower tree, takes c and the lower tree as its children, and takes c's place. The
 * spine above it then grew by one level, which the insertion's repair mends, at most one
 * rotation, found on the way down as the lowest node there that did not lean: no path is kept.
 * Threads: c's last node (left's) already leads to mid; mid's successor is right's first node,
 * reached through its right child, or, for mid at the bottom of right's left spine with no c, the
 * spine node above it.
 * O(|left.height - right.height| + 1). */
inline e_avl_piece e_avl_join_pieces(e_avl_piece left, e_avl_node *mid, e_avl_piece right)
{
    if (left.root != nullptr && left.last != nullptr) {
        left.last->right = mid; /* its right_thread is already E_AVL_THREAD */
    }
    const int hl = left.height;
    const int hr = right.height;
    e_avl_node *last = right.root != nullptr ? right.last : mid;
    if (hl <= hr + 1 && hr <= hl + 1) {
        mid->left = left.root;
        e_avl_link_right_of_mid(mid, right.root);
        mid->balance = static_cast<int8_t>(hr - hl);
        return e_avl_piece{mid, (hl > hr ? hl : hr) + 1, last};
    }
    if (hl > hr) {
        e_avl_node *root = left.root;
        const e_avl_spine_stop at = e_avl_descend_spine<true>(&root, hl, hr + 1);
        mid->left = at.c;
        e_avl_link_right_of_mid(mid, right.root);
        mid->balance = static_cast<int8_t>(hr - at.hc);
        at.parent->right = mid;
        at.parent->right_thread = E_AVL_CHILD;
        const int grew = e_avl_spine_grown<true>(at, root);
        return e_avl_piece{root, hl + grew, last};
    }
    e_avl_node *root = right.root;
    const e_avl_spine_stop at = e_avl_descend_spine<false>(&root, hr, hl + 1);
    mid->left = left.root;
    if (at.c != nullptr) {
        mid->right = at.c;
        mid->right_thread = E_AVL_CHILD;
    } else {
        mid->right = at.parent; /* mid's successor: the spine node whose left it takes */
        mid->right_thread = E_AVL_THREAD;
    }
    mid->balance = static_cast<int8_t>(at.hc - hl);
    at.parent->left = mid;
    const int grew = e_avl_spine_grown<false>(at, root);
    return e_avl_piece{root, hr + grew, last};
}

/* Takes the first node out of the non-empty piece and returns it, its fields stale (the join that
 * places it writes them all), leaving the rest in *piece: its last node known if it was, NULL in
 * an emptied piece, and its height. One descent of the left spine, keeping its slots and deriving
 * the piece's height as e_avl_first_and_height does (piece->height is not read); the first node's
 * right child, a leaf if any, takes its place (its thread already leads to the first node's
 * successor) and the spine is repaired bottom-up as deletion repairs it, while its height
 * shrinks. A spine longer than any valid tree's aborts before any write. O(log n). */
inline e_avl_node *e_avl_take_first(e_avl_piece *piece)
{
    e_avl_node **spine[E_AVL_PATH_MAX];
    int depth = 0;
    int height = 0;
    e_avl_node **slot = &piece->root;
    for (;; slot = &(*slot)->left) {
        height += (*slot)->balance > 0 ? 2 : 1;
        if ((*slot)->left == nullptr) {
            break;
        }
        const bool descent_fits_a_valid_tree = depth < E_AVL_PATH_MAX;
        E_AVL_ASSERT(descent_fits_a_valid_tree);
        spine[depth++] = slot;
    }
    e_avl_node *first = *slot;
    *slot = e_avl_right_child_or_null(first);
    if (piece->root == nullptr) {
        /* The only node: its thread, which may lead out of the piece, goes with it. */
        *piece = e_avl_piece{nullptr, 0, nullptr};
        return first;
    }
    /* Two nodes at least: the rest is not empty and keeps its last node. */
    int shrunk = 1;
    for (int i = depth - 1; i >= 0 && shrunk != 0; --i) {
        e_avl_rebalance_left_shrunk(spine[i], &shrunk);
    }
    piece->height = height - shrunk;
    return first;
}

/* Joins left and right, in that order, without a middle node: right's first node takes the middle.
 * A left whose last node is unknown has it found by a descent, since its thread must change; so
 * the result's last node is known whenever right's is, or right is empty. right.height is not
 * read: taking its first node derives it. O(log n). */
inline e_avl_piece e_avl_join2_pieces(e_avl_piece left, e_avl_piece right)
{
    if (left.root != nullptr && left.last == nullptr) {
        left.last = e_avl_rightmost(left.root);
    }
    if (right.root == nullptr) {
        return left;
    }
    if (left.root == nullptr) {
        return right;
    }
    e_avl_node *mid = e_avl_take_first(&right);
    return e_avl_join_pieces(left, mid, right);
}

/* ---- Join ------------------------------------------------------------------------------------ */

/* The tree of left's nodes, then mid, then right's.
 * Requires: left and right whole trees (see e_avl_tree), every key of left before mid's and every
 *   key of right after it (not checked); mid in neither.
 * Effects: links mid between them; writes mid's four fields, the thread of left's last node, and
 *   the links and balances of the nodes on the higher tree's inner spine down to where the lower
 *   one meets it (at most one rotation there). Calls no comparator.
 * Complexity: O(|left.height - right.height| + 1).
 * Throws: nothing. */
inline e_avl_tree e_avl_join(e_avl_tree left, e_avl_node *mid, e_avl_tree right)
{
    const e_avl_piece joined = e_avl_join_pieces(e_avl_piece_of(left), mid, e_avl_piece_of(right));
    return e_avl_tree{joined.root, joined.height, left.root != nullptr ? left.first : mid,
                      joined.last};
}

/* The tree of left's nodes, then right's.
 * Requires: left and right whole trees, every key of left before every key of right (not
 *   checked).
 * Effects: right's first node is taken out of right (the deletion's repairs) and joins the two as
 *   e_avl_join does. Calls no comparator.
 * Complexity: O(log n) (O(1) when either tree is empty).
 * Throws: nothing. */
inline e_avl_tree e_avl_join2(e_avl_tree left, e_avl_tree right)
{
    if (left.root == nullptr) {
        return right;
    }
    if (right.root == nullptr) {
        return left;
    }
    const e_avl_piece joined = e_avl_join2_pieces(e_avl_piece_of(left), e_avl_piece_of(right));
    return e_avl_tree{joined.root, joined.height, left.first, right.last};
}

/* Whether a join of left, mid and right keeps the order: left's last node before mid, mid before
 * right's first; with mid NULL (join2), left's last before right's first. compare(x, y) on two
 * nodes answers how x orders against y; it is called at most twice, and any answer but E_AVL_LESS
 * fails. The joins compare nothing: this is the check a caller makes where misuse must stop the
 * process. O(1). Throws: what compare throws. */
template <class Compare>
inline bool e_avl_join_in_order(const e_avl_tree &left, const e_avl_node *mid,
                                const e_avl_tree &right, Compare compare)
{
    const e_avl_node *before = left.last;
    if (mid != nullptr) {
        if (before != nullptr && compare(before, mid) != E_AVL_LESS) {
            return false;
        }
        before = mid;
    }
    return before == nullptr || right.first == nullptr ||
           compare(before, right.first) == E_AVL_LESS;
}

/* Whether the list that starts at first (linked through right, ending with NULL) is in strictly
 * ascending order under compare, as e_avl_join_in_order calls it: one call per pair of
 * neighbours, stopping at the first that fails. O(k). Throws: what compare throws. */
template <class Compare> inline bool e_avl_list_in_order(const e_avl_node *first, Compare compare)
{
    for (const e_avl_node *node = first; node != nullptr && node->right != nullptr;
         node = node->right) {
        if (compare(node, node->right) != E_AVL_LESS) {
            return false;
        }
    }
    return true;
}

/* ---- Split ----------------------------------------------------------------------------------- */

struct e_avl_split_pieces {
    e_avl_piece before; /* its last node known, its thread NULL */
    e_avl_node *equal;  /* one-node tree, or NULL */
    e_avl_piece after;  /* its last node that of the piece split, known or not */
};

/* Splits a piece at key: the nodes that order before it, the node equal to it, the nodes after.
 * The descent makes every comparison first and keeps its turns; the pieces are then joined
 * bottom-up, those hanging left of the way down into before, those right of it into after, each
 * with the turning node as middle. Their heights grow as the joins go up, so the joins together
 * cost as much as one descent. Threads need no walk: in after, every thread still leads to the
 * successor (a node's successor follows it in the same part), and the last node of every piece
 * joined on the left of a middle node is that node's predecessor, so it already leads there. In
 * before, only the last node needs its thread made NULL; it is the equal node's predecessor or the
 * last node the descent passed on its right.
 * Requires: the thread of tree's last node NULL (a whole tree, or a piece of one cut by a split);
 * after's last node is then tree's, known if it was. tree.height is not read: the descent derives
 * every height from the balance factors, and the root's from where it ends.
 * A descent deeper than any valid tree (balance factors that lie) aborts before any write.
 * O(log n). */
template <class Key, class Compare>
inline e_avl_split_pieces e_avl_split_piece(e_avl_piece tree, Key key, Compare &compare)
{
    struct level {
        e_avl_node *node;
        int height;
        bool right;
    };
    level path[E_AVL_PATH_MAX];
    int depth = 0;
    e_avl_node *node = tree.root;
    int height = 0; /* relative to the root's, found once the descent ends */
    e_avl_node *equal = nullptr;
    e_avl_node *before_last = nullptr;
    while (node != nullptr) {
        const int answer = compare(node, key);
        if (__builtin_expect(!e_avl_is_turn(answer), 0)) {
            E_AVL_ASSERT(answer == E_AVL_LESS || answer == E_AVL_EQUAL || answer == E_AVL_GREATER);
            equal = node;
            break;
        }
        const bool descent_fits_a_valid_tree = depth < E_AVL_PATH_MAX;
        E_AVL_ASSERT(descent_fits_a_valid_tree);
        const bool right = answer == E_AVL_LESS;
        path[depth++] = level{node, height, right};
        if (right) {
            before_last = node;
            height = e_avl_right_height(node, height);
            node = e_avl_right_child_or_null(node);
        } else {
            height = e_avl_left_height(node, height);
            node = node->left;
        }
    }
    /* Every comparison is made: from here on nothing can fail. The descent ended at an empty
     * link, of height 0, or at the equal node, whose height its left subtree's last node gives
     * on the way: either fixes the root's height, lift above the relative ones. */
    e_avl_piece before{nullptr, 0, nullptr};
    e_avl_piece after{nullptr, 0, nullptr};
    int lift = -height;
    if (equal != nullptr) {
        int left_height = 0;
        if (equal->left != nullptr) {
            before_last = e_avl_last_and_height(equal->left, &left_height);
            before = e_avl_piece{equal->left, left_height, nullptr};
        }
        const int equal_height = left_height + (equal->balance > 0 ? 2 : 1);
        lift = equal_height - height;
        e_avl_node *right = e_avl_right_child_or_null(equal);
        if (right != nullptr) {
            after = e_avl_piece{right, e_avl_right_height(equal, equal_height), nullptr};
        }
        e_avl_tree_of_one(equal);
    }
    for (int i = depth - 1; i >= 0; --i) {
        e_avl_node *x = path[i].node;
        const int hx = path[i].height + lift;
        if (path[i].right) {
            const e_avl_piece left{x->left, e_avl_left_height(x, hx), nullptr};
            before = e_avl_join_pieces(left, x, before);
        } else {
            const e_avl_piece right{e_avl_right_child_or_null(x), e_avl_right_height(x, hx),
                                    nullptr};
            after = e_avl_join_pieces(after, x, right);
        }
    }
    if (before_last != nullptr) {
        before_last->right = nullptr;
        before.last = before_last;
    }
    if (after.root != nullptr) {
        after.last = tree.last;
    }
    return e_avl_split_pieces{before, equal, after};
}

/* The result of e_avl_split: before and after whole trees, equal a one-node tree (left and right
 * NULL, a NULL thread, balance 0) or NULL. */
struct e_avl_split_result {
    e_avl_tree before;
    e_avl_node *equal;
    e_avl_tree after;
};

/* Splits tree at key.
 * Requires: tree a whole tree ordered by compare, which is called as compare(tree node, key) and
 *   answers E_AVL_LESS, E_AVL_EQUAL or E_AVL_GREATER as the lookups' comparisons do. One that never
 *   answers EQUAL splits between nodes: answering LESS exactly for the nodes before a key puts
 *   the nodes equal to it first in after (a lower bound), answering GREATER exactly for the nodes
 *   after it puts them last in before (an upper bound).
 * Effects: before holds the nodes that order before key, after those that order after it, equal
 *   the node equal to it, if any; every node of tree is in exactly one of them. compare is called
 *   once per level of one descent, before anything is written; an answer outside 0..2 aborts.
 * Complexity: O(log n).
 * Throws: what compare throws, leaving tree untouched (strong). */
template <class Key, class Compare>
inline e_avl_split_result e_avl_split(e_avl_tree tree, Key key, Compare compare)
{
    const e_avl_split_pieces pieces = e_avl_split_piece(e_avl_piece_of(tree), key, compare);
    e_avl_tree before{pieces.before.root, pieces.before.height, nullptr, pieces.before.last};
    e_avl_tree after{pieces.after.root, pieces.after.height, nullptr, nullptr};
    if (before.root != nullptr) {
        before.first = tree.first;
    }
    if (after.root != nullptr) {
        after.first = e_avl_leftmost(after.root);
        after.last = tree.last;
    }
    return e_avl_split_result{before, pieces.equal, after};
}

/* ---- Building from ordered lists ------------------------------------------------------------- */

/* The balanced tree of the count nodes of the list that starts at first (linked through right, in
 * order, the last one's right NULL), as e_avl_build_in_order builds it, with its height and ends.
 * Requires: the list in the order the tree is to have (not checked).
 * Effects: one pass along the list, each node read and then written once; the last node is found
 *   by a descent of the right spine. Calls no comparator.
 * Complexity: O(n). Throws: nothing. */
inline e_avl_tree e_avl_tree_from_list(e_avl_node *first, size_t count)
{
    if (count == 0) {
        return e_avl_tree{nullptr, 0, nullptr, nullptr};
    }
    e_avl_list_source source{first};
    e_avl_node *root = e_avl_build_in_order(source, count);
    return e_avl_tree{root, e_avl_built_height(count), first, e_avl_rightmost(root)};
}

/* The same of the whole list that starts at first (ending with NULL), counted by a walk first:
 * O(n). */
inline e_avl_tree e_avl_tree_from_list(e_avl_node *first)
{
    return e_avl_tree_from_list(first, e_avl_list_length(first));
}

/* The balanced tree of the count elements of the range from first, node_of(element) ->
 * e_avl_node * giving each one's node, in that order: the tree that e_avl_tree_from_list builds
 * of the same nodes linked as a list, node for node.
 * Requires: the range in the order the tree is to have (not checked), of count elements mapped to
 *   distinct nodes, none of them in a tree.
 * Effects: one pass along the range, each node written once (all four fields), none read; the
 *   last node is found by a descent of the right spine. Calls no comparator.
 * Complexity: O(n); the recursion is as deep as the tree is high.
 * Throws: what the iterator's operations or node_of throw; *taken then holds how many elements
 *   were taken (their nodes half written, in no tree), for the caller to mark them detached. */
template <class It, class NodeOf>
inline e_avl_tree e_avl_tree_from_range(It first, It last, size_t count, NodeOf node_of,
                                        size_t *taken)
{
    *taken = 0;
    if (count == 0) {
        return e_avl_tree{nullptr, 0, nullptr, nullptr};
    }
    struct counting {
        e_avl_range_source<It, NodeOf, e_avl_fetch_ahead> source;
        size_t *taken;
        ~counting() { *taken = source.taken; }
    } build{e_avl_range_source<It, NodeOf, e_avl_fetch_ahead>{first, last, nullptr, node_of},
            taken};
    e_avl_node *first_node = node_of(*first);
    e_avl_node *root = e_avl_build_in_order(build.source, count);
    return e_avl_tree{root, e_avl_built_height(count), first_node, e_avl_rightmost(root)};
}

/* tree, followed by the count nodes of the list that starts at first (linked through right, in
 * order, the last one's right NULL).
 * Requires: the list in order and every key of it after every key of tree (not checked).
 * Effects: the list's first node becomes the middle of a join with the balanced tree of the rest.
 *   Calls no comparator.
 * Complexity: O(k + log n) for k listed nodes. Throws: nothing. */
inline e_avl_tree e_avl_append_list(e_avl_tree tree, e_avl_node *first, size_t count)
{
    if (count == 0) {
        return tree;
    }
    e_avl_node *rest = first->right;
    return e_avl_join(tree, first, e_avl_tree_from_list(rest, count - 1));
}

/* The same of the whole list that starts at first (ending with NULL), counted by a walk first. */
inline e_avl_tree e_avl_append_list(e_avl_tree tree, e_avl_node *first)
{
    return e_avl_append_list(tree, first, e_avl_list_length(first));
}

} // namespace pomel_avl::internal

#endif
