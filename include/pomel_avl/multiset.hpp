// SPDX-License-Identifier: MIT
/*
 * pomel_avl/multiset.hpp - pomel_avl::multiset, the intrusive ordered multiset: the set of
 * set.hpp with equal keys allowed.
 */
#ifndef POMEL_AVL_MULTISET_HPP
#define POMEL_AVL_MULTISET_HPP

#include "pomel_avl/set.hpp"

namespace pomel_avl
{

/*
 * An intrusive ordered multiset of Record: the same class as pomel_avl::set, with the same
 * hooks, key extractors, comparisons and options (see set.hpp), but for the keys, which need not
 * be unique. Where it differs:
 *
 * insert(record) always links, after the records equivalent to it (equal keys keep the order in
 *   which they were inserted), and returns the iterator to it, as std::multiset's does. One
 *   descent with one comparison per level, O(log n), at most one rotation.
 * find(key) gives the first record with key, as lower_bound does; equal_range, count, erase(key),
 *   lower_bound and upper_bound cover every record equivalent to key (two descents for
 *   equal_range, count adds a step per record counted, erase(key) a descent per record erased).
 * erase(record), erase(iterator) and -- on an iterator tell a record from the records equivalent
 *   to it by the links: the way down compares keys as in a set and, at a record equivalent to
 *   it, follows the threads up from the record to learn the side: O(log n) more steps and one
 *   comparison per ancestor equivalent to it and one more, made once per call, none where no
 *   other record on the way shares the key. A record in no tree has no such links: erase it
 *   only through a set it is in (safe-link: a detached hook is caught).
 * walk_holding holds the record after the one it visits before the visit, so that an erasing
 *   visit cannot lose the walk's place among equal keys (set.hpp says what it then promises).
 * check() asks for keys in non-decreasing order, not ascending.
 * There is no insert_check or insert_commit (an insertion is never refused).
 * The set algebra (set.hpp): merge(multiset &) and insert_batch link every record, each after the
 *   records equivalent to it already there, as std::multiset::merge; split_lower and split_upper
 *   move or keep every record equivalent to the key; splice and append_sorted allow a first key
 *   equal to the last; sorted ranges are tagged sorted_equivalent. intersect_with and subtract
 *   pair equivalent records as std::set_intersection and std::set_difference do (the first
 *   min(c, d) of this multiset's c records of a key that other holds d times are the common
 *   ones), and take no execution policy.
 *
 * Its trees are the C interface's trees in every other respect, but the C calls refuse an equal
 * key and find any of several equal ones: mix them in only where the keys happen to be unique.
 */
template <class Record, auto Hook, class KeyOf, class Compare = std::less<>, class... Options>
using multiset = set<Record, Hook, KeyOf, Compare, detail::equal_keys, Options...>;

} // namespace pomel_avl

#endif /* POMEL_AVL_MULTISET_HPP */
