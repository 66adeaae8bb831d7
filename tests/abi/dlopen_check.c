/* SPDX-License-Identifier: MIT */
/* Loads the built library with dlopen into a program that exports its own registration call and
 * was not linked against the library: loading must register nothing, and the library's
 * registration must then reach this program's definition with the library's own words. */
#define _GNU_SOURCE /* dladdr */
#include "c_check.h"
#include "pomel_avl_trace.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int registrations;
static const char *seen_name;
static uint16_t *seen_id;
static uint32_t *seen_data;
static uint32_t data_on_entry = 0xFFFFFFFFu;

int kestil_module_init_fn(const char *module_name, uint16_t *module_id, uint32_t *module_data)
{
    ++registrations;
    seen_name = module_name;
    seen_id = module_id;
    seen_data = module_data;
    data_on_entry = *module_data;
    return 77;
}

int main(int argc, char **argv)
{
    void *lib;
    int (*trace_init)(void);
    uint16_t *module_id;
    Dl_info lib_info, data_info;

    if (argc != 2) {
        printf("usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        printf("FAILED: dlopen: %s\n", dlerror());
        return 1;
    }
    CHECK(registrations == 0);

    *(void **)&trace_init = dlsym(lib, "pomel_avl_trace_init");
    module_id = (uint16_t *)dlsym(lib, "g_pomel_avl_trace_module_id");
    CHECK(trace_init != NULL && module_id != NULL);
    if (trace_init == NULL || module_id == NULL) {
        return 1;
    }
    CHECK(*module_id == 0);
    CHECK(registrations == 0);

    CHECK(trace_init() == 77);
    CHECK(registrations == 1);
    CHECK(seen_name != NULL && strcmp(seen_name, "pomel_avl") == 0);
    CHECK(seen_id == module_id);
    CHECK(seen_data != NULL && data_on_entry == 0);
    CHECK(((uintptr_t)seen_data & 3u) == 0);
    CHECK((void *)seen_data != (void *)seen_id);
    CHECK(dladdr((void *)module_id, &lib_info) != 0);
    CHECK(dladdr((void *)seen_data, &data_info) != 0);
    CHECK(lib_info.dli_fbase == data_info.dli_fbase); /* the data word lies in the library */

    CHECK(trace_init() == 77);
    CHECK(registrations == 2);

    dlclose(lib);
    printf("dlopen checks: %d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
