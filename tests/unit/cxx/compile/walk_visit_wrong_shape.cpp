// SPDX-License-Identifier: MIT
// expect: visit must be callable as visit
// The visit takes the key, not the record.
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

bool all(rec_set &s)
{
    return s.walk([](int id) { return id > 0; });
}
