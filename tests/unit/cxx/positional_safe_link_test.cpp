// SPDX-License-Identifier: MIT
// Safe-link mode for the members that link a record where the caller says, with no comparison:
// push_back, push_front and insert_before accept records in order and stop the process, naming
// the call, at a record out of order; replace_node stops at a linked replacement, at one with
// another key and at a replaced record that is not in the set. A multiset takes a key equal to its
// neighbours' and stops at one out of order among equal keys.
#include "cxx_support.h"
#include "death_support.h"

#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <string>
#include <vector>

using namespace avltest;

namespace
{

// Runs in the child process of each death test, just before the misuse, so the limit does not
// touch the test runner. Without it, an abort could leave a core file for each case where the
// system allows them.
void no_core_dump()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A set of three records, 10, 20 and 30, for each case to misuse.
struct Three {
    // The set links these records in place, so they are declared before it: members are destroyed
    // in reverse order, and s goes while its records still exist.
    SafeItem a{10}, b{20}, c{30};
    SafeSet s;
    Three()
    {
        s.insert(a);
        s.insert(b);
        s.insert(c);
    }
};

using SafeMultiset =
    pomel_avl::multiset<SafeItem, &SafeItem::hook, pomel_avl::key_member<&SafeItem::key>>;

// A multiset of 10, 20, 20 and 30, for the cases among equal keys.
struct Four {
    // b and c share the key 20 and can be told apart by address alone.
    SafeItem a{10}, b{20}, c{20}, d{30};
    SafeMultiset s;
    Four()
    {
        s.insert(a);
        // b goes in before c and stays in front of it, as equal keys keep their order of
        // insertion. The cases that use t.b and t.c as positions count on this.
        s.insert(b);
        s.insert(c);
        s.insert(d);
    }
};

// One misuse per test: a case's name, what it does, and the message its SIGABRT must carry.
struct Misuse {
    // Also becomes the test's name once its punctuation is replaced, so two cases must not end up
    // with the same text.
    const char *name;
    // A plain function pointer, so the lambdas in the table capture nothing and build their own
    // sets and records.
    void (*run)();
    // EXPECT_EXIT searches the child's stderr for this as a regular expression, so part of the
    // output is enough and special characters would need escaping.
    const char *message;
};

} // namespace

TEST(PositionalSafeLinkTest, RecordsInOrderGoWhereTheCallerSays)
{
    SafeItem items[] = {SafeItem(20), SafeItem(40), SafeItem(10), SafeItem(30), SafeItem(25)};
    SafeSet s;
    s.push_back(items[0]);
    s.push_back(items[1]);
    s.push_front(items[2]);
    // 30 goes between 20 and 40, and the next call puts 25 between 20 and 30. The returned
    // iterator is compared by address, to show that it refers to the very record passed in.
    EXPECT_EQ(&*s.insert_before(s.find(40), items[3]), &items[3]);
    EXPECT_EQ(&*s.insert_before(s.find(30), items[4]), &items[4]);
    EXPECT_EQ(keys_of(s), (std::vector<int>{10, 20, 25, 30, 40}));
    EXPECT_EQ(s.check(5).code, E_AVL_CHECK_OK);
    SafeItem other(25);
    // The same key, 25, in a different record: it takes over the place, the old record's hook is
    // unlinked and the count stays at five.
    s.replace_node(items[4], other);
    EXPECT_FALSE(items[4].hook.is_linked());
    EXPECT_EQ(&*s.find(25), &other);
    EXPECT_EQ(s.check(5).code, E_AVL_CHECK_OK);
    // other was declared after s and is destroyed before it, so it has to be unlinked while it
    // still exists.
    s.clear();
}

TEST(PositionalSafeLinkTest, AMultisetTakesEqualKeysAtTheEndsAndBetweenEquals)
{
    SafeItem back(30), front(10), between(20), replacement(20);
    Four t;
    t.s.push_back(back);
    t.s.push_front(front);
    // Both neighbours, b and c, have the key 20, so another 20 is in order here.
    EXPECT_EQ(&*t.s.insert_before(t.s.iterator_to(t.c), between), &between);
    t.s.replace_node(t.b, replacement);
    EXPECT_FALSE(t.b.hook.is_linked());
    std::vector<const SafeItem *> got;
    for (const SafeItem &x : t.s) {
        got.push_back(&x);
    }
    // Compared by address, since the keys 10, 10, 20, 20, 20, 30, 30 would not show the order
    // among equals.
    EXPECT_EQ(got, (std::vector<const SafeItem *>{&front, &t.a, &replacement, &between, &t.c, &t.d,
                                                  &back}));
    // Four records plus back, front and between make seven; the replacement leaves the count as it
    // was.
    EXPECT_EQ(t.s.check(7).code, E_AVL_CHECK_OK);
}

const Misuse kMisuses[] = {
    {"push_back of a key below the last",
     [] {
         Three t;
         SafeItem x(25);
         t.s.push_back(x);
     },
     "push_back of a record that does not order after the last"},
    {"push_back of the last key again",
     [] {
         Three t;
         // Equal to the last key, which a set refuses; the multiset test above pushes a second 30
         // and succeeds.
         SafeItem x(30);
         t.s.push_back(x);
     },
     "push_back of a record that does not order after the last"},
    {"push_front of a key above the first",
     [] {
         Three t;
         SafeItem x(15);
         t.s.push_front(x);
     },
     "push_front of a record that does not order before the first"},
    {"insert_before with a key above the position",
     [] {
         Three t;
         SafeItem x(25);
         t.s.insert_before(t.s.find(20), x);
     },
     "insert_before of a record that does not order between its neighbours"},
    {"insert_before with a key below the predecessor",
     [] {
         Three t;
         // 5 is below the position's 20, as it should be, but also below the predecessor's 10, so
         // both neighbours have to be compared.
         SafeItem x(5);
         t.s.insert_before(t.s.find(20), x);
     },
     "insert_before of a record that does not order between its neighbours"},
    {"insert_before end() with a key below the last",
     [] {
         Three t;
         SafeItem x(25);
         t.s.insert_before(t.s.end(), x);
     },
     "insert_before of a record that does not order between its neighbours"},
    {"insert_before at a position of another set",
     [] {
         Three t;
         Three other;
         // 15 would fit before the 20 of either set, so it is the position that stops the call and
         // not the key.
         SafeItem x(15);
         t.s.insert_before(other.s.find(20), x);
     },
     "insert_before at a position that is not in this set"},
    {"insert_before at an erased record",
     [] {
         Three t;
         // Taken while b is still linked; after the erase it refers to a record that is in no set.
         auto at = t.s.find(20);
         t.s.erase(t.b);
         SafeItem x(15);
         t.s.insert_before(at, x);
     },
     "insert_before at a position that is not in this set"},
    {"push_back of a linked record",
     [] {
         Three t;
         // a's key, 10, is also below the last, 30, yet the message expected is the one about the
         // linked hook.
         t.s.push_back(t.a);
     },
     "inserting a record whose hook is already linked"},
    {"replace_node with a linked record",
     [] {
         Three t;
         t.s.replace_node(t.a, t.b);
     },
     "replace_node with a record whose hook is already linked"},
    {"replace_node with another key",
     [] {
         Three t;
         // 11 would still sort before 20, but a replacement needs the very key of the old record,
         // not just one that fits.
         SafeItem x(11);
         t.s.replace_node(t.a, x);
     },
     "replace_node with a record whose key differs from the old one's"},
    {"replace_node of a record of another set",
     [] {
         Three t;
         SafeSet other;
         SafeItem stranger(20);
         other.insert(stranger);
         SafeItem x(20);
         t.s.replace_node(stranger, x);
     },
     "replace_node of a record that is not in this set"},
    {"replace_node of a record in no set",
     [] {
         Three t;
         // Unlike the stranger above, this record is linked nowhere, and the message expected is
         // the one worded for erasing.
         SafeItem loose(20);
         SafeItem x(20);
         t.s.replace_node(loose, x);
     },
     "erasing a record whose hook is not linked"},
    {"multiset push_back of a key below the last",
     [] {
         Four t;
         SafeItem x(29);
         t.s.push_back(x);
     },
     "push_back of a record that does not order after the last"},
    {"multiset push_front of a key above the first",
     [] {
         Four t;
         SafeItem x(11);
         t.s.push_front(x);
     },
     "push_front of a record that does not order before the first"},
    {"multiset insert_before among equals with a key above them",
     [] {
         Four t;
         // Between two 20s nothing but another 20 is in order, so 21 is too high by one.
         SafeItem x(21);
         t.s.insert_before(t.s.iterator_to(t.c), x);
     },
     "insert_before of a record that does not order between its neighbours"},
    {"multiset insert_before after equals with a key below them",
     [] {
         Four t;
         // The position is d, 30, and its predecessor is c, 20: keys from 20 to 30 would pass, and
         // 19 just misses.
         SafeItem x(19);
         t.s.insert_before(t.s.iterator_to(t.d), x);
     },
     "insert_before of a record that does not order between its neighbours"},
    {"multiset replace_node of an equal record with another key",
     [] {
         Four t;
         SafeItem x(21);
         t.s.replace_node(t.c, x);
     },
     "replace_node with a record whose key differs from the old one's"},
    {"multiset replace_node with a linked equal record",
     [] {
         Four t;
         t.s.replace_node(t.b, t.c);
     },
     "replace_node with a record whose hook is already linked"},
    {"multiset replace_node of an equal record of another multiset",
     [] {
         Four t;
         // other.c is linked and has the same key as x, so membership in t.s is all that is wrong.
         Four other;
         SafeItem x(20);
         t.s.replace_node(other.c, x);
     },
     "replace_node of a record that is not in this set"},
};

class PositionalSafeLinkDeathTest : public testing::TestWithParam<Misuse>
{
};

TEST_P(PositionalSafeLinkDeathTest, StopsWithTheMessageNamingTheCall)
{
    use_threadsafe_death_tests();
    const Misuse &misuse = GetParam();
    // The block runs in the child. A misuse that returns normally fails the test, as the child
    // must die by SIGABRT with the message in its output.
    EXPECT_EXIT(
        {
            no_core_dump();
            write_coverage_on_abort();
            misuse.run();
        },
        testing::KilledBySignal(SIGABRT), misuse.message);
}

INSTANTIATE_TEST_SUITE_P(EachMisuse, PositionalSafeLinkDeathTest, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse> &param) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so "end() with" becomes "end___with".
                             std::string name = param.param.name;
                             for (char &c : name) {
                                 // The cast matters where char is signed: isalnum is undefined for
                                 // negative values other than EOF.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });
