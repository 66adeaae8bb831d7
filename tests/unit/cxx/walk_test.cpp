// SPDX-License-Identifier: MIT
// Walks with lambdas: stopping, the hold-and-release walk with its call order and deletions,
// nesting and threads, clear_and_dispose() and the dump.
#include "capture_stdout.h"
#include "cxx_support.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

using namespace avltest;

namespace
{

// Owns the records and links them into the set. The set is declared last and so is destroyed
// first, while the records it points to still exist. The keys must be distinct, because each
// insert is expected to succeed.
struct Fixture {
    std::vector<std::unique_ptr<Item>> items;
    ItemSet set;
    explicit Fixture(const std::vector<int> &keys)
    {
        for (int k : keys) {
            items.push_back(std::make_unique<Item>(k));
            EXPECT_TRUE(set.insert(*items.back()).second);
        }
    }
};

// Puts a space before every event but the first, so {"h1", "v1"} gives "h1 v1" and no events give
// an empty string.
std::string joined(const std::vector<std::string> &events)
{
    std::string s;
    for (const std::string &e : events) {
        s += (s.empty() ? "" : " ") + e;
    }
    return s;
}

} // namespace

TEST(CxxWalkTest, VisitResultStopsOrContinues)
{
    Fixture f({3, 1, 4, 5, 2});
    struct Case {
        const char *name;
        int stop_at; // the key whose visit stops the walk; 0: none
        // What walk() returns: false once a visit has stopped it. A stop at key 5 has visited all
        // five records and still gives false, so the result tells of the visitor's answer and not
        // of records left over.
        bool result;
        std::vector<int> visited;
    };
    const Case cases[] = {
        {"runs to the end", 0, true, {1, 2, 3, 4, 5}},
        {"stops at the first", 1, false, {1}},
        {"stops in the middle", 3, false, {1, 2, 3}},
        {"stops at the last", 5, false, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> visited;
        EXPECT_EQ(f.set.walk([&](Item &i) {
            record_call(visited, i.key);
            return i.key != c.stop_at;
        }),
                  c.result);
        EXPECT_EQ(visited, c.visited);
    }
    // Nothing returned goes on; any non-zero int goes on, as in the C walks.
    int visits = 0;
    EXPECT_TRUE(f.set.walk([&](const Item &) { ++visits; }));
    // The visitor answers -1 for key 2 and 2 for the other keys; neither may be taken for a stop.
    EXPECT_TRUE(f.set.walk([&](const Item &i) { return i.key == 2 ? -1 : 2; }));
    // Only the first of the two walks counts, hence 5 and not 10.
    EXPECT_EQ(visits, 5);
    ItemSet empty;
    // This visitor would stop at once, so a true result means it was not called.
    EXPECT_TRUE(empty.walk([](Item &) { return false; }));
}

TEST(CxxWalkTest, HoldingWalkBracketsEachVisit)
{
    Fixture f({2, 1, 3});
    struct Case {
        const char *name;
        int stop_at;
        bool result;
        const char *events;
    };
    // The next record is held before the current one is released, so the walk has a hold on some
    // record from the first visit to the last. When the visit of 2 stops the walk, 3 is never
    // held, but 2 is still released.
    const Case cases[] = {
        {"to the end", 0, true, "h1 v1 h2 r1 v2 h3 r2 v3 r3"},
        {"stopped by the second visit", 2, false, "h1 v1 h2 r1 v2 r2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        const bool result = f.set.walk_holding(
            [&](Item &i) {
                record_call(events, "v" + std::to_string(i.key));
                return i.key != c.stop_at;
            },
            [&](Item &i) { record_call(events, "h" + std::to_string(i.key)); },
            [&](Item &i) { record_call(events, "r" + std::to_string(i.key)); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(joined(events), c.events);
    }
}

TEST(CxxWalkTest, HoldingWalkGoesOnPastRecordsItsVisitErases)
{
    struct Case {
        const char *name;
        std::vector<int> keys;
        int modulus; // erase the records whose key is a multiple of it; 1: all
        std::vector<int> left;
    };
    const Case cases[] = {
        {"every other", {5, 2, 8, 1, 3, 7, 9, 4, 6, 10}, 2, {1, 3, 5, 7, 9}},
        {"all of them", {4, 2, 6, 1, 3, 5, 7}, 1, {}},
        {"the only record", {1}, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the visits erase from the set.
        Fixture f(c.keys);
        std::vector<int> visited;
        int held = 0;
        int released = 0;
        EXPECT_TRUE(f.set.walk_holding(
            [&](Item &i) {
                record_call(visited, i.key);
                if (i.key % c.modulus == 0) {
                    EXPECT_TRUE(f.set.erase(i));
                    // The tree has to be valid right after each erase, while the walk is still
                    // under way, and not only at its end.
                    EXPECT_TRUE(check_tree(f.set.root()));
                }
            },
            [&](Item &) { ++held; }, [&](Item &) { ++released; }));
        std::vector<int> all(c.keys);
        std::sort(all.begin(), all.end());
        // Erasing the record being visited neither skips nor repeats a later one.
        EXPECT_EQ(visited, all);
        EXPECT_EQ(held, static_cast<int>(c.keys.size()));
        // An erased record is still released, so holds and releases balance even when the set ends
        // up empty.
        EXPECT_EQ(released, held);
        EXPECT_EQ(keys_of(f.set), c.left);
        EXPECT_TRUE(check_tree(f.set.root(), static_cast<long>(c.left.size())));
    }
}

TEST(CxxWalkTest, NestedHoldingWalksKeepTheirOwnCallbacks)
{
    Fixture outer({1, 2});
    Fixture inner({10, 20});
    std::vector<std::string> events;
    // Both walks and the disposer write to the same list, so their calls can be compared as one
    // sequence.
    auto log = [&](const char *what, const Item &i) {
        record_call(events, what + std::to_string(i.key));
    };
    outer.set.walk_holding(
        [&](Item &o) {
            log("v", o);
            inner.set.walk_holding([&](Item &i) { log("v", i); }, [&](Item &i) { log("H", i); },
                                   [&](Item &i) { log("R", i); });
            // After the inner walk, a clear_and_dispose() of yet another set.
            Fixture scratch({o.key + 100});
            scratch.set.clear_and_dispose([&](Item &i) { log("d", i); });
        },
        [&](Item &i) { log("h", i); }, [&](Item &i) { log("r", i); });
    // Capital letters mark the inner walk's holds and releases. After "d101" the outer walk goes
    // on with "h2 r1", its own callbacks, although another walk and a disposal have run inside its
    // visit.
    EXPECT_EQ(joined(events), "h1 v1 H10 v10 H20 R10 v20 R20 d101 "
                              "h2 r1 v2 H10 v10 H20 R10 v20 R20 d102 r2");
}

TEST(CxxWalkTest, HoldingWalksOnSeparateThreadsDoNotMeet)
{
    // Each thread builds its own set and adds to its own two sums, so the test itself shares no
    // data between them.
    auto run = [](int base, int *held_sum, int *released_sum) {
        std::vector<int> keys;
        for (int k = 1; k <= 500; ++k) {
            keys.push_back(base + k);
        }
        Fixture f(keys);
        for (int round = 0; round < 20; ++round) {
            f.set.walk_holding([](Item &) {}, [&](Item &i) { *held_sum += i.key; },
                               [&](Item &i) { *released_sum += i.key; });
        }
    };
    int held[2] = {0, 0};
    int released[2] = {0, 0};
    std::thread a(run, 0, &held[0], &released[0]);
    std::thread b(run, 100000, &held[1], &released[1]);
    // The sums may be read only after both joins.
    a.join();
    b.join();
    const int sum_a = 20 * (500 * 501 / 2);
    EXPECT_EQ(held[0], sum_a);
    EXPECT_EQ(released[0], sum_a);
    // The base adds 100000 to each of 500 keys in 20 rounds: 1000000000 + 2505000 = 1002505000,
    // which still fits a 32-bit int. The bases differ so that a callback reaching the wrong
    // thread's sums would change the totals.
    EXPECT_EQ(held[1], sum_a + 20 * 500 * 100000);
    EXPECT_EQ(released[1], held[1]);
}

TEST(CxxWalkTest, ClearAndDisposeHandsEveryRecordOverInOrder)
{
    Fixture f({4, 2, 6, 1, 3, 5, 7});
    std::vector<int> order;
    f.set.clear_and_dispose([&](Item &i) {
        // Handed over detached, the set already empty.
        EXPECT_EQ(fields_of(&i.node), (Fields{0, 0, 2, 0}));
        EXPECT_TRUE(f.set.empty());
        record_call(order, i.key);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(f.set.empty());
    f.set.clear_and_dispose([&](Item &) { ADD_FAILURE() << "disposer called for an empty set"; });

    // The disposer may free each record: nothing of it is read afterwards (ASan shows any).
    ItemSet heap;
    // No smart pointer owns these records; the disposer below is what deletes them.
    for (int k : {8, 3, 10, 1, 6, 14, 4, 7, 13}) {
        ASSERT_TRUE(heap.insert(*new Item(k)).second);
    }
    int freed = 0;
    heap.clear_and_dispose([&](Item &i) {
        ++freed;
        delete &i;
    });
    EXPECT_EQ(freed, 9);
    EXPECT_TRUE(heap.empty());
}

TEST(CxxWalkTest, DumpPrintsTheHeaderAndOneLinePerRecordInOrder)
{
    Fixture f({2, 1, 3});
    std::string expected = "\nNode     Left     Right    Balance";
    // Expected lines come from the nodes' own link fields, as stored, in iteration order.
    for (const Item &i : f.set) {
        char line[128];
        std::snprintf(line, sizeof line, "\n%8p %8p %8p %d", static_cast<const void *>(&i.node),
                      static_cast<void *>(i.node.left), static_cast<void *>(i.node.right),
                      static_cast<int>(i.node.balance));
        expected += line;
    }
    // Each line begins with its newline, so the dump must not end in one.
    EXPECT_EQ(capture_stdout([&] { f.set.dump(); }).text, expected);
    ItemSet empty;
    // An empty set prints nothing, not even the header.
    EXPECT_EQ(capture_stdout([&] { empty.dump(); }).text, "");
}
