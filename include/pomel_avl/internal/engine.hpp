// SPDX-License-Identifier: MIT
/*
 * pomel_avl/internal/engine.hpp - INTERNAL (see core.hpp): every tree algorithm of the library,
 * written once as inline templates over how two keys are compared.
 *
 *   core.hpp      right-link states, the assertions, the branch-free turn, shared descents
 *   lookup.hpp    search, keyed neighbours, first, last, threaded step, leaf test
 *   rotate.hpp    the four rotation shapes
 *   rebalance.hpp the repairs after insertion and deletion, and their loop up a path
 *   mutate.hpp    the descent path, insertion, insertion in two steps, deletion
 *   traverse.hpp  the walks (hold mode included), the teardown and the dump
 *   bulk.hpp      whole-tree work without a comparator: detach all, flatten, build from a list
 *   position.hpp  the way down to an empty link found from the links alone, for a commit
 *
 * and, apart, for the C++ face only (set.hpp and parallel.hpp include them; the C calls do not):
 *
 *   spine.hpp     a new last node linked through a window kept on the bottom of the right spine
 *   join.hpp      heights from balances, join, join2, split, builds from a sorted list
 *   algebra.hpp   union, intersection and difference of two trees, built on join and split
 *
 * Includes point down only: traverse -> lookup -> core, mutate -> rebalance -> rotate -> core,
 * bulk -> core, position -> mutate, spine -> mutate, algebra -> join -> mutate and bulk.
 */
#ifndef POMEL_AVL_INTERNAL_ENGINE_HPP
#define POMEL_AVL_INTERNAL_ENGINE_HPP

#include "bulk.hpp"
#include "core.hpp"
#include "lookup.hpp"
#include "mutate.hpp"
#include "position.hpp"
#include "rebalance.hpp"
#include "rotate.hpp"
#include "traverse.hpp"

#endif
