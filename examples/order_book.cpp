// SPDX-License-Identifier: MIT
// An order book on pomel_avl::set: every order is one record with two hooks, linked at once into
// a price set (bids best first, that is by descending price, with std::greater; asks by ascending
// price) and into the set of all orders by age. Nothing is allocated but the orders themselves.
// Shows neighbour queries (the best price, the next price level beyond a price, the order placed
// just before another), matching an incoming order by erasing through iterators, cancelling by
// age, and a teardown in which one set hands the records over after the others unlinked them.
#include "pomel_avl.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>

namespace
{

struct order {
    long seq;      // the order's age: a sequence number, lower is older
    char side;     // 'B' bid, 'S' ask
    long price;    // in cents
    long quantity; // what is left of it
    pomel_avl::set_hook by_price;
    pomel_avl::set_hook by_age;
};

// Price first, then age, so that orders at one price queue by time. A bid's key negates the
// sequence number: under std::greater the highest price comes first and, within a price, the
// greatest -seq, which is the oldest order.
struct bid_key {
    std::pair<long, long> operator()(const order &o) const noexcept { return {o.price, -o.seq}; }
};
struct ask_key {
    std::pair<long, long> operator()(const order &o) const noexcept { return {o.price, o.seq}; }
};

using bid_side = pomel_avl::set<order, &order::by_price, bid_key, std::greater<>>;
using ask_side = pomel_avl::set<order, &order::by_price, ask_key>;
using by_age = pomel_avl::set<order, &order::by_age, pomel_avl::key_member<&order::seq>>;

struct book {
    bid_side bids;
    ask_side asks;
    by_age ages;
    long next_seq = 1;
};

void print_order(const char *label, const order *o)
{
    if (o == nullptr) {
        std::printf("%-30s none\n", label);
    } else {
        std::printf("%-30s #%ld %c %ld @ %ld.%02ld\n", label, o->seq, o->side, o->quantity,
                    o->price / 100, o->price % 100);
    }
}

template <class Side> void print_side(const char *label, const Side &side)
{
    std::printf("%-30s", label);
    for (const order &o : side) {
        std::printf(" %ld@%ld.%02ld(#%ld)", o.quantity, o.price / 100, o.price % 100, o.seq);
    }
    std::printf("\n");
}

void print_book(const book &b)
{
    print_side("  bids, best first:", b.bids);
    print_side("  asks, best first:", b.asks);
}

// Takes an order out of both of its sets and frees it.
template <class Side>
typename Side::iterator retire(book &b, Side &side, typename Side::iterator it)
{
    order &o = *it;
    it = side.erase(it);
    b.ages.erase(o);
    delete &o;
    return it;
}

// Crosses an incoming order with the other side while the prices meet, best price and oldest
// order first, then rests what is left of it in the book.
template <class Opposite, class Crosses>
void match(book &b, Opposite &opposite, order &incoming, Crosses crosses)
{
    for (auto it = opposite.begin();
         it != opposite.end() && incoming.quantity > 0 && crosses(it->price, incoming.price);) {
        const long traded = std::min(it->quantity, incoming.quantity);
        std::printf("  trade %ld @ %ld.%02ld: #%ld against #%ld\n", traded, it->price / 100,
                    it->price % 100, incoming.seq, it->seq);
        it->quantity -= traded;
        incoming.quantity -= traded;
        it = it->quantity == 0 ? retire(b, opposite, it) : std::next(it);
    }
}

void place(book &b, char side, long quantity, long price)
{
    order *o = new order{b.next_seq++, side, price, quantity, {}, {}};
    std::printf("place #%ld %c %ld @ %ld.%02ld\n", o->seq, side, quantity, price / 100,
                price % 100);
    if (side == 'B') {
        match(b, b.asks, *o, [](long ask, long bid) { return ask <= bid; });
    } else {
        match(b, b.bids, *o, [](long bid, long ask) { return bid >= ask; });
    }
    if (o->quantity == 0) {
        delete o;
        return;
    }
    b.ages.insert(*o);
    if (side == 'B') {
        b.bids.insert(*o);
    } else {
        b.asks.insert(*o);
    }
}

} // namespace

int main()
{
    book b;
    place(b, 'B', 10, 9950);
    place(b, 'B', 5, 10000);
    place(b, 'S', 7, 10100);
    place(b, 'B', 8, 10000);
    place(b, 'S', 4, 10250);
    place(b, 'S', 6, 10100);
    place(b, 'B', 3, 9900);
    print_book(b);

    // The best prices are the first records of each side; the spread between them.
    const order &best_bid = *b.bids.begin();
    const order &best_ask = *b.asks.begin();
    std::printf("%-30s %ld.%02ld\n", "spread:", (best_ask.price - best_bid.price) / 100,
                (best_ask.price - best_bid.price) % 100);

    // Neighbour queries by price. A bid at or below 99.75: the first bid key not "better" than
    // (99.75, -infinity), which under std::greater is the best bid priced 99.75 or less.
    const auto at_or_below = b.bids.lower_bound(std::pair{9975L, 0L});
    print_order("best bid at or below 99.75:",
                at_or_below != b.bids.end() ? &*at_or_below : nullptr);
    // The next ask level beyond 101.00: the first ask after every order priced 101.00.
    const auto beyond = b.asks.upper_bound(std::pair{10100L, b.next_seq});
    print_order("first ask above 101.00:", beyond != b.asks.end() ? &*beyond : nullptr);
    // The worst bid: the last record, --end(), which follows right links down, no comparison.
    print_order("worst bid:", b.bids.empty() ? nullptr : &*std::prev(b.bids.end()));
    std::printf("%-30s", "bids, worst first:");
    for (auto it = b.bids.rbegin(); it != b.bids.rend(); ++it) {
        std::printf(" %ld.%02ld(#%ld)", it->price / 100, it->price % 100, it->seq);
    }
    std::printf("\n");

    // Neighbour queries by age.
    print_order("placed just before #4:", b.ages.predecessor(4));
    print_order("placed just after #4:", b.ages.successor(4));
    print_order("newest order:", b.ages.last());
    std::printf("%-30s %zu\n", "orders resting:", b.ages.size());

    // A sell order that crosses two bid levels, then a buy that lifts part of the best ask.
    place(b, 'S', 9, 9975);
    place(b, 'B', 2, 10100);
    print_book(b);

    // Cancel the oldest order: the first by age, erased from its price set too.
    order &oldest = *b.ages.begin();
    print_order("cancel the oldest:", &oldest);
    if (oldest.side == 'B') {
        b.bids.erase(oldest);
    } else {
        b.asks.erase(oldest);
    }
    b.ages.erase(oldest);
    delete &oldest;
    print_book(b);

    const bool sound = b.bids.check(b.bids.size()).code == E_AVL_CHECK_OK &&
                       b.asks.check(b.asks.size()).code == E_AVL_CHECK_OK &&
                       b.ages.check(b.bids.size() + b.asks.size()).code == E_AVL_CHECK_OK;
    std::printf("%-30s %s\n", "all three trees check:", sound ? "yes" : "no");

    // Teardown: the price sets unlink, then the age set hands every order over to be freed.
    b.bids.clear();
    b.asks.clear();
    long freed = 0;
    b.ages.clear_and_dispose([&freed](order &o) {
        ++freed;
        delete &o;
    });
    std::printf("%-30s %ld\n", "orders freed:", freed);
    return sound ? 0 : 1;
}
