// SPDX-License-Identifier: MIT
// The catalogue of embed_record.c through the C++ interface: the same records and the same
// engine underneath, with the hook named by a member pointer, lookups by the bare part number
// that answer iterators, range-for both ways, lambdas for the walks and a disposer that frees
// the records.
#include "pomel_avl.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct part {
    int number;
    std::string name;
    pomel_avl::set_hook link; // anywhere in the record; starts detached
};

// Ordered by number; pomel_avl::key_member reads the key straight from the record.
using catalogue = pomel_avl::set<part, &part::link, pomel_avl::key_member<&part::number>>;

void print_part(const char *label, const part *p)
{
    if (p == nullptr) {
        std::printf("%-24s none\n", label);
    } else {
        std::printf("%-24s %d %s\n", label, p->number, p->name.c_str());
    }
}

void print_in_order(const char *label, const catalogue &parts)
{
    std::printf("%-24s", label);
    for (const part &p : parts) {
        std::printf(" %d", p.number);
    }
    std::printf("\n");
}

} // namespace

int main()
{
    static const struct {
        int number;
        const char *name;
    } stock[] = {{40, "bearing"}, {10, "bolt"},   {70, "gasket"}, {20, "nut"},
                 {60, "spring"},  {30, "washer"}, {50, "rivet"},  {80, "shaft"}};
    catalogue parts;

    pomel_avl_trace_init();

    for (const auto &s : stock) {
        parts.insert(*new part{s.number, s.name, {}});
    }
    std::printf("inserted %zu parts\n", std::size(stock));

    part duplicate{20, "second nut", {}};
    const auto [present, inserted] = parts.insert(duplicate);
    if (!inserted) {
        std::printf("refused a second part 20: %s is there\n", present->name.c_str());
    }
    std::printf("size:                    %zu\n", parts.size());

    print_in_order("in order by threads:", parts);
    print_part("first:", parts.first());
    print_part("last:", parts.last());

    // Keys are plain numbers: no key record to fill in.
    const auto found = parts.find(60);
    print_part("search 60:", found != parts.end() ? &*found : nullptr);
    std::printf("%-24s %s\n", "contains 65:", parts.contains(65) ? "yes" : "no");
    print_part("after 45:", parts.successor(45));
    print_part("before 45:", parts.predecessor(45));
    print_part("lower bound of 50:", &*parts.lower_bound(50));

    // Backwards: each step is a keyed descent from the root, since there are no threads back.
    std::printf("%-24s", "backwards:");
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        std::printf(" %d", it->number);
    }
    std::printf("\n");
    print_part("last, as --end():", &*std::prev(parts.end()));

    // Find or insert in one descent: the check says where part 55 belongs, the commit links it.
    catalogue::insert_commit_data where;
    if (parts.insert_check(55, where).second) {
        parts.insert_commit(*new part{55, "clip", {}}, where);
    }
    print_in_order("55 checked, committed:", parts);
    delete parts.erase_key(55);

    // The standard algorithms work on the bidirectional iterators.
    const auto spring =
        std::find_if(parts.begin(), parts.end(), [](const part &p) { return p.name == "spring"; });
    std::printf("%-24s %d\n", "find_if spring:", spring->number);
    std::printf("%-24s %ld\n", "count_if number > 45:",
                static_cast<long>(std::count_if(parts.begin(), parts.end(),
                                                [](const part &p) { return p.number > 45; })));

    // Erase by key (the record comes back, detached) and by record.
    part *washer = parts.erase_key(30);
    print_part("erased 30:", washer);
    part *gasket = &*parts.find(70);
    std::printf("%-24s %s\n", "erased part 70:", parts.erase(*gasket) ? "yes" : "no");
    delete gasket; // detached, so its hook may die
    print_in_order("after erasing:", parts);
    parts.insert(*washer);
    print_in_order("30 inserted again:", parts);

    std::printf("%-24s", "walk, stop after 60:");
    const bool done = parts.walk([](const part &p) {
        std::printf(" %d", p.number);
        return p.number < 60; // false stops the walk
    });
    std::printf("  (walk ran to the end: %s)\n", done ? "yes" : "no");

    // Erasing from inside the walk: the hold-and-release walk goes on at the next part. The
    // walk still reads an erased record until it releases it, so the records are freed after.
    std::vector<part *> dropped;
    std::printf("%-24s", "drop multiples of 20:");
    parts.walk_holding(
        [&](part &p) {
            if (p.number % 20 == 0) {
                std::printf(" %d", p.number);
                parts.erase(p);
                dropped.push_back(&p);
            }
        },
        [](part &) { /* a host would pin the record here */ },
        [](part &) { /* and unpin it here */ });
    std::printf("\n");
    for (part *p : dropped) {
        delete p;
    }
    print_in_order("left:", parts);

    const e_avl_check_result check = parts.check();
    std::printf("%-24s %s (%zu parts, height %d)\n", "check:", check.message, check.count,
                check.height);

    std::printf("%-24s", "dump:");
    parts.dump();
    std::printf("\n");

    // Teardown: every record goes to the disposer in order, its hook already detached.
    std::printf("%-24s", "freeing:");
    parts.clear_and_dispose([](part &p) {
        std::printf(" %d", p.number);
        delete &p;
    });
    std::printf("\n%-24s %s\n", "empty afterwards:", parts.empty() ? "yes" : "no");
    return check.code == E_AVL_CHECK_OK && parts.empty() ? 0 : 1;
}
