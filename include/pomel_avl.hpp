// SPDX-License-Identifier: MIT
/*
 * pomel_avl.hpp - a typed, header-only C++17 set on the engine of pomel_avl.h.
 *
 * The entry header of the C++ face, which lives in rooms under pomel_avl/: set_hook.hpp (the
 * hook), options.hpp (key_member, constant_time_size and the traits of a set's arguments),
 * compare.hpp (the comparison adaptors), iterator.hpp (the iterators), set.hpp (the set) and
 * multiset.hpp (the multiset, the same class with equal keys allowed). Include this one.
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
 * and a safe set's destructor and clear() mark every hook detached, O(n). The checks read the
 * hook's state once per insertion, erasure or iteration step and never in a search. With the mode
 * off the hook is the bare 24-byte header, trivially destructible, and no check is compiled: the
 * set runs the code of a plain e_avl_node hook. A record type must see one mode in every
 * translation unit of a program: define POMEL_AVL_SAFE_LINK the same everywhere, or name
 * basic_set_hook<true> or <false>.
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

#include "pomel_avl/compare.hpp"
#include "pomel_avl/config.hpp"
#include "pomel_avl/iterator.hpp"
#include "pomel_avl/multiset.hpp"
#include "pomel_avl/options.hpp"
#include "pomel_avl/set.hpp"
#include "pomel_avl/set_hook.hpp"

#endif /* POMEL_AVL_HPP */
