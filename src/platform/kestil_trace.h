/* The host system's trace facility, as far as this library uses it: one registration call.
 * The host provides the definition; trace_standin.c is a stand-in for running without it. */
#ifndef POMEL_AVL_SRC_PLATFORM_KESTIL_TRACE_H
#define POMEL_AVL_SRC_PLATFORM_KESTIL_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers a module under its name, with the addresses of its 16-bit module id and of a 32-bit
 * word of module data that the facility may fill in. Returns the facility's status. */
int kestil_module_init_fn(const char *module_name, uint16_t *module_id, uint32_t *module_data);

#ifdef __cplusplus
}
#endif

#endif
