// SPDX-License-Identifier: MIT
// expect: pomel_avl::multiset: intersect_with and subtract take no execution policy
// A multiset's intersection runs on the calling thread only: a policy is refused, not ignored.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_multiset = pomel_avl::multiset<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

// Any type with the tag is taken for a policy.
struct some_policy {
    using algebra_policy_tag = void;
};

void keep_common(rec_multiset &a, rec_multiset &b)
{
    a.intersect_with(some_policy{}, b, [](rec &) {});
}
