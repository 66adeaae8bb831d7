// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/algebra.hpp - INTERNAL (see core.hpp): union, intersection and difference of
 * two trees, built from join and split (join.hpp).
 *
 * Each recursion takes the root k of a piece of tree, splits the matching piece of other at k's
 * key, recurses on the two sides and joins the results around k (or without it). For sizes m <= n
 * that costs O(m log(n/m + 1)): the recursion stops where either piece is empty, so the splits of
 * all its levels sum to that bound, and each join costs no more than the difference of the heights
 * that the recursion below it produced. Two small pieces of like height are merged in order
 * instead of cut further, and a few nodes of other against a higher piece of tree are linked in
 * or taken out by descents (see "Small pieces"). Records move between the two trees or go to a
 * disposer; nothing is copied, and only split, the merges and the descents compare.
 *
 * compare(x, y) is called with x a node of other and y one of tree (split's compare(tree node,
 * key) with a node of tree as the key), and answers how x orders against y: E_AVL_LESS, E_AVL_EQUAL
 * or E_AVL_GREATER; an answer outside 0..2 aborts.
 *
 * Exceptions. compare and the disposer may throw. Each level of a recursion holds the pieces it
 * cut in a frame whose destructor joins them back, without comparing, into the two pieces it was
 * given; a split or a union's merge whose comparison throws has written nothing; a filter's merge
 * whose comparison or disposer throws, and a piece handed over whole whose disposer throws, build
 * the records of the piece not handed over into a piece again; the descents for a few nodes leave
 * a whole piece after each. So after a throw, whatever the level, tree and other are whole trees
 * again, every record is in exactly one of them or was handed to the disposer, and each still
 * holds each key at most once. Which records are where is stated at each operation.
 */
#ifndef POMEL_AVL_INTERNAL_ALGEBRA_HPP
#define POMEL_AVL_INTERNAL_ALGEBRA_HPP

#include "bulk.hpp"
#include "core.hpp"
#include "join.hpp"
#include "mutate.hpp"

#include <functional>
#include <utility>

namespace pomel_avl::internal
{

/* The whole tree of a piece whose last node is its tree's last and known: its first node by a
 * descent, and the last node's thread made NULL. O(log n).
 * The pieces an operation ends with have their last node known: they start as whole trees, and
 * every piece that ends its tree keeps a known last node through the operation (the after part
 * of a split keeps the split piece's, a join gives its right piece's or its middle node, join2
 * and the rebuild after a throwing disposer find or keep theirs). */
inline e_avl_tree e_avl_tree_of_piece(const e_avl_piece &piece)
{
    if (piece.root == nullptr) {
        return e_avl_tree{nullptr, 0, nullptr, nullptr};
    }
    piece.last->right = nullptr;
    return e_avl_tree{piece.root, piece.height, e_avl_leftmost(piece.root), piece.last};
}

/* Writes the two pieces of an operation back into its trees as whole trees, on the way out of the
 * operation, whether it returns or throws. */
struct e_avl_algebra_result {
    e_avl_tree *tree;
    e_avl_tree *other;
    e_avl_piece a;
    e_avl_piece b;

    ~e_avl_algebra_result()
    {
        *tree = e_avl_tree_of_piece(a);
        *other = e_avl_tree_of_piece(b);
    }
};

/* One level of a recursion: the root k of tree's piece, the two sides of it, the piece of other
 * split at k (equal, when other holds k's key), and the two pieces of the caller that they came
 * from. Unless the level has put them back itself, its destructor does: tree's piece becomes
 * la, k, ra and other's lb, equal, rb, both in key order. */
struct e_avl_algebra_frame {
    e_avl_piece *a;
    e_avl_piece *b;
    e_avl_node *k;
    e_avl_node *equal;
    e_avl_piece la;
    e_avl_piece ra;
    e_avl_piece lb;
    e_avl_piece rb;
    bool assembled;

    /* Cuts *a at its root and takes the split of *b. The sequential recursions go left first:
     * ra's root is asked for now, so that it is in the cache when the left side is done. */
    e_avl_algebra_frame(e_avl_piece *a_, e_avl_piece *b_, const e_avl_split_pieces &split)
        : a(a_), b(b_), k(a_->root),
          equal(split.equal), la{k->left, e_avl_left_height(k, a_->height), nullptr},
          ra{e_avl_right_child_or_null(k), e_avl_right_height(k, a_->height), a_->last},
          lb(split.before), rb(split.after), assembled(false)
    {
        __builtin_prefetch(ra.root);
    }
    e_avl_algebra_frame(const e_avl_algebra_frame &) = delete;
    e_avl_algebra_frame &operator=(const e_avl_algebra_frame &) = delete;

    /* Puts the pieces back, k into tree's piece when keep_k, else left out (for the disposer). */
    void assemble(bool keep_k)
    {
        assembled = true;
        *a = keep_k ? e_avl_join_pieces(la, k, ra) : e_avl_join2_pieces(la, ra);
        *b = equal != nullptr ? e_avl_join_pieces(lb, equal, rb) : e_avl_join2_pieces(lb, rb);
    }

    ~e_avl_algebra_frame()
    {
        if (!assembled) {
            assemble(true);
        }
    }
};

/* ---- Small pieces, merged in order -------------------------------------------------------
 *
 * Near the bottom of a recursion on two sets of like size, a frame costs more than the records it
 * splits and joins. Two pieces no higher than E_AVL_MERGE_HEIGHT whose heights differ by at most
 * one are merged instead: both are loaded breadth first (e_avl_fetch_piece) and listed in order
 * into arrays on the stack (40 kilobytes for a union, 24 for a filter), the two lists are merged
 * with one comparison per step (fewer than the nodes of both), and the result is built again as
 * a balanced piece. The nodes of two pieces of ten levels outgrow the first-level cache, but the
 * loads ahead find them in the second, while every level merged instead of cut halves the frames,
 * whose splits and joins wait for each node they read in turn. A piece of height h has at least
 * F(h + 2) - 1 nodes (F the Fibonacci numbers) and at most 2^h - 1, so the two sizes are within a
 * constant factor of each other and the merge keeps the recursion's bound. Every comparison
 * comes before the first write. */
constexpr int E_AVL_MERGE_HEIGHT = 10;
constexpr int E_AVL_MERGE_NODES = (1 << E_AVL_MERGE_HEIGHT) - 1; /* the most a piece holds */

/* Whether the recursion merges these two non-empty pieces, rather than cutting them further. */
inline bool e_avl_merges(const e_avl_piece &a, const e_avl_piece &b)
{
    return a.height <= E_AVL_MERGE_HEIGHT && b.height <= E_AVL_MERGE_HEIGHT &&
           a.height <= b.height + 1 && b.height <= a.height + 1;
}

/* b's pieces of at most this height (7 nodes) against a piece of a two levels higher or more
 * are linked in or taken out node by node, by descents of a, in union and difference. */
constexpr int E_AVL_FEW_HEIGHT = 3;
constexpr int E_AVL_FEW_NODES = (1 << E_AVL_FEW_HEIGHT) - 1;

/* Whether the recursion cuts these two non-empty pieces at a's root: neither merged nor, where
 * few_apart (union and difference), b a piece of a few nodes that descents of a link in or take
 * out instead. a being two levels higher, such a difference never leaves a single node of a,
 * which deletion would not take out of a piece. */
inline bool e_avl_cuts(const e_avl_piece &a, const e_avl_piece &b, bool few_apart)
{
    return !e_avl_merges(a, b) &&
           !(few_apart && b.height <= E_AVL_FEW_HEIGHT && a.height >= b.height + 2);
}

/* Lists the nodes under root in out[], in order, and returns how many: the leftmost node, then
 * the in-order steps up to the rightmost one, found first (its own thread may lead anywhere). */
inline int e_avl_list_nodes(e_avl_node *root, e_avl_node **out)
{
    e_avl_node *const last = e_avl_rightmost(root);
    e_avl_node *node = e_avl_leftmost(root);
    int count = 0;
    for (; node != last; node = e_avl_step(node)) {
        out[count++] = node;
    }
    out[count++] = last;
    return count;
}

/* Loads the nodes of the piece under root, of at most E_AVL_MERGE_NODES nodes, ahead of their
 * listing, and returns how many there are; queue[] is room for one more than that. A listing in
 * order waits for each node before it knows where the next one is, so it pays a full miss per
 * node where the records lie apart. Breadth first, the address of every node of a level is known
 * once the level above is loaded: the queue runs ahead of the nodes, and the loads of a level are
 * on their way together, each node's children asked for as it is dequeued. The listing then
 * finds every node in the cache. Reads only the nodes. O(n). */
inline int e_avl_fetch_piece(e_avl_node *root, e_avl_node **queue)
{
    /* Every node enters once; the one slot beyond takes the last node's empty links. */
    queue[0] = root;
    int tail = 1;
    for (int head = 0; head < tail; ++head) {
        const e_avl_node *node = queue[head];
        e_avl_node *left = node->left;
        e_avl_node *right = e_avl_right_child_or_null(node);
        __builtin_prefetch(left);
        __builtin_prefetch(right);
        queue[tail] = left;
        tail += left != nullptr;
        queue[tail] = right;
        tail += right != nullptr;
    }
    return tail;
}

/* Lists the count nodes under root in out[], in order: the leftmost node, then count - 1 in-order
 * steps, so that the last node's thread, which may lead anywhere, is never followed. */
inline void e_avl_list_counted(e_avl_node *root, int count, e_avl_node **out)
{
    e_avl_node *node = e_avl_leftmost(root);
    out[0] = node;
    for (int i = 1; i < count; ++i) {
        node = e_avl_step(node);
        out[i] = node;
    }
}

/* The array source of e_avl_build_in_order: an element of nodes[] is its own node. */
struct e_avl_node_itself {
    e_avl_node *operator()(e_avl_node *node) const { return node; }
};

/* The piece of the count nodes of nodes[], in that order: their last node's thread is after.
 * last_known says whether the piece's last node is known as nodes[count - 1], or NULL and after
 * is the node that follows the piece. O(count). */
inline e_avl_piece e_avl_piece_of_nodes(e_avl_node *const *nodes, int count, e_avl_node *after,
                                        bool last_known)
{
    if (count == 0) {
        return e_avl_piece{nullptr, 0, nullptr};
    }
    e_avl_range_source<e_avl_node *const *, e_avl_node_itself> source{
        nodes, nodes + count, after, {}};
    e_avl_node *root = e_avl_build_in_order(source, static_cast<size_t>(count));
    return e_avl_piece{root, e_avl_built_height(static_cast<size_t>(count)),
                       last_known ? nodes[count - 1] : nullptr};
}

/* The answer of compare(x, y), held to 0..2 as the descents hold theirs. */
template <class Compare>
inline int e_avl_merge_answer(Compare &compare, const e_avl_node *x, const e_avl_node *y)
{
    const int answer = compare(x, y);
    E_AVL_ASSERT_ANSWER(answer);
    return answer;
}

/* The union of two pieces that e_avl_merges takes, as e_avl_union_pieces leaves it: *a the
 * union, a's record kept of every key in both, *b those records of b, its last node known. The
 * union's last node is known unless it is a's last and that was not. */
template <class Compare>
inline void e_avl_union_merged(e_avl_piece *a, e_avl_piece *b, Compare &compare, size_t *kept)
{
    e_avl_node *xa[E_AVL_MERGE_NODES];
    e_avl_node *xb[E_AVL_MERGE_NODES];
    e_avl_node *out[2 * E_AVL_MERGE_NODES];
    e_avl_node *stay[E_AVL_MERGE_NODES];
    /* out[] is the queue of both loads before it takes the merge. */
    const int na = e_avl_fetch_piece(a->root, out);
    const int nb = e_avl_fetch_piece(b->root, out);
    e_avl_list_counted(a->root, na, xa);
    e_avl_list_counted(b->root, nb, xb);
    int i = 0;
    int j = 0;
    int no = 0;
    int ns = 0;
    while (i < na && j < nb) {
        const int answer = e_avl_merge_answer(compare, xb[j], xa[i]);
        if (answer == E_AVL_LESS) {
            out[no++] = xb[j++];
        } else {
            if (answer == E_AVL_EQUAL) {
                stay[ns++] = xb[j++];
            }
            out[no++] = xa[i++];
        }
    }
    /* Every comparison is made: from here on nothing can fail. */
    const bool ends_with_a = j == nb;
    while (i < na) {
        out[no++] = xa[i++];
    }
    while (j < nb) {
        out[no++] = xb[j++];
    }
    /* a's last node, if unknown, leads to the node after the piece; so does the union's. */
    const bool open = ends_with_a && a->last == nullptr;
    e_avl_node *after = open ? xa[na - 1]->right : nullptr;
    *a = e_avl_piece_of_nodes(out, no, after, !open);
    *b = e_avl_piece_of_nodes(stay, ns, nullptr, true);
    *kept += static_cast<size_t>(ns);
}

/* The descents of a few nodes of b through a higher piece of a share the piece's top levels and
 * then load distinct nodes, one after another: each descent waits for the node that its last
 * comparison named, and the next descent starts only when it is done. So they are first made in
 * step, reading only: at each level every node of b compares with its node of a and asks for the
 * child it turns to, and the loads of all of them are on their way at once. Each answer is kept
 * with the node and the level it was given at; the descents that then link or unlink each node
 * take the kept answer where they meet the same node at the same level, and compare anew only
 * where a link or unlink before them moved the nodes (a rotation above, a node taken out). So a
 * node of b costs the comparisons of one descent, or a few more. */
constexpr int E_AVL_PROBE_LEVELS = 48; /* higher than the pieces that meet few nodes */

struct e_avl_probed {
    const e_avl_node *node[E_AVL_FEW_NODES][E_AVL_PROBE_LEVELS];
    int answer[E_AVL_FEW_NODES][E_AVL_PROBE_LEVELS];
    int levels[E_AVL_FEW_NODES];
};

/* Descends the piece under root in step for the count nodes of xb[], as compare(xb[i], node)
 * turns them, down to an equal node or an empty link, or E_AVL_PROBE_LEVELS levels, and keeps
 * what each met in *probed. Writes nothing in either tree; an answer outside 0..2 aborts. */
template <class Compare>
inline void e_avl_probe_few(const e_avl_node *root, e_avl_node *const *xb, int count,
                            Compare &compare, e_avl_probed *probed)
{
    /* A single node gains nothing: its own descent is the search, and keeps no answers. */
    const e_avl_node *at[E_AVL_FEW_NODES];
    for (int i = 0; i < count; ++i) {
        at[i] = root;
        probed->levels[i] = count > 1 ? E_AVL_PROBE_LEVELS : 0;
    }
    bool going = count > 1;
    for (int level = 0; going && level < E_AVL_PROBE_LEVELS; ++level) {
        going = false;
        for (int i = 0; i < count; ++i) {
            const e_avl_node *node = at[i];
            if (node == nullptr) {
                continue;
            }
            const int answer = e_avl_merge_answer(compare, xb[i], node);
            probed->node[i][level] = node;
            probed->answer[i][level] = answer;
            const e_avl_node *next = answer == E_AVL_LESS      ? node->left
                                     : answer == E_AVL_GREATER ? e_avl_right_child_or_null(node)
                                                               : nullptr;
            __builtin_prefetch(next);
            at[i] = next;
            if (next == nullptr) {
                probed->levels[i] = level + 1;
            } else {
                going = true;
            }
        }
    }
}

/* compare for the descent of xb[lane] that follows e_avl_probe_few: the kept answer where the
 * descent meets, at the same level, the node that the probe met there; else compare's. Taken by
 * value, as the descents take their comparison: a descent that goes on in a fresh call hands it
 * the level it stands on. */
template <class Compare> struct e_avl_recalled {
    Compare *compare;
    const e_avl_node *const *nodes;
    const int *answers;
    int levels;
    int level;

    e_avl_recalled(Compare *compare_, const e_avl_probed &probed, int lane)
        : compare(compare_), nodes(probed.node[lane]), answers(probed.answer[lane]),
          levels(probed.levels[lane]), level(0)
    {
    }

    int operator()(const e_avl_node *x, const e_avl_node *node)
    {
        const int at = level++;
        if (at < levels && nodes[at] == node) {
            return answers[at];
        }
        return (*compare)(x, node);
    }
};

/* The union of *a and the few nodes of *b, as e_avl_union_pieces leaves it, by one insertion's
 * descent of a for each, in order, after a search in step (e_avl_probe_few) whose answers the
 * descents take: *b keeps those whose key a holds. A known last node of a gets
 * a NULL thread before each (the thread is whoever places the piece's to write), so that a node
 * linked after it, which takes that thread, shows as the new last. Should a comparison throw,
 * *b is built again of the nodes refused and those not yet tried. */
template <class Compare>
inline void e_avl_union_few(e_avl_piece *a, e_avl_piece *b, Compare &compare, size_t *kept)
{
    e_avl_node *xb[E_AVL_FEW_NODES];
    const int nb = e_avl_list_nodes(b->root, xb);
    struct rest {
        e_avl_piece *b;
        e_avl_node **nodes;
        int stayed;
        int next;
        int count;
        ~rest()
        {
            for (; next < count; ++next) {
                nodes[stayed++] = nodes[next];
            }
            *b = e_avl_piece_of_nodes(nodes, stayed, nullptr, true);
        }
    } left{b, xb, 0, 0, nb};
    e_avl_probed probed;
    e_avl_probe_few(a->root, xb, nb, compare, &probed);
    for (; left.next < nb; ++left.next) {
        e_avl_node *x = xb[left.next];
        if (a->last != nullptr) {
            a->last->right = nullptr;
        }
        int grew = 0;
        e_avl_node *present = nullptr;
        if (e_avl_insert_recursive(&a->root, nullptr, x, &grew,
                                   e_avl_recalled<Compare>(&compare, probed, left.next),
                                   &present) == nullptr) {
            xb[left.stayed++] = x;
            ++*kept;
            continue;
        }
        a->height += grew;
        if (a->last != nullptr && x->right == nullptr) {
            a->last = x;
        }
    }
}

/* ---- Union ----------------------------------------------------------------------------------- */

/* *a becomes the union of the pieces *a and *b, keeping a's record of every key in both; those
 * records of b stay in *b, counted in *kept. */
template <class Compare>
inline void e_avl_union_pieces(e_avl_piece *a, e_avl_piece *b, Compare &compare, size_t *kept)
{
    if (b->root == nullptr) {
        return;
    }
    if (a->root == nullptr) {
        *a = *b;
        *b = e_avl_piece{nullptr, 0, nullptr};
        return;
    }
    if (!e_avl_cuts(*a, *b, true)) {
        if (e_avl_merges(*a, *b)) {
            e_avl_union_merged(a, b, compare, kept);
        } else {
            e_avl_union_few(a, b, compare, kept);
        }
        return;
    }
    e_avl_algebra_frame frame(a, b, e_avl_split_piece(*b, a->root, compare));
    if (frame.equal != nullptr) {
        ++*kept;
    }
    e_avl_union_pieces(&frame.la, &frame.lb, compare, kept);
    e_avl_union_pieces(&frame.ra, &frame.rb, compare, kept);
}

/* Moves into tree every record of other whose key tree lacks: std::set::merge's meaning.
 * Requires: tree and other whole trees, each ordered by compare (see the top of this file).
 * Effects: tree holds its own records and those of other whose key it did not hold; other holds
 *   the rest of its records, those whose key tree holds, as a whole tree. Returns how many stay in
 *   other.
 * Complexity: O(m log(n/m + 1)) for sizes m <= n of the two trees.
 * Throws: what compare throws. tree and other are then whole trees, tree with all its records and
 *   some of other's, other with the rest (basic). */
template <class Compare>
inline size_t e_avl_union(e_avl_tree *tree, e_avl_tree *other, Compare compare)
{
    size_t kept = 0;
    e_avl_algebra_result result{tree, other, e_avl_piece_of(*tree), e_avl_piece_of(*other)};
    e_avl_union_pieces(&result.a, &result.b, compare, &kept);
    return kept;
}

/* ---- Handing records over -------------------------------------------------------------------- */

/* A walk in key order waits for each node that the step before it named. Where the order of the
 * handovers is free, the nodes are handed over in two stages that keep many loads on their way
 * at once. First the top of the piece, level by level: every node of a level is known once the
 * level above is read, so its children are asked for from memory together, until a level holds
 * more than E_AVL_DISPOSE_JOBS / 2 subtrees (the next could outgrow its array). Those subtrees,
 * in key order, are the jobs of
 * E_AVL_DISPOSE_LANES walks that run side by side, each a descent with a stack of the subtrees
 * it has yet to hand over: a node's children are asked for when they are pushed, and are read
 * only a round of all the lanes later, so that the lanes' misses overlap. A lane whose stack runs
 * dry takes the next job; one that finds none leaves the round. A lane walking a subtree of
 * height h holds at most h subtrees (a right subtree for each ancestor of the node it handed
 * over last, and that node's two children), and its pushes write one slot past them: a tree in
 * memory has fewer than 2^60 nodes, so a height below 87. The two levels and the stacks take
 * some twenty kilobytes of the call's stack, less than the merges at the bottom of a filter. */
constexpr int E_AVL_DISPOSE_LANES = 16;
constexpr int E_AVL_LANE_DEPTH = 88;
constexpr int E_AVL_DISPOSE_JOBS = 512;
static_assert(E_AVL_DISPOSE_JOBS / 2 >= E_AVL_DISPOSE_LANES, "every lane starts with a job");

/* The state of e_avl_dispose_piece, kept where a throwing dispose leaves it. The subtrees still
 * held, in key order: front[0..fronted), then, for each job j of level[0..jobs), the stack of the
 * lane that holds it, from its top down, where j < started, and the whole subtree level[j] where
 * j >= started. While the top is taken apart, level is the level being handed over and front the
 * next one; once the lanes run, front is empty. */
struct e_avl_dispose_lanes {
    e_avl_node *levels[2][E_AVL_DISPOSE_JOBS];
    e_avl_node **level;
    e_avl_node **front;
    int jobs;
    int started;
    int fronted;
    int used;                               /* lanes that were given a job */
    int job[E_AVL_DISPOSE_LANES];           /* the job lane k holds; -1: none */
    e_avl_node **base[E_AVL_DISPOSE_LANES]; /* lane k's stack, one of stack[] */
    e_avl_node **top[E_AVL_DISPOSE_LANES];
    e_avl_node *stack[E_AVL_DISPOSE_LANES][E_AVL_LANE_DEPTH];

    explicit e_avl_dispose_lanes(e_avl_node *root)
        : level(levels[0]), front(levels[1]), jobs(1), started(0), fronted(0), used(0)
    {
        level[0] = root;
    }

    /* The nodes of every subtree still held, in key order, built into a balanced piece, its last
     * node known and its thread NULL. No comparison. Each subtree is walked only within itself:
     * its last node's thread may lead to a node handed over. */
    e_avl_piece rebuild() const
    {
        e_avl_node *list = nullptr;
        e_avl_node **tail = &list;
        e_avl_node *last = nullptr;
        size_t count = 0;
        const auto take = [&](e_avl_node *root) {
            e_avl_node *const end = e_avl_rightmost(root);
            for (e_avl_node *node = e_avl_leftmost(root); node != nullptr;) {
                /* The step reads node's links before they are written. */
                e_avl_node *const after = node == end ? nullptr : e_avl_step(node);
                *tail = node;
                tail = &node->right;
                node->right_thread = E_AVL_THREAD;
                ++count;
                last = node;
                node = after;
            }
        };
        for (int i = 0; i < fronted; ++i) {
            take(front[i]);
        }
        for (int j = 0; j < jobs; ++j) {
            if (j >= started) {
                take(level[j]);
                continue;
            }
            for (int k = 0; k < used; ++k) {
                if (job[k] != j) {
                    continue;
                }
                for (e_avl_node *const *slot = top[k]; slot != base[k];) {
                    take(*--slot);
                }
            }
        }
        if (count == 0) {
            return e_avl_piece{nullptr, 0, nullptr};
        }
        *tail = nullptr;
        int height;
        e_avl_node *root = e_avl_build_subtree(&list, count, &height);
        return e_avl_piece{root, height, last};
    }
};

/* Hands every node of the piece to dispose(node), in no fixed order, each marked detached first,
 * its children read and asked for from memory before it is handed over; nothing is read of a
 * node after it is handed over, and no thread is followed. Should dispose throw, the nodes not
 * yet handed over are built into a balanced piece again (no comparison, O(rest)), left in *piece,
 * its last node known. O(n). */
template <class Dispose> inline void e_avl_dispose_piece(e_avl_piece *piece, Dispose &dispose)
{
    struct rest {
        e_avl_piece *piece;
        e_avl_dispose_lanes lanes;
        bool done;
        explicit rest(e_avl_piece *piece_) : piece(piece_), lanes(piece_->root), done(false) {}
        ~rest() { *piece = done ? e_avl_piece{nullptr, 0, nullptr} : lanes.rebuild(); }
    } held(piece);
    e_avl_dispose_lanes &s = held.lanes;
    /* Whether a node has children follows no pattern that a branch predictor learns: each slot
     * is written either way, and counted only for a child. A NULL link costs only the hint. */
    while (s.jobs <= E_AVL_DISPOSE_JOBS / 2) {
        int fronted = 0;
        for (int i = 0; i < s.jobs; ++i) {
            e_avl_node *node = s.level[i];
            e_avl_node *left_child = node->left;
            e_avl_node *right = e_avl_right_child_or_null(node);
            __builtin_prefetch(left_child);
            __builtin_prefetch(right);
            s.front[fronted] = left_child;
            fronted += left_child != nullptr;
            s.front[fronted] = right;
            fronted += right != nullptr;
            s.fronted = fronted;
            s.started = i + 1;
            e_avl_mark_detached(node);
            dispose(node);
        }
        e_avl_node **const handed = s.level;
        s.level = s.front;
        s.front = handed;
        s.jobs = fronted;
        s.started = 0;
        s.fronted = 0;
        if (s.jobs == 0) {
            held.done = true;
            return;
        }
    }
    /* More than E_AVL_DISPOSE_JOBS / 2 jobs: one for every lane. */
    s.used = E_AVL_DISPOSE_LANES;
    for (int k = 0; k < s.used; ++k) {
        s.base[k] = s.stack[k];
        s.stack[k][0] = s.level[k];
        s.top[k] = s.stack[k] + 1;
        s.job[k] = k;
    }
    s.started = s.used;
    /* Lanes [0, running) have work; a lane whose stack is empty takes the next job or leaves. */
    int running = s.used;
    while (running > 0) {
        for (int k = 0; k < running;) {
            e_avl_node **top = s.top[k];
            if (top == s.base[k]) {
                if (s.started < s.jobs) {
                    s.job[k] = s.started;
                    *top++ = s.level[s.started++];
                    s.top[k] = top;
                } else {
                    /* Out of the round; its job is done, so it holds nothing to rebuild. */
                    s.job[k] = -1;
                    --running;
                    std::swap(s.job[k], s.job[running]);
                    std::swap(s.top[k], s.top[running]);
                    std::swap(s.base[k], s.base[running]);
                    continue;
                }
            }
            e_avl_node *node = *--top;
            e_avl_node *left_child = node->left;
            e_avl_node *right = e_avl_right_child_or_null(node);
            __builtin_prefetch(right);
            __builtin_prefetch(left_child);
            *top = right;
            top += right != nullptr;
            *top = left_child;
            top += left_child != nullptr;
            s.top[k] = top;
            e_avl_mark_detached(node);
            dispose(node);
            ++k;
        }
    }
    held.done = true;
}

/* ---- Intersection and difference ------------------------------------------------------------ */

/* The filter of two pieces that e_avl_merges takes, as e_avl_filter_pieces leaves it: *a keeps
 * its records whose key b holds (Common) or lacks, the others handed to dispose in order; b is
 * not written. Both are listed first, so that nothing is written while their links are read;
 * then one pass compares each node of a and keeps it or hands it over at once, and a's kept
 * nodes are built into *a. */
template <bool Common, class Compare, class Dispose>
inline void e_avl_filter_merged(e_avl_piece *a, const e_avl_piece &b, Compare &compare,
                                Dispose &dispose)
{
    e_avl_node *xa[E_AVL_MERGE_NODES];
    e_avl_node *xb[E_AVL_MERGE_NODES];
    e_avl_node *queue[E_AVL_MERGE_NODES + 1];
    const int na = e_avl_fetch_piece(a->root, queue);
    const int nb = e_avl_fetch_piece(b.root, queue);
    e_avl_list_counted(a->root, na, xa);
    e_avl_list_counted(b.root, nb, xb);
    /* a's nodes kept so far are moved to the front of xa[]; should compare or dispose throw,
     * those not yet handed over follow them (the one dispose threw on counts as handed over). */
    struct rest {
        e_avl_piece *a;
        e_avl_node **nodes;
        int kept;
        int next;
        int count;
        e_avl_node *after;
        bool last_known;
        ~rest()
        {
            for (; next < count; ++next) {
                nodes[kept++] = nodes[next];
            }
            *a = e_avl_piece_of_nodes(nodes, kept, after, last_known);
        }
    } left{a, xa, 0, 0, na, a->last == nullptr ? xa[na - 1]->right : nullptr, a->last != nullptr};
    int j = 0;
    while (left.next < na) {
        int answer = E_AVL_GREATER; /* past b's last: this node of a is not in b */
        while (j < nb &&
               (answer = e_avl_merge_answer(compare, xb[j], xa[left.next])) == E_AVL_LESS) {
            ++j;
        }
        e_avl_node *node = xa[left.next++];
        if ((answer == E_AVL_EQUAL) != Common) {
            e_avl_mark_detached(node);
            dispose(node);
        } else {
            xa[left.kept++] = node;
        }
    }
}

/* Takes out of *a the nodes equal to the few nodes of b, by one deletion's descent of a for
 * each after a search in step (e_avl_probe_few) whose answers the descents take, and hands each
 * to dispose as it comes out. Deletion hands the thread of a node taken out
 * to its predecessor, so an unknown last node stays what leads out of the piece; a known one
 * taken out is found again. b is only read. */
template <class Compare, class Dispose>
inline void e_avl_subtract_few(e_avl_piece *a, const e_avl_piece &b, Compare &compare,
                               Dispose &dispose)
{
    e_avl_node *xb[E_AVL_FEW_NODES];
    const int nb = e_avl_list_nodes(b.root, xb);
    e_avl_probed probed;
    e_avl_probe_few(a->root, xb, nb, compare, &probed);
    for (int i = 0; i < nb; ++i) {
        int shrunk = 0;
        e_avl_node *gone = e_avl_delete_recursive(&a->root, nullptr, xb[i], &shrunk,
                                                  e_avl_recalled<Compare>(&compare, probed, i));
        if (gone == nullptr) {
            continue;
        }
        a->height -= shrunk; /* two levels higher than b, a keeps two nodes at least */
        if (gone == a->last) {
            a->last = e_avl_rightmost(a->root);
        }
        e_avl_mark_detached(gone);
        dispose(gone);
    }
}

/* *a keeps its records whose key *b holds (Common) or lacks (not Common) and hands the others to
 * dispose; *b keeps its records. */
template <bool Common, class Compare, class Dispose>
inline void e_avl_filter_pieces(e_avl_piece *a, e_avl_piece *b, Compare &compare, Dispose &dispose)
{
    if (a->root == nullptr) {
        return;
    }
    if (b->root == nullptr) {
        if constexpr (Common) {
            e_avl_dispose_piece(a, dispose);
        }
        return;
    }
    if (!e_avl_cuts(*a, *b, !Common)) {
        if (e_avl_merges(*a, *b)) {
            e_avl_filter_merged<Common>(a, *b, compare, dispose);
        } else {
            e_avl_subtract_few(a, *b, compare, dispose);
        }
        return;
    }
    e_avl_algebra_frame frame(a, b, e_avl_split_piece(*b, a->root, compare));
    e_avl_filter_pieces<Common>(&frame.la, &frame.lb, compare, dispose);
    e_avl_filter_pieces<Common>(&frame.ra, &frame.rb, compare, dispose);
    if ((frame.equal != nullptr) != Common) {
        frame.assemble(false);
        e_avl_mark_detached(frame.k);
        dispose(frame.k);
    }
}

/* Keeps in tree only its records whose key other holds: std::set_intersection's meaning, the
 * records kept being tree's.
 * Requires: tree and other whole trees, each ordered by compare (see the top of this file);
 *   dispose callable as dispose(e_avl_node *), touching neither tree.
 * Effects: every record of tree whose key other lacks is taken out, marked detached and handed to
 *   dispose (in no fixed order); nothing is read of it afterwards. other keeps all its records,
 *   relinked.
 * Complexity: O(m log(n/m + 1)) for sizes m <= n, plus O(1) per record handed over.
 * Throws: what compare or dispose throws. tree and other are then whole trees: other with all its
 *   records, tree with every record of its own not yet handed to dispose (the one dispose threw
 *   on counts as handed over) (basic). */
template <class Compare, class Dispose>
inline void e_avl_intersect(e_avl_tree *tree, e_avl_tree *other, Compare compare, Dispose dispose)
{
    e_avl_algebra_result result{tree, other, e_avl_piece_of(*tree), e_avl_piece_of(*other)};
    e_avl_filter_pieces<true>(&result.a, &result.b, compare, dispose);
}

/* Takes out of tree its records whose key other holds: std::set_difference's meaning.
 * Requires, Complexity: as e_avl_intersect.
 * Effects: every record of tree whose key other holds is taken out, marked detached and handed to
 *   dispose (in no fixed order); other keeps all its records, relinked.
 * Throws: as e_avl_intersect (basic). */
template <class Compare, class Dispose>
inline void e_avl_subtract(e_avl_tree *tree, e_avl_tree *other, Compare compare, Dispose dispose)
{
    e_avl_algebra_result result{tree, other, e_avl_piece_of(*tree), e_avl_piece_of(*other)};
    e_avl_filter_pieces<false>(&result.a, &result.b, compare, dispose);
}

} // namespace pomel_avl::internal

#endif
