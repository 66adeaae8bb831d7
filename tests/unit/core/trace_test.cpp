// SPDX-License-Identifier: MIT
// Registration with the host's trace facility, seen through a recording fake of its registration
// call. The fake is defined in this executable, so the library's undefined reference binds to it
// at load time (this executable links no stand-in).
#include "pomel_avl.h"

#include "pomel_avl_trace.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Registration {
    const char *name;
    uint16_t *module_id;
    uint32_t *module_data;
    uint16_t id_on_entry;
    uint32_t data_on_entry;
};

// Plain globals with constant initialisers: set before any code of the process runs.
int g_result = 0;
bool g_write_words = false;          // let the fake fill in the two words, as a facility may
volatile size_t g_registrations = 0; // volatile: read at start-up below, not folded
uint32_t g_first_data_on_entry = 0xFFFFFFFFu;
std::vector<Registration> *g_log = nullptr;

// Read when this executable's own initialisers run, i.e. after the library was loaded and its
// initialisers ran: anything that registered at load would show here.
const size_t g_registrations_at_start = g_registrations;
const uint16_t g_module_id_at_start = g_pomel_avl_trace_module_id;

bool lies_in_library(const void *p)
{
    Dl_info info{};
    return dladdr(p, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libpomel_avl.so") != nullptr;
}

class Recording
{
  public:
    Recording() { g_log = &calls; }
    ~Recording() { g_log = nullptr; }
    std::vector<Registration> calls;
};

} // namespace

extern "C" int kestil_module_init_fn(const char *module_name, uint16_t *module_id,
                                     uint32_t *module_data)
{
    // Read, then write: C++20 deprecates ++ on a volatile.
    const size_t before = g_registrations;
    g_registrations = before + 1;
    if (before == 0) {
        g_first_data_on_entry = *module_data;
    }
    if (g_log != nullptr) {
        g_log->push_back({module_name, module_id, module_data, *module_id, *module_data});
    }
    if (g_write_words) {
        *module_id = 0xBEEF;
        *module_data = 0xCAFEF00Du;
    }
    return g_result;
}

TEST(TraceInitTest, LoadingTheLibraryRegistersNothing)
{
    EXPECT_EQ(g_registrations_at_start, 0u);
    EXPECT_EQ(g_module_id_at_start, 0u);
}

TEST(TraceInitTest, RegistersItsNameAndTheAddressesOfItsTwoWords)
{
    Recording rec;
    EXPECT_EQ(pomel_avl_trace_init(), g_result);
    ASSERT_EQ(rec.calls.size(), 1u);
    const Registration &r = rec.calls[0];
    ASSERT_NE(r.name, nullptr);
    EXPECT_EQ(std::string(r.name), "pomel_avl");
    EXPECT_TRUE(lies_in_library(r.name)) << "the name is the library's own constant";
    EXPECT_EQ(r.module_id, &g_pomel_avl_trace_module_id);

    // The data word is private: all that shows from outside is where it lies and what it holds.
    ASSERT_NE(r.module_data, nullptr);
    EXPECT_TRUE(lies_in_library(r.module_data));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.module_data) % alignof(uint32_t), 0u);
    const auto id_at = reinterpret_cast<uintptr_t>(r.module_id);
    const auto data_at = reinterpret_cast<uintptr_t>(r.module_data);
    EXPECT_TRUE(data_at + sizeof(uint32_t) <= id_at || id_at + sizeof(uint16_t) <= data_at)
        << "the id and the data word overlap";
    EXPECT_EQ(g_first_data_on_entry, 0u) << "the data word is zero at load";
}

TEST(TraceInitTest, PassesTheResultBackUnchanged)
{
    for (int value : {0, -7, 12345, 1, INT_MIN, INT_MAX}) {
        g_result = value;
        EXPECT_EQ(pomel_avl_trace_init(), value);
    }
    g_result = 0;
}

TEST(TraceInitTest, EveryCallRegistersOnceWithTheSameArguments)
{
    Recording rec;
    for (int i = 0; i < 5; ++i) {
        pomel_avl_trace_init();
        EXPECT_EQ(rec.calls.size(), static_cast<size_t>(i + 1));
    }
    for (const Registration &r : rec.calls) {
        EXPECT_EQ(r.name, rec.calls[0].name);
        EXPECT_EQ(r.module_id, rec.calls[0].module_id);
        EXPECT_EQ(r.module_data, rec.calls[0].module_data);
    }
}

// What the facility writes into the two words stays there: the library neither resets them
// before registering again nor touches them in tree operations.
TEST(TraceInitTest, LeavesWhatTheFacilityWroteInItsWords)
{
    Recording rec;
    g_write_words = true;
    pomel_avl_trace_init();
    g_write_words = false;
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(g_pomel_avl_trace_module_id, 0xBEEF);

    e_avl_node a{};
    e_avl_node b{};
    e_avl_node *root = nullptr;
    int height_changed = 0;
    auto by_address = [](const void *x, const void *y) -> int {
        return x < y ? E_AVL_LESS : (x == y ? E_AVL_EQUAL : E_AVL_GREATER);
    };
    e_avl_insert(nullptr, 0, &root, &a, &height_changed, by_address);
    e_avl_insert(nullptr, 0, &root, &b, &height_changed, by_address);
    EXPECT_EQ(e_avl_search(root, &b, by_address), &b);
    EXPECT_EQ(e_avl_delete(nullptr, 0, &root, &a, &height_changed, by_address), &a);

    pomel_avl_trace_init();
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[1].id_on_entry, 0xBEEF);
    EXPECT_EQ(rec.calls[1].data_on_entry, 0xCAFEF00Du);
    *rec.calls[1].module_id = 0;
    *rec.calls[1].module_data = 0;
}
