// SPDX-License-Identifier: MIT
// The members of pomel_avl::multiset that std::multiset or Boost.Intrusive users reach for, driven
// at random against std::multiset record for record (which record is where among equal keys, not
// only the keys), the checker after every step: few keys for many records, a transparent key
// equivalent to several keys, hints right and wrong, push_back, push_front and insert_before,
// range insertion and construction, std::inserter, erase and erase_and_dispose in each form, merge
// from a multiset, from a set and into a set, replace_node among equal keys, clone_from,
// rebalance, bounded_range, comparisons of multisets and the teardown; then the hinted insertion
// of an equal key at every place, and replace_node of every one of many equal records.
#include "cxx_support.h"
#include "tree_probe.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace avltest;

namespace
{

// Comparisons made through the multiset under test.
long comparisons = 0;

// A band of keys: Band{b} is equivalent to the keys 3b, 3b + 1 and 3b + 2. The comparison orders
// keys against bands, not bands against each other, as std asks of a transparent comparison.
struct Band {
    int b;
};
struct BandLess {
    using is_transparent = void;
    bool operator()(int a, int b) const
    {
        ++comparisons;
        return a < b;
    }
    bool operator()(int a, Band b) const
    {
        ++comparisons;
        return a / 3 < b.b;
    }
    bool operator()(Band a, int b) const
    {
        ++comparisons;
        return a.b < b / 3;
    }
};

// An Item (so that the structural checks apply) that knows which container holds it, and which
// record it was cloned from, with the operators that comparisons of multisets use.
struct Rec : Item {
    using Item::Item;
    int home = 0; // 0: none; 1: the multiset under test; 2: another container
    const Rec *origin = nullptr;
    friend bool operator==(const Rec &a, const Rec &b) { return a.key == b.key; }
    friend bool operator<(const Rec &a, const Rec &b) { return a.key < b.key; }
};

using Multi = pomel_avl::multiset<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>, BandLess,
                                  pomel_avl::constant_time_size<true>>;
using DescendingMulti =
    pomel_avl::multiset<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>, std::greater<>>;
using DescendingSet =
    pomel_avl::set<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>, std::greater<>>;
using AscendingSet = pomel_avl::set<Rec, &Rec::node, pomel_avl::key_member<&Rec::key>>;

// The models hold the records themselves and order them by key alone, so that the order among
// equal keys is std's own.
struct ModelLess {
    using is_transparent = void;
    bool operator()(const Rec *a, const Rec *b) const { return a->key < b->key; }
    bool operator()(const Rec *a, int b) const { return a->key < b; }
    bool operator()(int a, const Rec *b) const { return a < b->key; }
    bool operator()(const Rec *a, Band b) const { return a->key / 3 < b.b; }
    bool operator()(Band a, const Rec *b) const { return a.b < b->key / 3; }
};
struct ModelGreater {
    bool operator()(const Rec *a, const Rec *b) const { return a->key > b->key; }
};
using Model = std::multiset<Rec *, ModelLess>;

const Rec *address(const Rec &r) { return &r; }
const Rec *address(const Rec *r) { return r; }

// The records of [first, last), at most a few more than any container here holds, so that a
// broken step ends in a list that matches none instead of a hang.
template <class It> std::vector<const Rec *> records(It first, It last)
{
    std::vector<const Rec *> out;
    for (; first != last && out.size() <= 1000; ++first) {
        out.push_back(address(*first));
    }
    return out;
}
template <class C> std::vector<const Rec *> records(const C &c)
{
    return records(c.begin(), c.end());
}

// The multiset holds exactly the model's records in the model's order, forwards and by -- from
// end(), as a valid tree with the right count.
testing::AssertionResult matches(const Multi &s, const Model &model)
{
    if (s.check(model.size()).code != E_AVL_CHECK_OK || s.size() != model.size()) {
        return testing::AssertionFailure() << "the multiset's checker or count disagrees";
    }
    testing::AssertionResult structure = check_structure(s.root(), static_cast<long>(model.size()));
    if (!structure) {
        return structure;
    }
    const std::vector<const Rec *> want = records(model);
    if (records(s) != want) {
        return testing::AssertionFailure() << "another record, or another order among equals";
    }
    std::vector<const Rec *> back;
    for (auto it = s.end(); it != s.begin() && back.size() <= want.size();) {
        --it;
        back.push_back(&*it);
    }
    if (!std::equal(back.rbegin(), back.rend(), want.begin(), want.end())) {
        return testing::AssertionFailure() << "-- from end() differs";
    }
    return testing::AssertionSuccess();
}

// What one random case works on: a pool of records, re-keyed whenever they are free, the
// multiset under test and its model.
struct World {
    std::mt19937 rng;
    int keys;
    std::vector<std::unique_ptr<Rec>> pool;
    Multi s;
    Model model;
    std::vector<const Rec *> disposed;

    World(unsigned seed, int records, int keys_) : rng(seed), keys(keys_)
    {
        for (int i = 0; i < 2 * records; ++i) {
            pool.push_back(std::make_unique<Rec>());
        }
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool coin() { return pick(2) == 0; }
    int key() { return pick(keys); }
    int key_between(int lo, int hi) { return lo + pick(hi - lo + 1); }
    int probe() { return pick(keys + 2) - 1; }
    Band band() { return Band{pick(keys / 3 + 3) - 1}; }
    int index() { return pick(static_cast<int>(model.size()) + 1); } // end() included
    size_t size() const { return model.size(); }

    // A record that no container holds, given key k; NULL when the pool has none.
    Rec *fresh(int k)
    {
        const size_t start = rng() % pool.size();
        for (size_t i = 0; i < pool.size(); ++i) {
            Rec &r = *pool[(start + i) % pool.size()];
            if (r.home == 0) {
                r.key = k;
                return &r;
            }
        }
        return nullptr;
    }
    std::vector<Rec *> fresh_batch(int most, bool distinct_keys)
    {
        std::vector<Rec *> batch;
        for (int i = pick(most + 1); i > 0; --i) {
            const int k = key();
            if (distinct_keys && std::any_of(batch.begin(), batch.end(),
                                             [k](const Rec *r) { return r->key == k; })) {
                continue;
            }
            if (Rec *r = fresh(k)) {
                r->home = 2; // taken, so that fresh does not hand it out twice
                batch.push_back(r);
            }
        }
        return batch;
    }

    Multi::iterator ours_at(size_t i) { return std::next(s.begin(), static_cast<long>(i)); }
    Model::iterator model_at(size_t i) { return std::next(model.begin(), static_cast<long>(i)); }
    size_t index_of(Model::iterator it)
    {
        return static_cast<size_t>(std::distance(model.begin(), it));
    }
    void unlink_in_model(Rec *r)
    {
        const auto range = model.equal_range(r);
        model.erase(std::find(range.first, range.second, r));
        r->home = 0;
    }
    void mark(int home)
    {
        for (Rec *r : model) {
            r->home = home;
        }
    }
    auto disposer()
    {
        return [this](Rec &r) {
            EXPECT_EQ(r.node.right_thread, 2) << "handed over linked";
            disposed.push_back(&r);
        };
    }
};

// The records of the model that a bounded_range over values lo..hi selects, where a record's
// value is its key, or its band for a band lookup.
std::vector<const Rec *> bounded(const Model &model, bool bands, int lo, int hi, bool left_closed,
                                 bool right_closed)
{
    std::vector<const Rec *> out;
    for (const Rec *r : model) {
        const int v = bands ? r->key / 3 : r->key;
        if ((left_closed ? v >= lo : v > lo) && (right_closed ? v <= hi : v < hi)) {
            out.push_back(r);
        }
    }
    return out;
}

template <class K> void erase_key_case(World &w, const K &key, bool dispose)
{
    const auto range = w.model.equal_range(key);
    const std::vector<Rec *> victims(range.first, range.second);
    const std::vector<const Rec *> gone = records(range.first, range.second);
    w.disposed.clear();
    if (dispose) {
        ASSERT_EQ(w.s.erase_and_dispose(key, w.disposer()), gone.size());
        ASSERT_EQ(w.disposed, gone);
    } else {
        ASSERT_EQ(w.s.erase(key), gone.size());
    }
    for (Rec *r : victims) {
        ASSERT_EQ(r->node.right_thread, 2);
        w.unlink_in_model(r);
    }
}

template <class K> void lookup_case(World &w, const K &key)
{
    const Model &model = w.model;
    const Multi &s = w.s;
    auto same = [&](Multi::const_iterator ours, Model::const_iterator theirs) {
        return (ours == s.end() ? nullptr : &*ours) == (theirs == model.end() ? nullptr : *theirs);
    };
    const auto want = model.equal_range(key);
    ASSERT_EQ(s.count(key), static_cast<size_t>(std::distance(want.first, want.second)));
    ASSERT_EQ(s.contains(key), want.first != want.second);
    ASSERT_TRUE(same(s.lower_bound(key), want.first));
    ASSERT_TRUE(same(s.upper_bound(key), want.second));
    // find gives the first of the equivalent records.
    ASSERT_TRUE(same(s.find(key), want.first != want.second ? want.first : model.end()));
    const auto got = s.equal_range(key);
    ASSERT_EQ(records(got.first, got.second), records(want.first, want.second));
    ASSERT_EQ(s.successor(key), want.second == model.end() ? nullptr : *want.second);
    ASSERT_EQ(s.predecessor(key), want.first == model.begin() ? nullptr : *std::prev(want.first));
}

template <class K>
void bounded_case(World &w, const K &lo, const K &hi, bool bands, int lo_value, int hi_value)
{
    const bool lc = w.coin();
    const bool rc = w.coin();
    const auto got = w.s.bounded_range(lo, hi, lc, rc);
    ASSERT_EQ(records(got.first, got.second), bounded(w.model, bands, lo_value, hi_value, lc, rc))
        << (bands ? "bands " : "keys ") << lo_value << (lc ? " [" : " (") << hi_value
        << (rc ? "]" : ")");
}

// The multiset takes every record of a source, filled with fresh records, as the model takes
// every record of the source's model.
template <class Source, class SourceModel> void merge_case(World &w, bool distinct_keys)
{
    Source source;
    SourceModel source_model;
    for (Rec *r : w.fresh_batch(8, distinct_keys)) {
        source.insert(*r);
        source_model.insert(r);
    }
    ASSERT_EQ(records(source), records(source_model));
    w.s.merge(source);
    w.model.merge(source_model);
    ASSERT_TRUE(source.empty());
    ASSERT_TRUE(source_model.empty());
    w.mark(1);
}

// One row per member: what it does to the multiset and to the model.
struct Operation {
    const char *name;
    void (*run)(World &);
};

const Operation kOperations[] = {
    {"insert, after the equal keys",
     [](World &w) {
         Rec *r = w.fresh(w.key());
         if (r != nullptr) {
             ASSERT_EQ(&*w.s.insert(*r), r);
             w.model.insert(r);
             r->home = 1;
         }
     }},
    {"insert with a hint, right or wrong",
     [](World &w) {
         Rec *r = w.fresh(w.key());
         if (r == nullptr) {
             return;
         }
         // Right hints are the places from lower_bound to upper_bound of the key.
         const size_t lower = w.index_of(w.model.lower_bound(r));
         const size_t upper = w.index_of(w.model.upper_bound(r));
         const size_t at =
             w.coin() ? lower + static_cast<size_t>(w.pick(static_cast<int>(upper - lower) + 1))
                      : static_cast<size_t>(w.index());
         const auto hint = w.ours_at(at);
         comparisons = 0;
         ASSERT_EQ(&*w.s.insert(hint, *r), r) << "hint at " << at;
         if (at >= lower && at <= upper) {
             ASSERT_LE(comparisons, 2) << "a right hint at " << at;
         }
         w.model.insert(w.model_at(at), r);
         r->home = 1;
     }},
    {"push_back, push_front or insert_before, equal keys at the ends",
     [](World &w) {
         const int how = w.pick(3);
         const size_t at = how == 0 ? w.size() : how == 1 ? 0 : static_cast<size_t>(w.index());
         const int lo = at == 0 ? 0 : (*w.model_at(at - 1))->key;
         const int hi = at == w.size() ? w.keys - 1 : (*w.model_at(at))->key;
         Rec *r = w.fresh(w.key_between(lo, hi));
         if (r == nullptr) {
             return;
         }
         const auto position = w.ours_at(at);
         comparisons = 0;
         if (how == 0) {
             w.s.push_back(*r);
         } else if (how == 1) {
             w.s.push_front(*r);
         } else {
             ASSERT_EQ(&*w.s.insert_before(position, *r), r);
         }
         ASSERT_EQ(comparisons, 0);
         w.model.insert(w.model_at(at), r);
         r->home = 1;
     }},
    {"insert a range, sorted or not",
     [](World &w) {
         std::vector<Rec *> batch = w.fresh_batch(6, false);
         if (w.coin()) {
             std::sort(batch.begin(), batch.end(), ModelLess{});
         }
         std::vector<std::reference_wrapper<Rec>> refs;
         for (Rec *r : batch) {
             refs.push_back(*r);
         }
         w.s.insert(refs.begin(), refs.end());
         w.model.insert(batch.begin(), batch.end());
         w.mark(1);
     }},
    {"std::inserter at any place",
     [](World &w) {
         std::vector<Rec *> batch = w.fresh_batch(5, false);
         std::vector<std::reference_wrapper<Rec>> refs;
         for (Rec *r : batch) {
             refs.push_back(*r);
         }
         const size_t at = static_cast<size_t>(w.index());
         std::copy(refs.begin(), refs.end(), std::inserter(w.s, w.ours_at(at)));
         std::copy(batch.begin(), batch.end(), std::inserter(w.model, w.model_at(at)));
         w.mark(1);
     }},
    {"erase(key), a key or a band",
     [](World &w) {
         if (w.coin()) {
             erase_key_case(w, w.probe(), false);
         } else {
             erase_key_case(w, w.band(), false);
         }
     }},
    {"erase_and_dispose(key), a key or a band",
     [](World &w) {
         if (w.coin()) {
             erase_key_case(w, w.probe(), true);
         } else {
             erase_key_case(w, w.band(), true);
         }
     }},
    {"erase or erase_and_dispose at a position",
     [](World &w) {
         if (w.size() == 0) {
             return;
         }
         const size_t at = static_cast<size_t>(w.pick(static_cast<int>(w.size())));
         Rec *victim = *w.model_at(at);
         const Rec *next = at + 1 < w.size() ? *w.model_at(at + 1) : nullptr;
         w.disposed.clear();
         Multi::iterator after = w.coin() ? w.s.erase(w.ours_at(at))
                                          : w.s.erase_and_dispose(w.ours_at(at), w.disposer());
         ASSERT_EQ(after == w.s.end() ? nullptr : &*after, next);
         if (!w.disposed.empty()) {
             ASSERT_EQ(w.disposed, std::vector<const Rec *>{victim});
         }
         ASSERT_EQ(victim->node.right_thread, 2);
         w.unlink_in_model(victim);
     }},
    {"erase or erase_and_dispose a range",
     [](World &w) {
         size_t first = static_cast<size_t>(w.index());
         size_t last = static_cast<size_t>(w.index());
         if (last < first) {
             std::swap(first, last);
         }
         const std::vector<Rec *> victims(w.model_at(first), w.model_at(last));
         const std::vector<const Rec *> gone = records(victims.begin(), victims.end());
         const Rec *stop = last < w.size() ? *w.model_at(last) : nullptr;
         w.disposed.clear();
         const bool dispose = w.coin();
         Multi::iterator after =
             dispose ? w.s.erase_and_dispose(w.ours_at(first), w.ours_at(last), w.disposer())
                     : w.s.erase(w.ours_at(first), w.ours_at(last));
         ASSERT_EQ(after == w.s.end() ? nullptr : &*after, stop);
         if (dispose) {
             ASSERT_EQ(w.disposed, gone);
         }
         w.model.erase(w.model_at(first), w.model_at(last));
         for (Rec *r : victims) {
             r->home = 0;
         }
     }},
    {"lookups by a key or a band",
     [](World &w) {
         if (w.coin()) {
             lookup_case(w, w.probe());
         } else {
             lookup_case(w, w.band());
         }
     }},
    {"bounded_range by keys or bands",
     [](World &w) {
         if (w.coin()) {
             const int lo = w.probe();
             const int hi = w.probe();
             bounded_case(w, lo, hi, false, lo, hi);
         } else {
             const Band lo = w.band();
             const Band hi = w.band();
             bounded_case(w, lo, hi, true, lo.b, hi.b);
         }
     }},
    {"merge from a multiset of another order: every record moves, after its equals",
     [](World &w) { merge_case<DescendingMulti, std::multiset<Rec *, ModelGreater>>(w, false); }},
    {"merge from a set of another order",
     [](World &w) { merge_case<DescendingSet, std::set<Rec *, ModelGreater>>(w, true); }},
    {"a set merges from the multiset: the first of equal keys moves",
     [](World &w) {
         AscendingSet target;
         std::set<Rec *, ModelLess> target_model;
         for (Rec *r : w.fresh_batch(4, true)) {
             ASSERT_TRUE(target.insert(*r).second);
             target_model.insert(r);
         }
         target.merge(w.s);
         target_model.merge(w.model);
         ASSERT_EQ(target.check(target_model.size()).code, E_AVL_CHECK_OK);
         ASSERT_EQ(records(target), records(target_model));
         for (Rec *r : target_model) {
             r->home = 0;
         }
         target.clear();
     }},
    {"replace_node of a record among equal ones",
     [](World &w) {
         if (w.size() == 0) {
             return;
         }
         const size_t at = static_cast<size_t>(w.pick(static_cast<int>(w.size())));
         Rec *old = *w.model_at(at);
         Rec *r = w.fresh(old->key);
         if (r == nullptr) {
             return;
         }
         w.s.replace_node(*old, *r);
         ASSERT_EQ(old->node.right_thread, 2);
         const auto next = std::next(w.model_at(at));
         w.model.erase(w.model_at(at));
         w.model.insert(next, r);
         old->home = 0;
         r->home = 1;
     }},
    {"rebalance",
     [](World &w) {
         comparisons = 0;
         w.s.rebalance();
         ASSERT_EQ(comparisons, 0);
         ASSERT_TRUE(perfectly_balanced(w.s.root(), w.size()));
     }},
    {"clone_from, into an empty or a full multiset, a cloner that throws",
     [](World &w) {
         std::vector<std::unique_ptr<Rec>> clones;
         long live = 0;
         const long throw_at = w.coin() ? w.pick(static_cast<int>(w.size()) + 1) : -1;
         long made = 0;
         auto cloner = [&](const Rec &x) -> Rec & {
             if (made++ == throw_at) {
                 throw std::runtime_error("clone");
             }
             clones.push_back(std::make_unique<Rec>(x.key));
             clones.back()->origin = &x;
             ++live;
             return *clones.back();
         };
         auto disposer = [&](Rec &) { --live; };
         Multi copy;
         for (int i = w.pick(4); i > 0; --i) {
             clones.push_back(std::make_unique<Rec>(w.key()));
             ++live;
             copy.insert(*clones.back());
         }
         comparisons = 0;
         if (throw_at >= 0 && throw_at < static_cast<long>(w.size())) {
             EXPECT_THROW(copy.clone_from(w.s, cloner, disposer), std::runtime_error);
             ASSERT_TRUE(copy.empty());
             ASSERT_EQ(copy.size(), 0u);
             ASSERT_EQ(live, 0);
             return;
         }
         copy.clone_from(w.s, cloner, disposer);
         ASSERT_EQ(comparisons, 0);
         ASSERT_EQ(shape(copy.root()), shape(w.s.root()));
         ASSERT_EQ(copy.check(w.size()).code, E_AVL_CHECK_OK);
         ASSERT_EQ(copy.size(), w.size());
         std::vector<const Rec *> origins;
         for (const Rec &c : copy) {
             origins.push_back(c.origin);
         }
         ASSERT_EQ(origins, records(w.model));
         ASSERT_TRUE(copy == w.s);
         copy.clear_and_dispose(disposer);
         ASSERT_EQ(live, 0);
     }},
    {"construction from a range, and comparisons of multisets",
     [](World &w) {
         std::vector<Rec> others;
         others.reserve(8);
         for (int i = w.pick(8); i > 0; --i) {
             others.emplace_back(
                 w.coin() && w.size() > 0
                     ? (*w.model_at(static_cast<size_t>(w.pick(static_cast<int>(w.size())))))->key
                     : w.key());
         }
         Multi other(others.begin(), others.end());
         std::vector<Rec *> addresses;
         for (Rec &x : others) {
             addresses.push_back(&x);
         }
         ASSERT_EQ(records(other), records(Model(addresses.begin(), addresses.end())));
         ASSERT_EQ(other.check(others.size()).code, E_AVL_CHECK_OK);
         std::multiset<int> ours;
         std::multiset<int> theirs;
         for (const Rec *r : w.model) {
             ours.insert(r->key);
         }
         for (const Rec &x : others) {
             theirs.insert(x.key);
         }
         ASSERT_EQ(w.s == other, ours == theirs);
         ASSERT_EQ(w.s != other, ours != theirs);
         ASSERT_EQ(w.s < other, ours < theirs);
         ASSERT_EQ(w.s <= other, ours <= theirs);
         ASSERT_EQ(w.s > other, ours > theirs);
         ASSERT_EQ(w.s >= other, ours >= theirs);
         other.clear();
     }},
    {"observers",
     [](World &w) {
         ASSERT_EQ(&Multi::container_from_end_iterator(w.s.end()), &w.s);
         ASSERT_EQ(&Multi::container_from_iterator(w.s.cbegin()), &w.s);
         if (w.size() >= 2) {
             const Rec &a = *w.ours_at(static_cast<size_t>(w.pick(static_cast<int>(w.size()))));
             const Rec &b = *w.ours_at(static_cast<size_t>(w.pick(static_cast<int>(w.size()))));
             ASSERT_EQ(w.s.value_comp()(a, b), a.key < b.key);
         }
         ASSERT_LE(w.s.max_size(), static_cast<size_t>(PTRDIFF_MAX) / sizeof(Rec));
     }},
};

} // namespace

TEST(MultisetMembersTest, RandomMembersMatchStdMultisetRecordForRecord)
{
    for (const Seed &seed : test_seeds(9100, 80)) {
        SCOPED_TRACE(seed_trace(seed));
        std::mt19937 setup(seed.value);
        // Few keys for many records, so that most keys are shared by several records, and
        // every band holds several keys.
        const int records_most = 1 + static_cast<int>(setup() % 80);
        const int keys = 1 + static_cast<int>(setup() % 14);
        World w(static_cast<unsigned>(setup()), records_most, keys);
        for (int step = 0; step < 8 * records_most; ++step) {
            const Operation &op = kOperations[w.pick(static_cast<int>(std::size(kOperations)))];
            SCOPED_TRACE(std::string("step ") + std::to_string(step) + ": " + op.name);
            op.run(w);
            if (HasFatalFailure()) {
                return;
            }
            ASSERT_TRUE(matches(w.s, w.model));
        }
        // The teardown: every record once, in order, no comparison.
        comparisons = 0;
        std::vector<const Rec *> unlinked;
        while (Rec *x = w.s.unlink_leftmost_without_rebalance()) {
            ASSERT_EQ(x->node.right_thread, 2);
            unlinked.push_back(x);
        }
        ASSERT_EQ(comparisons, 0);
        ASSERT_EQ(unlinked, records(w.model));
        ASSERT_TRUE(w.s.empty());
        ASSERT_EQ(w.s.size(), 0u);
    }
}

TEST(MultisetMembersTest, AHintedEqualKeyGoesWhereStdMultisetPutsIt)
{
    // Every key against every hint: a right hint (the key orders neither before the hint's
    // predecessor nor after the hint) puts the record just before the hint with two comparisons
    // at most; a hint too far right puts it after its equals, one too far left before them, as
    // close to the hint as the order allows.
    const int keys[] = {1, 1, 2, 2, 2, 3, 3};
    for (int key = 0; key <= 4; ++key) {
        for (size_t at = 0; at <= std::size(keys); ++at) {
            SCOPED_TRACE("key " + std::to_string(key) + ", hint at " + std::to_string(at));
            std::vector<std::unique_ptr<Rec>> pool;
            Multi s;
            Model model;
            for (int k : keys) {
                pool.push_back(std::make_unique<Rec>(k));
                s.insert(*pool.back());
                model.insert(pool.back().get());
            }
            Rec r(key);
            const bool right =
                (at == 0 || keys[at - 1] <= key) && (at == std::size(keys) || key <= keys[at]);
            const auto hint = std::next(s.cbegin(), static_cast<long>(at));
            comparisons = 0;
            EXPECT_EQ(&*s.insert(hint, r), &r);
            if (right) {
                EXPECT_LE(comparisons, 2);
            }
            model.insert(std::next(model.begin(), static_cast<long>(at)), &r);
            EXPECT_TRUE(matches(s, model));
        }
    }
}

TEST(MultisetMembersTest, ReplaceNodeFindsItsRecordAmongManyEqualOnes)
{
    // Trees of one key, and of one key between others, replaced at every place.
    for (int n = 1; n <= 24; ++n) {
        for (bool flanked : {false, true}) {
            for (int at = 0; at < n; ++at) {
                SCOPED_TRACE(std::to_string(n) + " records, " + (flanked ? "flanked, " : "") +
                             "replacing the " + std::to_string(at) + "th");
                std::vector<std::unique_ptr<Rec>> pool;
                Multi s;
                Model model;
                for (int i = 0; i < n; ++i) {
                    const int k = flanked ? (i % 3 == 0 ? 5 : i % 3 == 1 ? 4 : 6) : 5;
                    pool.push_back(std::make_unique<Rec>(k));
                    s.insert(*pool.back());
                    model.insert(pool.back().get());
                }
                Rec *old = *std::next(model.begin(), at);
                Rec r(old->key);
                s.replace_node(*old, r);
                EXPECT_EQ(old->node.right_thread, 2);
                const auto next = std::next(model.begin(), at + 1);
                model.erase(std::next(model.begin(), at));
                model.insert(next, &r);
                ASSERT_TRUE(matches(s, model));
                s.clear();
            }
        }
    }
}
