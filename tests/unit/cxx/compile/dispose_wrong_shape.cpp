// SPDX-License-Identifier: MIT
// expect: disposer must be callable as disposer.Record &.
// The disposer takes the header, not the record.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

void teardown(rec_set &s)
{
    s.clear_and_dispose([](e_avl_node *) {});
}
