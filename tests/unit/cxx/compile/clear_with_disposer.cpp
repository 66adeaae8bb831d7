// expect: clear.dispose. is spelt clear_and_dispose.dispose.
// The old spelling of the teardown: clear() now only unlinks.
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
