// SPDX-License-Identifier: MIT
// expect: Hook lies in a virtual .or ambiguous. base of Record
// A hook in a virtual base has no fixed offset in the record.
#include "pomel_avl.hpp"

struct hooked {
    pomel_avl::set_hook hook;
};
struct rec : virtual hooked {
    int id = 0;
};
pomel_avl::set<rec, &hooked::hook, pomel_avl::key_member<&rec::id>> s;
