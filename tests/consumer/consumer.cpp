// SPDX-License-Identifier: MIT
// A C++17 user of the installed library, through pomel_avl.hpp.
#include "host_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <pomel_avl.hpp>
#include <string>
#include <vector>

namespace
{

// Keeps books in a vector and orders them by title in an intrusive set that links them through a
// hook inside each book. Each step relies on the one before: five insertions, order and lookup
// checks, a walk that erases three books, then a teardown that must hand over the other two. The
// trace registration comes last and does not depend on the set.
struct Book {
    std::string title;
    int year;
    e_avl_node by_title;
};

using Shelf = pomel_avl::set<Book, &Book::by_title, pomel_avl::key_member<&Book::title>>;

int fail(const char *what)
{
    std::fprintf(stderr, "consumer_cxx: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    // The set points into these elements, so the vector must not grow or be reordered while they
    // are linked. Being declared before the shelf, it is also destroyed after it.
    std::vector<Book> books{{"Dune", 1965, {}},
                            {"Emma", 1815, {}},
                            {"Beloved", 1987, {}},
                            {"Ulysses", 1922, {}},
                            {"Middlemarch", 1871, {}}};
    Shelf shelf;
    for (Book &b : books) {
        // second is false when an equal title is already linked.
        if (!shelf.insert(b).second) {
            return fail("insert refused a fresh title");
        }
    }
    if (shelf.check(books.size()).code != E_AVL_CHECK_OK) {
        return fail("the tree does not pass the checker");
    }
    // Compares titles with its own lambda, so the order is checked independently of the set's
    // comparison.
    if (!std::is_sorted(shelf.begin(), shelf.end(),
                        [](const Book &a, const Book &b) { return a.title < b.title; })) {
        return fail("iteration is not in title order");
    }
    // Searches by title alone, without building a Book. The end test must come before emma is
    // dereferenced.
    const auto emma = shelf.find("Emma");
    if (emma == shelf.end() || emma->year != 1815 ||
        shelf.successor("Emma")->title != "Middlemarch") {
        return fail("lookup by a bare key failed");
    }
    // Drop the books of the 20th century in the middle of a walk.
    shelf.walk_holding(
        [&](Book &b) {
            // Matches Dune (1965), Beloved (1987) and Ulysses (1922); Emma (1815) and Middlemarch
            // (1871) stay.
            if (b.year >= 1900 && b.year < 2000) {
                // Unlinks the book being visited. The hold and release callbacks can be empty
                // because the vector keeps it alive.
                shelf.erase(b);
            }
        },
        [](Book &) {}, [](Book &) {});
    if (std::distance(shelf.begin(), shelf.end()) != 2 || shelf.check(2).code != E_AVL_CHECK_OK) {
        return fail("the deletion-tolerant walk did not leave two books");
    }
    int disposed = 0;
    // The callback only counts, since the vector owns the books and nothing has to be freed.
    shelf.clear_and_dispose([&](Book &) { ++disposed; });
    if (disposed != 2 || !shelf.empty()) {
        return fail("clear did not hand over every book");
    }
#ifdef CONSUMER_HOST_TRACE
    // The status is tested first, so the name is compared only after the host's facility has
    // answered and stored it.
    if (pomel_avl_trace_init() != CONSUMER_HOST_STATUS ||
        std::strcmp(g_consumer_registered_name, "pomel_avl") != 0) {
        return fail("the registration did not reach the host's trace facility");
    }
    std::printf("consumer_cxx: ok (host trace facility)\n");
#else
    if (pomel_avl_trace_init() != 0) {
        return fail("the stand-in trace facility answered something else");
    }
    std::printf("consumer_cxx: ok (stand-in trace facility)\n");
#endif
    return 0;
}
