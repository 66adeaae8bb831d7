// SPDX-License-Identifier: MIT
// expect: a sorted range with equal keys is tagged sorted_equivalent, not sorted_unique
// A multiset's sorted range may hold equal keys: its tag says so.
#include "pomel_avl.hpp"

#include <vector>

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_multiset = pomel_avl::multiset<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

void build(std::vector<rec> &records)
{
    rec_multiset s(pomel_avl::sorted_unique, records.begin(), records.end());
}
