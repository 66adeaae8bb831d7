// SPDX-License-Identifier: MIT
// Against the static copy, where the library's private registration word can be named: the
// registration call receives exactly its address. The fake below, defined in this executable,
// takes the place of the stand-in for every test of this executable and answers 0 as it does.
#include "pomel_avl.h"

#include "pomel_avl_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

extern "C" uint32_t g_pomel_avl_trace_module_data;

namespace
{
const char *g_name = nullptr;
uint16_t *g_module_id = nullptr;
uint32_t *g_module_data = nullptr;
int g_registrations = 0;
} // namespace

extern "C" int kestil_module_init_fn(const char *module_name, uint16_t *module_id,
                                     uint32_t *module_data)
{
    ++g_registrations;
    g_name = module_name;
    g_module_id = module_id;
    g_module_data = module_data;
    return 0;
}

TEST(TraceDataTest, RegistrationHandsOverThePrivateDataWord)
{
    EXPECT_EQ(g_pomel_avl_trace_module_data, 0u);
    const int before = g_registrations;
    EXPECT_EQ(pomel_avl_trace_init(), 0);
    EXPECT_EQ(g_registrations, before + 1);
    ASSERT_NE(g_name, nullptr);
    EXPECT_STREQ(g_name, "pomel_avl");
    EXPECT_EQ(g_module_id, &g_pomel_avl_trace_module_id);
    EXPECT_EQ(g_module_data, &g_pomel_avl_trace_module_data);
    EXPECT_EQ(g_pomel_avl_trace_module_data, 0u) << "the library does not write it";
}
