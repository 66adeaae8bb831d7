// SPDX-License-Identifier: MIT
// expect: Compare must be a stateless, default-constructible comparison
// The C comparator type given where a comparison type is expected.
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>, e_avl_compare_fn> s;
