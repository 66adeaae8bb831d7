// SPDX-License-Identifier: MIT
// e_avl_from_three_way from C++: any three-way int maps to the comparator answer of its sign, and
// a comparator built on it orders a tree that the checker accepts.
#include "pomel_avl.h"

#include "pomel_avl_check.h"
#include "tree_support.h"

#include <climits>
#include <cstring>
#include <string>

using namespace avltest;

namespace
{

struct Word {
    const char *text;
    e_avl_node node{};
};

const char *text_of(const void *node)
{
    // The comparator is handed nodes, not Words. Stepping back by the node's offset finds the Word
    // around it, so the pointer must be to a node embedded in one.
    return reinterpret_cast<const Word *>(static_cast<const char *>(node) - offsetof(Word, node))
        ->text;
}

int by_text(const void *a, const void *b)
{
    // strcmp promises only the sign of its answer, not its size, so the answer cannot be passed on
    // as it is.
    return e_avl_from_three_way(std::strcmp(text_of(a), text_of(b)));
}

} // namespace

TEST(ThreeWayTest, MapsEverySignToItsAnswer)
{
    struct Row {
        int three_way;
        int expected;
    };
    // INT_MIN has no positive counterpart in an int, so a mapping that negates its argument would
    // go wrong there.
    const Row rows[] = {
        {INT_MIN, E_AVL_LESS}, {-1000, E_AVL_LESS}, {-1, E_AVL_LESS},         {0, E_AVL_EQUAL},
        {1, E_AVL_GREATER},    {2, E_AVL_GREATER},  {INT_MAX, E_AVL_GREATER},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(e_avl_from_three_way(r.three_way), r.expected) << r.three_way;
    }
}

TEST(ThreeWayTest, AStrcmpComparatorThroughItKeepsATreeInOrder)
{
    Word words[] = {{"pear"}, {"apple"}, {"fig"}, {"plum"}, {"banana"}, {"cherry"}, {"date"}};
    e_avl_node *root = nullptr;
    int height_changed;
    // Taken by reference, because the tree links the nodes where they lie and a copy would end
    // with its iteration.
    for (Word &w : words) {
        ASSERT_EQ(e_avl_insert(nullptr, 0, &root, &w.node, &height_changed, by_text), &w.node);
    }
    Word probe{"fig"};
    EXPECT_EQ(e_avl_search(root, &probe.node, by_text), &words[2].node);
    // An equal key is refused with a NULL result, and the count of 7 below confirms that the twin
    // was not linked.
    Word twin{"plum"};
    EXPECT_EQ(e_avl_insert(nullptr, 0, &root, &twin.node, &height_changed, by_text), nullptr);
    EXPECT_EQ(e_avl_check_tree(root, by_text, 7).code, E_AVL_CHECK_OK);
    std::string order;
    for (e_avl_node *n = e_avl_get_first(root); n != nullptr; n = e_avl_get_next_threaded(n)) {
        order += std::string(text_of(n)) + " ";
    }
    EXPECT_EQ(order, "apple banana cherry date fig pear plum ");
}
