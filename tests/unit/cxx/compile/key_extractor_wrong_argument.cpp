// SPDX-License-Identifier: MIT
// expect: KeyOf must be callable as KeyOf
// The extractor takes a header, not the record.
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
struct key_of_node {
    int operator()(const e_avl_node &) const { return 0; }
};
pomel_avl::set<rec, &rec::hook, key_of_node> s;
