// SPDX-License-Identifier: MIT
// expect: compiles
// The control case: correct uses, under strict warnings, compile.
#include "pomel_avl.hpp"

#include <functional>
#include <string>

// Puts one record into two sets at once, by id and by name, which works because each set links
// through its own hook. The sets differ in hook kind, key extractor, comparison and counting, and
// use() takes them through insertion, walks, lookups and erasure, folding the results into n.
struct rec {
    int id;
    std::string name;
    pomel_avl::set_hook by_id;
    e_avl_node by_name; // a plain header works too, unchecked
};
struct name_of {
    const std::string &operator()(const rec &r) const noexcept { return r.name; }
};
using by_id = pomel_avl::set<rec, &rec::by_id, pomel_avl::key_member<&rec::id>, std::greater<>,
                             pomel_avl::constant_time_size<true>>;
using by_name = pomel_avl::set<rec, &rec::by_name, name_of, std::less<std::string>>;

// A hook in a non-virtual base.
struct base_hook {
    pomel_avl::basic_set_hook<false> hook;
};
// &base_hook::hook is a pointer to a member of base_hook, not of derived, so the set has to accept
// a hook named through a base.
struct derived : base_hook {
    long key = 0;
};
using derived_set = pomel_avl::set<derived, &base_hook::hook, pomel_avl::key_member<&derived::key>>;
// A multiset through the same kinds of hook and option.
using names_multiset = pomel_avl::multiset<rec, &rec::by_name, name_of, std::less<>,
                                           pomel_avl::constant_time_size<true>>;

int use(rec &r, rec &s, derived &d)
{
    by_id ids;
    by_name names;
    derived_set ds;
    ids.insert(r);
    names.insert(r);
    ds.insert(d);
    by_id::insert_commit_data data;
    if (ids.insert_check(s.id, data).second) {
        ids.insert_commit(s, data);
    }
    int n = 0;
    ids.walk([&](rec &) { ++n; });
    names.walk_holding([](const rec &) { return true; }, [](rec &) {}, [](rec &) {});
    // std::greater puts the largest id first, so this reverse loop starts at the smallest.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        n += it->id;
    }
    const auto range = names.equal_range("x");
    n += range.first == range.second ? 1 : 0;
    n += static_cast<int>(ids.size() + ids.count(3) + names.size());
    ids.erase(ids.begin(), ids.end());
    names.clear_and_dispose([](rec &) {});
    ds.clear();
    names_multiset same_names;
    // names and same_names both link through by_name, so a record can be in only one of them at a
    // time: r went into names, s goes here.
    same_names.insert(s);
    n += static_cast<int>(same_names.count("x") + same_names.erase("y"));
    same_names.walk_holding([](rec &) {}, [](rec &) {}, [](rec &) {});
    // end() is no record to erase, so a miss on "z" falls back to begin().
    same_names.erase(same_names.find("z") == same_names.end() ? same_names.begin()
                                                              : same_names.find("z"));
    return n + (names.find("x") != names.end() ? 1 : 0) + (ids.find(3L) != ids.end() ? 1 : 0) +
           (std::prev(ids.end()) == ids.begin() ? 1 : 0);
}
