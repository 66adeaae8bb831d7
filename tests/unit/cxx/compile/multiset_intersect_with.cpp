// SPDX-License-Identifier: MIT
// expect: pomel_avl::multiset has no intersect_with or subtract
// A key held by several records of a multiset has no single record to keep.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_multiset = pomel_avl::multiset<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

void keep_common(rec_multiset &a, rec_multiset &b)
{
    a.intersect_with(b, [](rec &) {});
}
