// SPDX-License-Identifier: MIT
// expect: key_member: Member must point to a data member
// key_member given a member function; a key extractor type is what calls a function.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
    int key() const { return id; }
};
pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::key>> s;
