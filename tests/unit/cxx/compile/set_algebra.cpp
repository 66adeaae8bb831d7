// SPDX-License-Identifier: MIT
// expect: compiles
// The set algebra on a set and a multiset, counted or not, under strict warnings, with and
// without exceptions, in C++17 and C++20.
#include "pomel_avl.hpp"

#include <vector>

// Cuts a set into pieces by key and joins them again, with one template serving both the plain set
// and the counted multiset. use() builds each container from a sorted range first, as the sorted
// members rely on that order, and passes the unsorted records only to insert_batch.
struct rec {
    int id;
    pomel_avl::set_hook hook;
};
using rec_set = pomel_avl::set<rec, &rec::hook, pomel_avl::key_member<&rec::id>>;
using counted_multiset = pomel_avl::multiset<rec, &rec::hook, pomel_avl::key_member<&rec::id>,
                                             std::less<>, pomel_avl::constant_time_size<true>>;

template <class Set> Set &cut_and_join(Set &s, std::vector<rec> &more)
{
    // With keys 5, 15 and 25, s keeps 5, tail is left with 15 and upper takes 25.
    Set tail = s.split_lower(10);
    Set upper = tail.split_upper(20);
    Set middle = tail.extract(tail.begin(), tail.end());
    // middle goes back before upper, so each piece lies wholly after what s holds by then.
    s.splice(middle);
    s.splice(std::move(upper));
    s.merge(tail);
    s.insert_batch(more.begin(), more.end());
    return s;
}

void use(std::vector<rec> &sorted, std::vector<rec> &more, std::vector<rec> &unsorted)
{
    rec_set s(pomel_avl::sorted_unique, sorted.begin(), sorted.end());
    s.append_sorted(more.begin(), more.end());
    rec_set other;
    other.assign_sorted(sorted.begin(), sorted.end());
    s.intersect_with(other, [](rec &) {});
    s.subtract(other, [](rec &) {});
    cut_and_join(s, unsorted);

    counted_multiset m(pomel_avl::sorted_equivalent, sorted.begin(), sorted.end());
    m.append_sorted(more.begin(), more.end());
    cut_and_join(m, unsorted);
    counted_multiset n(pomel_avl::sorted_equivalent, sorted.begin(), sorted.end());
    m.intersect_with(n, [](rec &) {});
    m.subtract(n, [](rec &) {});
}
