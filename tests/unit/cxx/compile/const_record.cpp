// SPDX-License-Identifier: MIT
// expect: Record must be a non-const class type
// A set of const records: linking writes into each record's hook.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
pomel_avl::set<const rec, &rec::hook, pomel_avl::key_member<&rec::id>> s;
