// expect: compiles
// The control case: correct uses, under strict warnings, compile.
#include "pomel_avl.hpp"

#include <string>

struct rec {
    int id;
    std::string name;
    e_avl_node by_id;
    e_avl_node by_name;
};
struct name_of {
    const std::string &operator()(const rec &r) const noexcept { return r.name; }
};
using by_id = pomel_avl::set<rec, &rec::by_id, pomel_avl::key_member<&rec::id>>;
using by_name = pomel_avl::set<rec, &rec::by_name, name_of, std::less<std::string>>;

int use(rec &r)
{
    by_id ids;
    by_name names;
    ids.insert(r);
    names.insert(r);
    int n = 0;
    ids.walk([&](rec &) { ++n; });
    names.walk_holding([](const rec &) { return true; }, [](rec &) {}, [](rec &) {});
    return n + (names.find("x") != names.end() ? 1 : 0) + (ids.find(3L) != ids.end() ? 1 : 0);
}
