// SPDX-License-Identifier: MIT
// The branch-free choice between two links that every descent makes (e_avl_select_if_equal),
// written as a compare and a conditional move where the target has one. An operand order that the
// assembler reads the wrong way round (AT&T text under -masm=intel) still builds and runs, and
// returns the other link: every row here then fails.
#include "pomel_avl/internal/core.hpp"

#include <gtest/gtest.h>

#include <string>

namespace engine = pomel_avl::internal;

namespace
{

// Values from memory, so that both operands of the compare are registers, as in a walk step.
volatile unsigned g_values[] = {0, 1, 2, 3, 0x7fffffffu, 0x80000000u, 0xffffffffu};

} // namespace

TEST(SelectTest, PicksTheFirstLinkExactlyWhenBothValuesAreRegistersAndEqual)
{
    e_avl_node first{};
    e_avl_node second{};
    for (unsigned a : g_values) {
        for (unsigned b : g_values) {
            SCOPED_TRACE(std::to_string(a) + " against " + std::to_string(b));
            EXPECT_EQ(engine::e_avl_select_if_equal(a, b, &first, &second),
                      a == b ? &first : &second);
        }
    }
}

TEST(SelectTest, PicksTheFirstLinkExactlyWhenTheValueEqualsAConstant)
{
    // The descents compare with a constant (an answer, a right-link state), which the compiler may
    // give the compare as an immediate operand.
    e_avl_node first{};
    e_avl_node second{};
    for (unsigned v : g_values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(engine::e_avl_select_if_equal(v, E_AVL_LESS, &first, &second),
                  v == E_AVL_LESS ? &first : &second);
        EXPECT_EQ(engine::e_avl_select_if_equal(v, E_AVL_GREATER, &first, &second),
                  v == E_AVL_GREATER ? &first : &second);
        EXPECT_EQ(engine::e_avl_select_if_equal(v, 0xffffffffu, &first, &second),
                  v == 0xffffffffu ? &first : &second);
    }
}

TEST(SelectTest, RightChildOrNullReadsTheLinkOnlyInChildState)
{
    e_avl_node child{};
    e_avl_node node{};
    node.right = &child;
    const struct {
        uint8_t state;
        e_avl_node *expected;
    } rows[] = {{engine::E_AVL_CHILD, &child},
                {engine::E_AVL_THREAD, nullptr},
                {engine::E_AVL_DETACHED, nullptr}};
    for (const auto &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.state));
        node.right_thread = row.state;
        EXPECT_EQ(engine::e_avl_right_child_or_null(&node), row.expected);
    }
}
