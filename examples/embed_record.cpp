// The catalogue of embed_record.c through the C++ interface: the same records and the same
// calls underneath, with the header named by a member pointer, lookups by the bare part
// number, range-for, lambdas for the walks and a disposer that frees the records.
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
    e_avl_node link; // anywhere in the record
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
    if (!parts.insert(duplicate)) {
        std::printf("refused a second part 20\n");
    }

    print_in_order("in order by threads:", parts);
    print_part("first:", parts.first());
    print_part("last:", parts.last());

    // Keys are plain numbers: no key record to fill in.
    print_part("search 60:", parts.find(60));
    print_part("search 65:", parts.find(65));
    print_part("after 45:", parts.successor(45));
    print_part("before 45:", parts.predecessor(45));
    print_part("lower bound of 50:", &*parts.lower_bound(50));

    std::printf("%-24s", "backwards by key:");
    for (const part *p = parts.last(); p != nullptr; p = parts.predecessor(p->number)) {
        std::printf(" %d", p->number);
    }
    std::printf("\n");

    // The standard algorithms need only the forward iterators.
    const auto spring =
        std::find_if(parts.begin(), parts.end(), [](const part &p) { return p.name == "spring"; });
    std::printf("%-24s %d\n", "find_if spring:", spring->number);
    std::printf("%-24s %ld\n", "count_if number > 45:",
                static_cast<long>(std::count_if(parts.begin(), parts.end(),
                                                [](const part &p) { return p.number > 45; })));

    // Erase by key (the record comes back, detached) and by record.
    part *washer = parts.erase_key(30);
    print_part("erased 30:", washer);
    part *gasket = parts.find(70);
    std::printf("%-24s %s\n", "erased part 70:", parts.erase(*gasket) ? "yes" : "no");
    delete gasket;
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

    // Teardown: every record goes to the disposer, children before their parents.
    std::printf("%-24s", "freeing:");
    parts.clear([](part &p) {
        std::printf(" %d", p.number);
        delete &p;
    });
    std::printf("\n%-24s %s\n", "empty afterwards:", parts.empty() ? "yes" : "no");
    return 0;
}
