// SPDX-License-Identifier: MIT
// expect: Compare must be callable as Compare.*and answer bool
// A three-way comparison (negative, zero, positive) where a "less" is expected.
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
struct three_way {
    int operator()(int a, int b) const { return a < b ? -1 : (a > b ? 1 : 0); }
};
pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>, three_way> s;
