/* SPDX-License-Identifier: MIT */
/* Registers with whichever trace facility the dynamic linker bound the library's call to, and
 * prints what it answered: "status=0 module_id=0" from the stand-in, "status=42 module_id=7" from
 * the host's facility of host_trace.c. Built with CONSUMER_HOST_TRACE, it also reads the name
 * that host_trace.c recorded, which makes a library defining it one this program needs. */
#include <pomel_avl.h>
#include <stdio.h>

#ifdef CONSUMER_HOST_TRACE
#include "host_trace.h"
#endif

int main(void)
{
    const int status = pomel_avl_trace_init();
    printf("status=%d module_id=%u\n", status, (unsigned)g_pomel_avl_trace_module_id);
#ifdef CONSUMER_HOST_TRACE
    if (g_consumer_registered_name == NULL) {
        fprintf(stderr, "register: the host's facility saw no registration\n");
        return 1;
    }
#endif
    return 0;
}
