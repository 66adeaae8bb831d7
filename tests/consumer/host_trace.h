/* SPDX-License-Identifier: MIT */
/* What the consumer programs expect of the trace registration: the stand-in answers 0 and
 * writes nothing; the host's facility of host_trace.c answers CONSUMER_HOST_STATUS and hands
 * out CONSUMER_HOST_MODULE_ID. */
#ifndef CONSUMER_HOST_TRACE_H
#define CONSUMER_HOST_TRACE_H

#include <pomel_avl_trace.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CONSUMER_HOST_STATUS    42
#define CONSUMER_HOST_MODULE_ID 7

extern const char *g_consumer_registered_name;

#ifdef __cplusplus
}
#endif

#endif
