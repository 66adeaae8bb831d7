// SPDX-License-Identifier: MIT
// expect: Hook must point to the set_hook .or e_avl_node. member of Record
// The record has no header; the hook named belongs to another record.
#include "pomel_avl.hpp"

struct plain {
    int id;
};
struct other {
    int id;
    e_avl_node hook;
};
pomel_avl::set<plain, &other::hook, pomel_avl::key_member<&plain::id>> s;
