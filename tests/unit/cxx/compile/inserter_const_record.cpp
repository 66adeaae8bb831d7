// SPDX-License-Identifier: MIT
// expect: std::inserter links the record itself and needs it writable
// std::inserter from a range of const records: a set links the record itself, so it cannot.
#include "pomel_avl.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

void fill(rec_set &s, const std::vector<rec> &records)
{
    std::copy(records.begin(), records.end(), std::inserter(s, s.end()));
}
