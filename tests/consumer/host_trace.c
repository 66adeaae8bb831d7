/* SPDX-License-Identifier: MIT */
/* The host's trace facility, as a program that brings its own defines it (in the program, in a
 * library it links, or in one preloaded), with the signature of the installed pomel_avl_trace.h:
 * it records the registration and hands out a module id, and answers CONSUMER_HOST_STATUS only
 * to a module that registers as "pomel_avl". */
#include "host_trace.h"

#include <string.h>

const char *g_consumer_registered_name = NULL;

int kestil_module_init_fn(const char *module_name, uint16_t *module_id, uint32_t *module_data)
{
    g_consumer_registered_name = module_name;
    *module_id = CONSUMER_HOST_MODULE_ID;
    *module_data = 0;
    return strcmp(module_name, "pomel_avl") == 0 ? CONSUMER_HOST_STATUS : -1;
}
