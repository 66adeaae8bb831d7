// SPDX-License-Identifier: MIT
// expect: Hook must point to the set_hook .or e_avl_node. member of Record
// The hook names the key instead of the header.
#include "pomel_avl.hpp"

struct rec {
    int id;
    e_avl_node hook;
};
pomel_avl::set<rec, &rec::id, pomel_avl::key_member<&rec::id>> s;
