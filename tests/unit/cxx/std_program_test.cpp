// SPDX-License-Identifier: MIT
// A program written for std::set, using only members that std::set and pomel_avl::set both have,
// with a handful of std algorithms and std::inserter: it compiles against either with only the
// container type and the record's hook changed, and answers the same.
#include "pomel_avl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace
{

// The program's record, for std::set (no hook) and for pomel_avl::set (a hook).
struct part {
    int number;
    int weight;
    std::string name;
};
struct hooked_part {
    int number;
    int weight;
    std::string name;
    pomel_avl::set_hook hook;
};

template <class Part, class = decltype(&Part::weight)> bool operator==(const Part &a, const Part &b)
{
    return a.number == b.number && a.weight == b.weight && a.name == b.name;
}
template <class Part, class = decltype(&Part::weight)> bool operator<(const Part &a, const Part &b)
{
    return a.number < b.number;
}

// std::set's order by part number, transparent so that a bare number looks a part up.
struct by_number {
    using is_transparent = void;
    bool operator()(const part &a, const part &b) const { return a.number < b.number; }
    bool operator()(const part &a, int b) const { return a.number < b; }
    bool operator()(int a, const part &b) const { return a < b.number; }
};

// The only two lines that differ.
using std_parts = std::set<part, by_number>;
using our_parts =
    pomel_avl::set<hooked_part, &hooked_part::hook, pomel_avl::key_member<&hooked_part::number>>;

template <class Part> std::vector<Part> catalogue()
{
    const char *names[] = {"bolt", "nut", "washer", "screw", "rivet", "pin", "clip", "spring"};
    std::vector<Part> parts;
    for (int i = 0; i < 8; ++i) {
        Part p{};
        p.number = (i * 37) % 80 + 10;
        p.weight = (i * 13) % 17;
        p.name = names[i];
        parts.push_back(p);
    }
    return parts;
}

// The program: what it computes, as one line of text.
template <class Parts> std::string program(std::vector<typename Parts::value_type> &parts)
{
    using Part = typename Parts::value_type;
    std::string out;
    auto say = [&](const std::string &what, long value) {
        out += what + "=" + std::to_string(value) + " ";
    };
    Parts set;
    std::copy(parts.begin(), parts.end(), std::inserter(set, set.end()));
    say("size", static_cast<long>(set.size()));
    say("heavy", std::count_if(set.begin(), set.end(), [](const Part &p) { return p.weight > 8; }));
    say("total", std::accumulate(set.begin(), set.end(), 0L,
                                 [](long sum, const Part &p) { return sum + p.weight; }));
    const auto nut =
        std::find_if(set.begin(), set.end(), [](const Part &p) { return p.name == "nut"; });
    say("nut", nut != set.end() ? nut->number : -1);
    say("between", std::distance(set.lower_bound(20), set.upper_bound(60)));
    say("lightest", std::min_element(set.begin(), set.end(), [](const Part &a, const Part &b) {
                        return a.weight < b.weight;
                    })->number);
    std::vector<int> numbers;
    std::transform(set.begin(), set.end(), std::back_inserter(numbers),
                   [](const Part &p) { return p.number; });
    say("sorted", std::is_sorted(numbers.begin(), numbers.end()));
    say("last", std::prev(set.end())->number);
    std::vector<Part> by_number(parts);
    std::sort(by_number.begin(), by_number.end());
    say("same_as_sorted", std::equal(set.begin(), set.end(), by_number.begin(), by_number.end()));
    std::string backwards;
    std::for_each(set.rbegin(), set.rend(), [&](const Part &p) { backwards += p.name[0]; });
    out += "backwards=" + backwards + " ";
    say("has47", static_cast<long>(set.count(47)));
    auto found = set.find(47);
    if (found != set.end()) {
        set.erase(found);
    }
    say("after_erase", static_cast<long>(set.size()));
    Part again = parts.front(); // a record of its own with a key present
    say("refused", !set.insert(again).second);
    Part extra = parts.back();
    extra.number = 99;
    say("hinted", set.insert(set.end(), extra)->number);
    auto range = set.equal_range(parts[2].number);
    say("range", std::distance(range.first, range.second));
    say("equal_self", set == set);
#if defined(__cpp_lib_ranges)
    say("ranges_count",
        std::ranges::count_if(set, [](const Part &p) { return p.name.size() > 3; }));
#endif
    set.clear();
    say("empty", set.empty());
    return out;
}

} // namespace

TEST(StdProgramTest, AProgramForStdSetRunsAlikeOnOurs)
{
    auto std_catalogue = catalogue<part>();
    auto our_catalogue = catalogue<hooked_part>();
    const std::string expected = program<std_parts>(std_catalogue);
    EXPECT_EQ(program<our_parts>(our_catalogue), expected);
    // The program's answers are its own, not a copy of each other's defaults.
    EXPECT_NE(expected.find("size=8 "), std::string::npos) << expected;
    EXPECT_NE(expected.find("refused=1 "), std::string::npos) << expected;
    EXPECT_NE(expected.find("same_as_sorted=1 "), std::string::npos) << expected;
}
