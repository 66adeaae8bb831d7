// SPDX-License-Identifier: MIT
// expect: clear.dispose. is spelt clear_and_dispose.dispose.
// A teardown spelt clear(dispose): clear() takes no disposer, clear_and_dispose does.
#include "pomel_avl.hpp"

struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;

void teardown(rec_set &s)
{
    s.clear([](rec &r) { delete &r; });
}
