/* What the consumer programs expect of the trace registration: the stand-in answers 0 and
 * writes nothing; the host's facility of host_trace.c answers CONSUMER_HOST_STATUS and hands
 * out CONSUMER_HOST_MODULE_ID. */
#ifndef CONSUMER_HOST_TRACE_H
#define CONSUMER_HOST_TRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONSUMER_HOST_STATUS    42
#define CONSUMER_HOST_MODULE_ID 7

extern const char *g_consumer_registered_name;
int kestil_module_init_fn(const char *module_name, uint16_t *module_id, uint32_t *module_data);

#ifdef __cplusplus
}
#endif

#endif
