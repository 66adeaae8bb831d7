// SPDX-License-Identifier: MIT
#include "pomel_avl.h"

#include "pomel_avl_trace.h"

#include <stdint.h>

/* Both words are owned by the trace facility: the library hands out their addresses and never
 * reads or writes them. Zero-initialised, so loading the library runs nothing. */
E_AVL_API uint16_t g_pomel_avl_trace_module_id = 0; /* C linkage from the header */

/* Hidden rather than static, so that white-box tests can compare its address. */
extern "C" {
uint32_t g_pomel_avl_trace_module_data = 0;
}

namespace
{
constexpr char e_avl_trace_module_name[] = "pomel_avl";
}

extern "C" E_AVL_API int pomel_avl_trace_init(void)
{
    return kestil_module_init_fn(e_avl_trace_module_name, &g_pomel_avl_trace_module_id,
                                 &g_pomel_avl_trace_module_data);
}
