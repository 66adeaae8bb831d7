// SPDX-License-Identifier: MIT
// expect: KeyOf must be a stateless, default-constructible key extractor
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
struct offset_key {
    int offset;
    int operator()(const rec &r) const { return r.id + offset; }
};
pomel_avl::set<rec, &rec::hook, offset_key> s;
