// SPDX-License-Identifier: MIT
// expect: compiles
// Every member a std::set or Boost.Intrusive user reaches for, under strict warnings, with and
// without exceptions, in C++17 (< <= > >=) and C++20 (<=>, ranges).
#include "pomel_avl.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

// Calls the members in one long function, so a signature that stops fitting breaks the build;
// nothing here runs use(). The results meet in the return expression, which keeps them used under
// strict warnings. Records of s belong to the caller, while those of copy come from new, so only
// copy is torn down with delete.
struct rec {
    int id;
    pomel_avl::set_hook hook;
    bool operator==(const rec &o) const { return id == o.id; }
    bool operator<(const rec &o) const { return id < o.id; }
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;
using descending = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>, std::greater<>,
                                  pomel_avl::constant_time_size<true>>;

bool use(std::vector<rec> &records, rec &a, rec &b)
{
    rec_set s(records.begin(), records.end());
    s.insert(records.begin(), records.end());
    // The vector is not const, so the inserter is handed writable records, which linking needs.
    std::copy(records.begin(), records.end(), std::inserter(s, s.end()));
    s.insert(s.cend(), a);
    rec_set::insert_commit_data data;
    if (s.insert_check(s.cbegin(), 5, data).second) {
        s.insert_commit(b, data);
    }
    s.push_back(a);
    s.push_front(b);
    s.insert_before(s.begin(), a);
    const rec_set::size_type erased = s.erase(5);
    s.erase_and_dispose(s.begin(), [](rec &) {});
    s.erase_and_dispose(s.begin(), s.end(), [](rec &) {});
    s.erase_and_dispose(7, [](rec &) {});
    descending other;
    // The source sorts the other way and keeps a count, yet holds the same record through the same
    // hook. It is given as an lvalue, then as a temporary.
    s.merge(other);
    s.merge(descending());
    rec_set copy;
    // The cloner answers with a pointer here and a reference in the next call. Each copy takes the
    // id and a fresh hook, not the links of r.
    copy.clone_from(
        s,
        [](const rec &r) {
            return new rec{r.id, {}};
        },
        [](rec &r) { delete &r; });
    copy.clone_from(
        s,
        [](const rec &r) -> rec & {
            return *new rec{r.id, {}};
        },
        [](rec &r) { delete &r; });
    s.rebalance();
    s.replace_node(a, b);
    const auto range = s.bounded_range(1, 9, true, false);
    const rec_set &cs = s;
    const auto const_range = cs.bounded_range(1, 9, false, true);
    const bool ordered = rec_set::value_comp()(a, b) && s.max_size() > 0;
    rec_set &same = rec_set::container_from_end_iterator(s.end());
    const rec_set &also = rec_set::container_from_iterator(cs.begin());
    bool compared = s == copy || s != copy || s < copy || s <= copy || s > copy || s >= copy;
#if POMEL_AVL_THREE_WAY
    // C++17 has no <=>, so this line must stay behind the macro.
    compared = compared || (s <=> copy) < 0;
#endif
    while (rec *r = s.unlink_leftmost_without_rebalance()) {
        static_cast<void>(r);
    }
    copy.clear_and_dispose([](rec &r) { delete &r; });
    return erased > 0 && range.first == range.second && const_range.first == cs.end() && ordered &&
           &same == &also && compared;
}
