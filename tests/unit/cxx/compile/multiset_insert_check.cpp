// SPDX-License-Identifier: MIT
// expect: pomel_avl::multiset has no insert_check or insert_commit
// A multiset's insertion is never refused, so it has no find-or-insert in two steps.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_multiset = pomel_avl::multiset<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

void find_or_insert(rec_multiset &s, rec &r)
{
    rec_multiset::insert_commit_data data;
    if (s.insert_check(r.id, data).second) {
        s.insert_commit(r, data);
    }
}
