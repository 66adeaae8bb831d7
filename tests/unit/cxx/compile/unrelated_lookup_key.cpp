// SPDX-License-Identifier: MIT
// expect: Compare cannot order this lookup key against the records' keys
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

bool has(rec_set &s) { return s.contains(&s); }
