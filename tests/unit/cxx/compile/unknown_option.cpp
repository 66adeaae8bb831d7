// SPDX-License-Identifier: MIT
// expect: unknown option; the set takes pomel_avl::constant_time_size
// An option the set does not know, e.g. a Boost.Intrusive habit.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
struct optimize_size {
};
pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>, std::less<>, optimize_size> s;
