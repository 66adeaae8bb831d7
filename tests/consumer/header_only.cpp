// SPDX-License-Identifier: MIT
// A C++17 user of the set alone, built from the installed headers with no library on its link
// line: the set runs the engine inlined and needs no symbol of libpomel_avl.
#include <cstdio>
#include <iterator>
#include <pomel_avl.hpp>
#include <set>
#include <vector>

namespace
{

struct Timer {
    unsigned long due;
    pomel_avl::set_hook hook; // detached from the start; safe-link checks unless NDEBUG
};

using Timers = pomel_avl::set<Timer, &Timer::hook, pomel_avl::key_member<&Timer::due>>;

int fail(const char *what)
{
    std::fprintf(stderr, "consumer_header_only: %s\n", what);
    return 1;
}

} // namespace

int main()
{
    std::vector<Timer> timers(2000);
    std::set<unsigned long> model;
    Timers queue;
    unsigned long x = 88172645463325252UL;
    for (Timer &t : timers) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        t.due = x % 5000;
        if (queue.insert(t).second != model.insert(t.due).second) {
            return fail("insert disagrees with std::set");
        }
    }
    // Expire the earliest half, one at a time, as a timer queue does.
    for (size_t i = 0; i < model.size() / 2; ++i) {
        Timer *first = queue.first();
        if (first == nullptr || first->due != *model.begin() || !queue.erase(*first)) {
            return fail("the earliest timer is not first");
        }
        model.erase(model.begin());
    }
    auto expected = model.begin();
    for (const Timer &t : queue) {
        if (expected == model.end() || t.due != *expected++) {
            return fail("iteration disagrees with std::set");
        }
    }
    if (expected != model.end() || queue.size() != model.size() ||
        queue.check(model.size()).code != E_AVL_CHECK_OK) {
        return fail("the tree does not pass the checker");
    }
    // The rest of the members, so that none of them needs a library symbol either.
    Timer late{9999, {}};
    Timers::insert_commit_data where;
    if (!queue.insert_check(late.due, where).second ||
        queue.insert_commit(late, where)->due != 9999 || !queue.contains(9999) ||
        queue.count(9999) != 1) {
        return fail("find-or-insert");
    }
    model.insert(9999);
    const auto [low, high] = queue.equal_range(*model.rbegin());
    if (low == queue.end() || std::next(low) != high || queue.lower_bound(0) != queue.begin() ||
        queue.upper_bound(9999) != queue.end() || queue.rbegin()->due != 9999 ||
        std::prev(queue.end())->due != 9999) {
        return fail("bounds and reverse iteration");
    }
    unsigned long walked = 0;
    queue.walk([&walked](const Timer &t) { walked += t.due; });
    size_t erased = 0;
    queue.walk_holding([&](Timer &t) { erased += queue.erase(t) ? 1 : 0; }, [](Timer &) {},
                       [](Timer &) {});
    if (erased != model.size() || !queue.empty()) {
        return fail("walks");
    }
    Timer few[3] = {{1, {}}, {2, {}}, {3, {}}};
    for (Timer &t : few) {
        queue.insert(t);
    }
    queue.dump();
    std::printf("\n");
    queue.erase(queue.begin(), std::next(queue.begin()));
    size_t disposed = 0;
    queue.clear_and_dispose([&disposed](Timer &) { ++disposed; });
    if (walked == 0 || disposed != 2) {
        return fail("range erase and teardown");
    }
    std::printf("consumer_header_only: ok\n");
    return 0;
}
