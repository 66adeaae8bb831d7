// SPDX-License-Identifier: MIT
// A transparent comparison under which one lookup key is equivalent to several records: an order
// book ordered by (price, sequence) and looked up by price. equal_range, count, erase(key) and
// the bounds answer as std::set does; a lookup by the set's own key type keeps its single
// descent.
#include "cxx_support.h"
#include "tree_probe.h"

#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <utility>

using namespace avltest;

namespace
{

struct Order {
    int price = 0;
    int seq = 0;
    pomel_avl::set_hook hook;
    Order(int p, int s) : price(p), seq(s) {}
};
using Key = std::pair<int, int>;
struct KeyOfOrder {
    Key operator()(const Order &o) const { return {o.price, o.seq}; }
};

int g_comparisons = 0;
// (price, sequence) pairs in order, and a bare price equivalent to every pair of that price.
struct ByPrice {
    using is_transparent = void;
    bool operator()(const Key &a, const Key &b) const
    {
        ++g_comparisons;
        return a < b;
    }
    bool operator()(const Key &a, int price) const
    {
        ++g_comparisons;
        return a.first < price;
    }
    bool operator()(int price, const Key &a) const
    {
        ++g_comparisons;
        return price < a.first;
    }
};
using Book = pomel_avl::set<Order, &Order::hook, KeyOfOrder, ByPrice>;
using Model = std::set<Key, ByPrice>;

template <class It> std::vector<Key> keys(It first, It last)
{
    std::vector<Key> out;
    for (; first != last && out.size() < 1000; ++first) {
        out.push_back(KeyOfOrder{}(*first));
    }
    return out;
}
std::vector<Key> keys(Model::const_iterator first, Model::const_iterator last)
{
    return std::vector<Key>(first, last);
}
template <class It, class End> Key key_or_none(It it, End end)
{
    return it != end ? Key(KeyOfOrder{}(*it)) : Key(-1, -1);
}
Key key_or_none(Model::const_iterator it, const Model &m)
{
    return it != m.end() ? *it : Key(-1, -1);
}

} // namespace

TEST(TransparentKeyTest, APriceIsEquivalentToEveryOrderAtItAsInStdSet)
{
    for (const avltest::Seed &seed : avltest::test_seeds(9000, 40)) {
        SCOPED_TRACE(avltest::seed_trace(seed));
        std::mt19937 rng(seed.value);
        const int prices = 1 + static_cast<int>(rng() % 12);
        std::vector<std::unique_ptr<Order>> orders;
        Model model;
        Book book;
        for (int step = 0; step < 300; ++step) {
            const int price = static_cast<int>(rng() % static_cast<unsigned>(prices + 2)) - 1;
            switch (rng() % 4) {
            case 0:
            case 1:
                orders.push_back(std::make_unique<Order>(price, step));
                ASSERT_TRUE(book.insert(*orders.back()).second);
                model.insert({price, step});
                break;
            case 2: {
                // std::set's erase by an equivalent key is C++23: erase its equal_range.
                const auto want = model.equal_range(price);
                const auto erased = static_cast<size_t>(std::distance(want.first, want.second));
                model.erase(want.first, want.second);
                ASSERT_EQ(book.erase(price), erased);
                break;
            }
            default: {
                const auto range = book.equal_range(price);
                const auto want = model.equal_range(price);
                ASSERT_EQ(keys(range.first, range.second), keys(want.first, want.second));
                ASSERT_EQ(range.first, book.lower_bound(price));
                ASSERT_EQ(range.second, book.upper_bound(price));
                ASSERT_EQ(key_or_none(range.first, book.end()), key_or_none(want.first, model));
                ASSERT_EQ(book.count(price), model.count(price));
                ASSERT_EQ(book.contains(price), model.count(price) != 0);
                // find names some order at the price, as std::set's does.
                const auto found = book.find(price);
                if (model.count(price) == 0) {
                    ASSERT_EQ(found, book.end());
                } else {
                    ASSERT_NE(found, book.end());
                    ASSERT_EQ(found->price, price);
                }
                break;
            }
            }
            ASSERT_EQ(book.check(model.size()).code, E_AVL_CHECK_OK);
            ASSERT_EQ(keys(book.begin(), book.end()), keys(model.cbegin(), model.cend()));
        }
        book.clear();
    }
}

TEST(TransparentKeyTest, TheSetsOwnKeyTypeKeepsTheSingleDescent)
{
    std::vector<std::unique_ptr<Order>> orders;
    Book book;
    for (int i = 0; i < 100; ++i) {
        orders.push_back(std::make_unique<Order>(i % 10, i));
        book.insert(*orders.back());
    }
    for (const Key &key : {Key(3, 13), Key(3, 14), Key(-1, 0), Key(9, 99), Key(10, 0)}) {
        SCOPED_TRACE(testing::PrintToString(key));
        g_comparisons = 0;
        book.lower_bound(key);
        const int lower = g_comparisons;
        g_comparisons = 0;
        const auto range = book.equal_range(key);
        // The lower bound's descent, and one comparison to learn whether it is the key's.
        EXPECT_LE(g_comparisons, lower + 1);
        const bool present = key.first >= 0 && key.first < 10 && key.second % 10 == key.first;
        EXPECT_EQ(std::distance(range.first, range.second), present ? 1 : 0);
        EXPECT_EQ(book.count(key), present ? 1u : 0u);
    }
    // A price, by contrast, needs both bounds: two descents.
    g_comparisons = 0;
    book.lower_bound(3);
    const int lower = g_comparisons;
    g_comparisons = 0;
    const auto range = book.equal_range(3);
    EXPECT_GT(g_comparisons, lower + 1);
    EXPECT_EQ(std::distance(range.first, range.second), 10);
    book.clear();
}
