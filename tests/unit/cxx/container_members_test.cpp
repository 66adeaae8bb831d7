// SPDX-License-Identifier: MIT
// The members a std::set or Boost.Intrusive user reaches for, driven at random against a model
// (std::set's answers, and which record holds each key), the checker after every step: hinted
// insertion and insert_check with right and wrong hints (a right one makes at most two
// comparisons), push_back, push_front and insert_before (none), range insertion and
// construction, erase by key and erase_and_dispose in each form, merge from a set of another
// order, clone_from (the same shape), rebalance, replace_node, bounded_range, comparisons of sets
// and a teardown by unlink_leftmost_without_rebalance.
#include "cxx_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

using namespace avltest;

namespace
{

// Comparisons made through the sets below.
long comparisons = 0;
// The function object holds no state, so the count lives in the file-level counter. A test sets it
// to 0 just before the call it measures; the models use std::less and never add to it.
struct CountingLess {
    bool operator()(int a, int b) const
    {
        ++comparisons;
        return a < b;
    }
};

// An Item (so that check_tree applies) that knows which set holds it, with the operators that
// comparisons of sets use.
struct Rec : Item {
    using Item::Item;
    // The test keeps this field up to date itself; the set does not write it. free_record relies
    // on it, so a record that leaves a set without being reset to 0 is not offered again.
    int home = 0; // 0: none, 1: the set under test, 2: the merge source
    // Two records with the same key are equal even at different addresses, which lets a clone or a
    // separate set compare equal to the original. Neither operator goes through CountingLess, so
    // comparing sets leaves the counter alone.
    friend bool operator==(const Rec &a, const Rec &b) { return a.key == b.key; }
    friend bool operator<(const Rec &a, const Rec &b) { return a.key < b.key; }
};

using RecSet = pomel_avl::set<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>, CountingLess,
                              pomel_avl::constant_time_size<true>>;
// The merge source: another order, no count.
using DescendingSet =
    pomel_avl::set<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>, std::greater<>>;

// Each key has two records, so that a key can be in both sets at once.
struct Pools {
    // The sets link the records by address, so each record has its own allocation and stays put
    // when the vectors grow. Index k holds key 2 * k, which leaves the odd numbers as keys that
    // are never present.
    std::vector<std::unique_ptr<Rec>> a, b;
    explicit Pools(int keys)
    {
        for (int k = 0; k < keys; ++k) {
            a.push_back(std::make_unique<Rec>(2 * k));
            b.push_back(std::make_unique<Rec>(2 * k));
        }
    }
    // A record of key index k that no set holds, or NULL.
    Rec *free_record(int k) const
    {
        Rec *first = a[static_cast<size_t>(k)].get();
        Rec *second = b[static_cast<size_t>(k)].get();
        // The result is null when both records are held, one by the set under test and the other
        // by the merge source, since neither set takes a second record of the same key.
        return first->home == 0 ? first : second->home == 0 ? second : nullptr;
    }
};

std::vector<int> keys_of_model(const std::map<int, Rec *> &model)
{
    std::vector<int> keys;
    for (const auto &entry : model) {
        keys.push_back(entry.first);
    }
    return keys;
}

// The set holds exactly the model's records, in order, as a valid tree.
testing::AssertionResult matches(const RecSet &s, const std::map<int, Rec *> &model)
{
    testing::AssertionResult tree = check_tree(s.root(), static_cast<long>(model.size()));
    if (!tree) {
        return tree;
    }
    // The set's own checker must agree with the test's checker above, and the constant-time count
    // is compared too, so a member that links correctly but miscounts is caught here.
    if (s.check(model.size()).code != E_AVL_CHECK_OK || s.size() != model.size()) {
        return testing::AssertionFailure() << "the set's own checker or count disagrees";
    }
    // The sizes are known to be equal by now, so stepping the set's iterator along with the model
    // cannot run past the end. Addresses are compared rather than keys, because a key's twin
    // record would pass a comparison of keys.
    auto it = s.begin();
    for (const auto &entry : model) {
        if (&*it != entry.second) {
            return testing::AssertionFailure() << "key " << entry.first << ": another record";
        }
        ++it;
    }
    return testing::AssertionSuccess();
}

// Keys in the random test run from 0 upwards, so -1 can stand for end() without being mistaken for
// a record.
int key_or_none(RecSet::const_iterator it, const RecSet &s) { return it != s.end() ? it->key : -1; }

} // namespace

TEST(CxxContainerMembersTest, RandomMembersMatchStdSet)
{
    for (const Seed &seed : test_seeds(7000, 60)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 rng(seed.value);
        const int keys = 1 + static_cast<int>(rng() % 120);
        // The pools are declared before both sets and so are destroyed after them; the records
        // outlive the trees that link them.
        Pools pools(keys);
        // Gives a value from 0 to n - 1. n must be above 0, since the remainder by zero is
        // undefined; callers that pass the model's size either check that it is not empty or add
        // 1.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::map<int, Rec *> model;
        RecSet s;
        DescendingSet source;
        std::set<int> source_model;
        std::vector<int> disposed;
        // A right_thread of 2 marks a header that is in no tree, so the record must already be
        // unlinked when the disposer gets it. The model is left to the caller, which still needs
        // its entry.
        auto dispose = [&](Rec &r) {
            EXPECT_EQ(r.node.right_thread, 2) << "handed over linked";
            r.home = 0;
            disposed.push_back(r.key);
        };
        // Called once the set has accepted the record. It also overwrites: after a merge it turns
        // home from 2 to 1, and after replace_node it points the key's model entry at the new
        // record.
        auto link = [&](Rec &r) {
            r.home = 1;
            model[r.key] = &r;
        };
        for (int step = 0; step < 6 * keys; ++step) {
            const int k = pick(keys);
            const int key = 2 * k;
            // Ranges from -1 to 2 * keys, so it can fall below the smallest key, above the
            // largest, or on an odd number between two. With 5 keys (0 to 8) it runs from -1 to
            // 10.
            const int probe = pick(2 * keys + 2) - 1;
            Rec *r = pools.free_record(k);
            const bool present = model.count(key) == 1;
            disposed.clear();
            // The draw is 0 to 13; 13 has no case of its own and goes to default.
            switch (pick(14)) {
            case 0: { // insert(hint, record), the hint right or anywhere
                if (r == nullptr) {
                    break;
                }
                // The right hint is the first record not less than the key, which for an absent
                // key is its successor or end(). The other hint is the lower bound of a random
                // number and may be right by chance, so no lower limit on comparisons is asserted.
                const bool right = pick(2) == 0;
                RecSet::const_iterator hint =
                    right ? RecSet::const_iterator(s.lower_bound(key))
                          : RecSet::const_iterator(s.lower_bound(pick(2 * keys + 2) - 1));
                // Reset after the hint is found, because lower_bound makes comparisons of its own.
                comparisons = 0;
                auto it = s.insert(hint, *r);
                // Here r is the key's second record. The insertion must return the record already
                // in the set and leave r out, so r is not linked in the model and stays free.
                if (present) {
                    ASSERT_EQ(&*it, model[key]);
                } else {
                    ASSERT_EQ(&*it, r);
                    link(*r);
                    if (right) {
                        ASSERT_LE(comparisons, 2);
                    }
                }
                break;
            }
            case 1: { // insert_check(hint, key, data), then the commit
                const bool right = pick(2) == 0;
                RecSet::const_iterator hint =
                    right ? RecSet::const_iterator(s.lower_bound(key))
                          : RecSet::const_iterator(s.lower_bound(pick(2 * keys + 2) - 1));
                RecSet::insert_commit_data data;
                comparisons = 0;
                auto [it, absent] = s.insert_check(hint, key, data);
                ASSERT_EQ(absent, !present);
                if (right && absent) {
                    ASSERT_LE(comparisons, 2);
                }
                if (!absent) {
                    ASSERT_EQ(&*it, model[key]);
                } else if (r != nullptr) {
                    // insert_check has already stored the place in data, so the commit has nothing
                    // left to compare. The set is not changed between the two calls, which keeps
                    // that place valid.
                    comparisons = 0;
                    ASSERT_EQ(&*s.insert_commit(*r, data), r);
                    ASSERT_EQ(comparisons, 0);
                    link(*r);
                }
                break;
            }
            case 2: { // push_back, push_front, insert_before: no comparison at all
                // These members take the position on trust and compare nothing, so the test has to
                // choose a place that keeps the order. With 4 and 8 in the set, 10 goes to the
                // back, 2 to the front and 6 before 8.
                if (r == nullptr || present) {
                    break;
                }
                comparisons = 0;
                // The test for an empty model comes first because rbegin() of an empty map must
                // not be dereferenced.
                if (model.empty() || key > model.rbegin()->first) {
                    s.push_back(*r);
                } else if (key < model.begin()->first) {
                    s.push_front(*r);
                } else {
                    const auto at = s.lower_bound(key);
                    // lower_bound has just made comparisons; the second reset leaves insert_before
                    // alone to be measured.
                    comparisons = 0;
                    ASSERT_EQ(&*s.insert_before(at, *r), r);
                }
                ASSERT_EQ(comparisons, 0);
                link(*r);
                break;
            }
            case 3: { // insert(first, last), sorted or not, present keys among them
                // Reference wrappers make the range yield the pool's own records; a vector of Rec
                // would hold copies, and the model's addresses would not match.
                std::vector<std::reference_wrapper<Rec>> batch;
                for (int i = pick(6); i >= 0; --i) {
                    if (Rec *x = pools.free_record(pick(keys))) {
                        // A record stays free until link is called after the insertion, so
                        // free_record can offer the same one twice within this loop. Dropping
                        // repeats by address keeps the keys of the batch distinct.
                        if (std::none_of(batch.begin(), batch.end(),
                                         [&](Rec &y) { return &y == x; })) {
                            batch.push_back(*x);
                        }
                    }
                }
                if (pick(2) == 0) {
                    std::sort(batch.begin(), batch.end(),
                              [](Rec &x, Rec &y) { return x.key < y.key; });
                }
                s.insert(batch.begin(), batch.end());
                // Runs after the insertion, with the model still in its earlier state, to tell
                // which records were taken. A record whose key was already present was refused and
                // keeps home at 0.
                for (Rec &x : batch) {
                    if (model.count(x.key) == 0) {
                        link(x);
                    }
                }
                break;
            }
            case 4: { // erase(key): a count
                const auto it = model.find(probe);
                const size_t expected = it != model.end() ? 1 : 0;
                // The record's home is reset before its model entry goes, because erasing the
                // entry invalidates the iterator that leads to the record.
                if (it != model.end()) {
                    it->second->home = 0;
                    model.erase(it);
                }
                ASSERT_EQ(s.erase(probe), expected);
                break;
            }
            case 5: { // erase_and_dispose(position) and (key)
                if (model.empty()) {
                    break;
                }
                auto at = model.lower_bound(probe);
                if (at == model.end()) {
                    at = model.begin();
                }
                const int gone = at->first;
                // Taken before the erasure as the expected return position. It remains valid when
                // the model's entry is erased, since a std::map keeps its other iterators.
                const auto after = std::next(at);
                if (pick(2) == 0) {
                    auto next = s.erase_and_dispose(s.find(gone), dispose);
                    ASSERT_EQ(key_or_none(next, s), after == model.end() ? -1 : after->first);
                } else {
                    ASSERT_EQ(s.erase_and_dispose(gone, dispose), 1u);
                }
                ASSERT_EQ(disposed, std::vector<int>{gone});
                model.erase(at);
                break;
            }
            case 6: { // erase_and_dispose(first, last)
                int lo = probe;
                int hi = pick(2 * keys + 2) - 1;
                // The first position must not come after the last, so the bounds are put in order.
                // Equal bounds are kept and give an empty range, where nothing may be disposed of.
                if (hi < lo) {
                    std::swap(lo, hi);
                }
                std::vector<int> expected;
                // The range is half-open: with 2, 4 and 6 in the model, lo 3 and hi 6, only 4
                // goes. The keys are collected in ascending order, which the disposer must follow
                // too.
                for (auto it = model.lower_bound(lo); it != model.lower_bound(hi);) {
                    expected.push_back(it->first);
                    it = model.erase(it);
                }
                auto last = s.erase_and_dispose(s.lower_bound(lo), s.lower_bound(hi), dispose);
                ASSERT_EQ(key_or_none(last, s), key_or_none(s.lower_bound(hi), s));
                ASSERT_EQ(disposed, expected);
                break;
            }
            case 7: { // merge from a set of another order
                for (int i = pick(8); i >= 0; --i) {
                    const int j = pick(keys);
                    Rec *x = pools.free_record(j);
                    // The source refuses a second record of a key it holds, so the test skips such
                    // a key; the insertion below can then be asserted to succeed.
                    if (x != nullptr && source_model.count(2 * j) == 0) {
                        ASSERT_TRUE(source.insert(*x).second);
                        x->home = 2;
                        source_model.insert(2 * j);
                    }
                }
                // The expected movers are listed before the merge, since afterwards the source no
                // longer shows them. A record moves exactly when its key is missing from the
                // target.
                std::vector<Rec *> moving;
                for (Rec &x : source) {
                    if (model.count(x.key) == 0) {
                        moving.push_back(&x);
                    }
                }
                s.merge(source);
                for (Rec *x : moving) {
                    link(*x);
                    source_model.erase(x->key);
                }
                ASSERT_EQ(source.check(source_model.size()).code, E_AVL_CHECK_OK);
                // What stays behind must be the records whose keys the target already had, still
                // marked as the source's.
                for (Rec &x : source) {
                    ASSERT_EQ(x.home, 2);
                    ASSERT_EQ(model.count(x.key), 1u);
                }
                break;
            }
            case 8: { // replace_node with the key's other record
                // Both of the key's records are needed: one linked, one free. The key is the same,
                // so the order holds, and the address check in matches proves that the tree now
                // links the new record.
                if (!present || r == nullptr) {
                    break;
                }
                Rec *old = model[key];
                s.replace_node(*old, *r);
                ASSERT_EQ(old->node.right_thread, 2);
                old->home = 0;
                link(*r);
                break;
            }
            case 9: { // bounded_range, every closure
                // Unlike the erasure of a range, the bounds are not swapped here, so lo may exceed
                // hi. The result must then be an empty range with first equal to last, or the loop
                // below would not stop there.
                int lo = probe;
                int hi = pick(2 * keys + 2) - 1;
                const bool lc = pick(2) == 0;
                const bool rc = pick(2) == 0;
                auto [first, last] = s.bounded_range(lo, hi, lc, rc);
                std::vector<int> got;
                for (auto it = first; it != last; ++it) {
                    got.push_back(it->key);
                }
                std::vector<int> expected;
                for (const auto &entry : model) {
                    const int x = entry.first;
                    // With keys 2, 4 and 6, lo 2 and hi 6, an open left end and a closed right end
                    // give 4 and 6. Equal bounds give a record only when both ends are closed.
                    if ((lc ? x >= lo : x > lo) && (rc ? x <= hi : x < hi)) {
                        expected.push_back(x);
                    }
                }
                ASSERT_EQ(got, expected) << lo << (lc ? "[" : "(") << hi << (rc ? "]" : ")");
                break;
            }
            case 10: { // rebalance
                comparisons = 0;
                s.rebalance();
                ASSERT_EQ(comparisons, 0);
                ASSERT_TRUE(perfectly_balanced(s.root(), model.size()));
                break;
            }
            case 11: { // clone_from: the same shape, no comparison; a cloner that throws
                std::vector<std::unique_ptr<Rec>> clones;
                size_t live = 0;
                // The draw may equal the model's size. The cloner is called once for each record,
                // numbered from 0, so that value is never reached and the clone succeeds, as it
                // does with -1.
                const long throw_at = pick(2) == 0 ? pick(static_cast<int>(model.size()) + 1) : -1;
                long made = 0;
                auto cloner = [&](const Rec &x) -> Rec * {
                    // The throw comes before the clone is made, so a failed call leaves nothing to
                    // dispose of and live counts just the clones handed out.
                    if (made++ == throw_at) {
                        throw std::runtime_error("clone");
                    }
                    clones.push_back(std::make_unique<Rec>(x.key));
                    ++live;
                    return clones.back().get();
                };
                // The vector owns the clones' memory, so the disposer only lowers the count. A
                // count of 0 afterwards shows that each clone made was given back, also after a
                // throw.
                auto disposer = [&](Rec &) { --live; };
                RecSet copy;
                comparisons = 0;
                if (throw_at >= 0 && throw_at < static_cast<long>(model.size())) {
                    EXPECT_THROW(copy.clone_from(s, cloner, disposer), std::runtime_error);
                    ASSERT_TRUE(copy.empty());
                    ASSERT_EQ(live, 0u);
                } else {
                    copy.clone_from(s, cloner, disposer);
                    ASSERT_EQ(comparisons, 0);
                    ASSERT_EQ(shape(copy.root()), shape(s.root()));
                    ASSERT_TRUE(check_tree(copy.root(), static_cast<long>(model.size())));
                    ASSERT_TRUE(copy == s);
                    copy.clear_and_dispose(disposer);
                    ASSERT_EQ(live, 0u);
                }
                break;
            }
            case 12: { // comparisons of sets against std::set's
                std::vector<Rec> others;
                others.reserve(8);
                std::set<int> other_model;
                for (int i = pick(8); i > 0; --i) {
                    // About half of the keys come from the model, so that the two sets often share
                    // elements; purely random keys would seldom get the comparison past the first
                    // pair.
                    const int x =
                        pick(2) == 0 && !model.empty()
                            ? std::next(model.begin(), pick(static_cast<int>(model.size())))->first
                            : 2 * pick(keys);
                    others.emplace_back(x);
                }
                // The vector is complete before its records are linked; adding to it later could
                // move them and leave the tree pointing at old addresses. Repeated keys are
                // skipped, as std::set does.
                RecSet other(others.begin(), others.end());
                for (const Rec &x : others) {
                    other_model.insert(x.key);
                }
                ASSERT_EQ(keys_of(other), std::vector<int>(other_model.begin(), other_model.end()));
                const std::vector<int> model_keys = keys_of_model(model);
                const std::set<int> ours(model_keys.begin(), model_keys.end());
                ASSERT_EQ(s == other, ours == other_model);
                ASSERT_EQ(s != other, ours != other_model);
                ASSERT_EQ(s < other, ours < other_model);
                ASSERT_EQ(s <= other, ours <= other_model);
                ASSERT_EQ(s > other, ours > other_model);
                ASSERT_EQ(s >= other, ours >= other_model);
                other.clear();
                break;
            }
            default: { // erase(position), and the set an iterator belongs to
                // These run before the check for an empty model, so they also cover an empty set,
                // where cbegin() equals cend() and there is no record to start from.
                ASSERT_EQ(&RecSet::container_from_end_iterator(s.end()), &s);
                ASSERT_EQ(&RecSet::container_from_iterator(s.cbegin()), &s);
                if (model.empty()) {
                    break;
                }
                auto at = model.lower_bound(probe);
                if (at == model.end()) {
                    at = model.begin();
                }
                s.erase(s.find(at->first));
                at->second->home = 0;
                model.erase(at);
                break;
            }
            }
            ASSERT_TRUE(matches(s, model));
            ASSERT_EQ(keys_of(s), keys_of_model(model));
        }
        // The teardown: every record once, in order, no comparison.
        comparisons = 0;
        std::vector<int> unlinked;
        // The loop ends on the null pointer that an empty set returns. The tree is not checked
        // between calls; what is asserted is the order of the records, their unlinked state and
        // the empty set at the end.
        while (Rec *x = s.unlink_leftmost_without_rebalance()) {
            ASSERT_EQ(x->node.right_thread, 2);
            unlinked.push_back(x->key);
            x->home = 0;
        }
        ASSERT_EQ(comparisons, 0);
        ASSERT_EQ(unlinked, keys_of_model(model));
        ASSERT_TRUE(s.empty());
        ASSERT_EQ(s.size(), 0u);
        source.clear();
    }
}

TEST(CxxContainerMembersTest, ARightHintCostsAtMostTwoComparisons)
{
    struct Case {
        const char *name;
        int key;
        int hint; // the key of the hint's record; -1: end()
        // An exact count, not a limit: a new record at either end has one neighbour to be compared
        // with, and one in the middle has two.
        long comparisons;
    };
    const Case cases[] = {
        {"end(), a new last record", 80, -1, 1},
        {"begin(), a new first record", 5, 10, 1},
        {"the successor, in the middle", 35, 40, 2},
        {"the successor, below the root's left child", 15, 20, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rec> records;
        for (int k = 10; k <= 70; k += 10) {
            records.emplace_back(k);
        }
        RecSet s(records.begin(), records.end());
        Rec r(c.key);
        // A negative hint selects end(), for which there is no record to look up.
        const auto hint = c.hint < 0 ? s.cend() : RecSet::const_iterator(s.find(c.hint));
        comparisons = 0;
        EXPECT_EQ(&*s.insert(hint, r), &r);
        EXPECT_EQ(comparisons, c.comparisons);
        EXPECT_TRUE(check_tree(s.root(), 8));
        // A wrong hint: the same record goes in its place all the same, for more comparisons.
        ASSERT_TRUE(s.erase(r));
        // For the new first record begin() is the right hint, so end() serves as the wrong one.
        // The other keys are above 10, which makes begin() wrong for them.
        const auto wrong = c.hint == 10 ? s.cend() : s.cbegin();
        comparisons = 0;
        EXPECT_EQ(&*s.insert(wrong, r), &r);
        EXPECT_GT(comparisons, 2);
        EXPECT_TRUE(check_tree(s.root(), 8));
        s.clear();
    }
}

TEST(CxxContainerMembersTest, AHintOfAnotherSetOrOfAnErasedRecordIsOnlyWrong)
{
    std::vector<Rec> records;
    std::vector<Rec> others;
    for (int k = 10; k <= 70; k += 10) {
        records.emplace_back(k);
        others.emplace_back(k + 1);
    }
    RecSet s(records.begin(), records.end());
    RecSet other(others.begin(), others.end());
    Rec r(35);
    // Record 41 would look like a fitting successor of 35 by its key, but it is linked in the
    // other set. The new record must still land in s, between 30 and 40.
    EXPECT_EQ(&*s.insert(other.find(41), r), &r);
    // The record stays alive after its erasure, so the iterator kept in `at` still refers to an
    // existing header, though one that is in no tree.
    Rec gone(45);
    auto at = s.insert(s.end(), gone);
    ASSERT_TRUE(s.erase(gone));
    Rec q(44);
    EXPECT_EQ(&*s.insert(at, q), &q);
    RecSet::insert_commit_data data;
    EXPECT_TRUE(s.insert_check(other.find(11), 15, data).second);
    Rec p(15);
    s.insert_commit(p, data);
    // The seven original keys plus 35, 44 and 15. The erased 45 is missing, so its use as a hint
    // did not bring it back.
    EXPECT_EQ(keys_of(s), (std::vector<int>{10, 15, 20, 30, 35, 40, 44, 50, 60, 70}));
    EXPECT_TRUE(check_tree(s.root(), 10));
    s.clear();
    other.clear();
}

TEST(CxxContainerMembersTest, SortedRangesCostOneComparisonARecord)
{
    std::vector<Rec> records;
    for (int k = 0; k < 1000; ++k) {
        records.emplace_back(k);
    }
    comparisons = 0;
    RecSet s(records.begin(), records.end());
    EXPECT_EQ(comparisons, 999); // none for the first, into the empty set
    EXPECT_TRUE(check_tree(s.root(), 1000));
    // std::inserter makes the same hinted insertions, each just after the one before.
    std::vector<Rec> more;
    for (int k = 1000; k < 1100; ++k) {
        more.emplace_back(k);
    }
    // This batch continues above the largest key, 999. The set is not empty, so the first record
    // costs a comparison too: 100 for 100 records, where the first batch took 999 for 1000.
    comparisons = 0;
    std::copy(more.begin(), more.end(), std::inserter(s, s.end()));
    EXPECT_EQ(comparisons, 100);
    EXPECT_TRUE(check_tree(s.root(), 1100));
    s.clear();
}

namespace
{

// Keys looked up by their tens: Tens{2} is equivalent to every key from 20 to 29.
struct Tens {
    int tens;
};
// Integer division puts the keys of one ten together: for 24 and Tens{2}, neither 2 < 2 holds, so
// they are equivalent. For keys from 0 up this agrees with the order of the ints, so equivalent
// records stand side by side.
struct ByTens {
    using is_transparent = void;
    bool operator()(int a, int b) const { return a < b; }
    bool operator()(int a, Tens b) const { return a / 10 < b.tens; }
    bool operator()(Tens a, int b) const { return a.tens < b / 10; }
};
using TensSet = pomel_avl::set<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>, ByTens>;

} // namespace

TEST(CxxContainerMembersTest, ATransparentKeyErasesEveryRecordEquivalentToIt)
{
    std::vector<Rec> records;
    for (int k = 0; k < 60; k += 3) {
        records.emplace_back(k);
    }
    TensSet s(records.begin(), records.end());
    EXPECT_EQ(s.erase(Tens{2}), 3u); // 21, 24, 27
    EXPECT_EQ(s.erase(Tens{2}), 0u);
    std::vector<int> disposed;
    EXPECT_EQ(s.erase_and_dispose(Tens{0}, [&](Rec &r) { disposed.push_back(r.key); }), 4u);
    EXPECT_EQ(disposed, (std::vector<int>{0, 3, 6, 9}));
    // Although 33, 36 and 39 share its ten, an int is compared as an int and matches just one
    // record. 20 records less 3, 4 and 1 leave the 12 listed below.
    EXPECT_EQ(s.erase(30), 1u); // a key of key_type: the one record
    EXPECT_EQ(keys_of(s), (std::vector<int>{12, 15, 18, 33, 36, 39, 42, 45, 48, 51, 54, 57}));
    // Closed on the left, the range starts at the first key of the thirties, 33 now that 30 is
    // gone; open on the right, it stops before the first of the forties.
    auto [first, last] = s.bounded_range(Tens{3}, Tens{4}, true, false);
    EXPECT_EQ(first->key, 33);
    EXPECT_EQ(last->key, 42);
    // The lookup keys are never ordered against each other (ByTens cannot): an open left end
    // and ends the wrong way round read the records found.
    std::tie(first, last) = s.bounded_range(Tens{3}, Tens{4}, false, true);
    // The open left end skips 33, 36 and 39; the closed right end takes in 42, 45 and 48 and stops
    // at 51.
    EXPECT_EQ(first->key, 42);
    EXPECT_EQ(last->key, 51);
    std::tie(first, last) = s.bounded_range(Tens{4}, Tens{3}, true, true);
    EXPECT_EQ(first, last);
    EXPECT_EQ(first->key, 42);
    EXPECT_TRUE(check_tree(s.root(), 12));
    s.clear();
}

TEST(CxxContainerMembersTest, ObserversAnswerAsStdSetDoes)
{
    RecSet s;
    Rec a(1);
    Rec b(2);
    EXPECT_TRUE(s.value_comp()(a, b));
    EXPECT_FALSE(s.value_comp()(b, a));
    EXPECT_FALSE(s.value_comp()(a, a));
    // The lower limit supposes a 64-bit size_t. The upper one is the number of records that fit in
    // PTRDIFF_MAX bytes, as the records have to exist in memory.
    EXPECT_GE(s.max_size(), size_t{1} << 40);
    EXPECT_LE(s.max_size(), static_cast<size_t>(PTRDIFF_MAX) / sizeof(Rec));
    const RecSet &cs = s;
    EXPECT_EQ(&RecSet::container_from_end_iterator(cs.end()), &s);
    s.insert(a);
    EXPECT_EQ(&RecSet::container_from_iterator(s.find(1)), &s);
    s.clear();
}
