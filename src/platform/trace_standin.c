/* SPDX-License-Identifier: MIT */
/* Stand-in for the host's trace facility, so that the library builds, loads and runs on a machine
 * without the host. It accepts every registration and records nothing. A host that brings the
 * real facility defines kestil_module_init_fn in its program, or in a library that comes before
 * this one in the program's search order, and that definition wins at load time. */
#include "pomel_avl_trace.h"

#include <stddef.h>

__attribute__((visibility("default"))) int
kestil_module_init_fn(const char *module_name, uint16_t *module_id, uint32_t *module_data)
{
    (void)module_name;
    (void)module_id;
    (void)module_data;
    return 0;
}
