/* SPDX-License-Identifier: MIT */
/* Loads the library with dlopen() (RTLD_NOW, RTLD_LOCAL: every symbol bound at once, none made
 * global), registers with whichever trace facility its call was bound to, and prints the answer
 * as register.c does. The program is not linked against the library and, unless it is built with
 * host_trace.c and exports it, defines no registration call of its own.
 *   usage: load_dynamic LIBRARY (a path, or a name for the loader's search) */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    void *lib;
    int (*trace_init)(void);
    const uint16_t *module_id;
    int status;

    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "load_dynamic: dlopen: %s\n", dlerror());
        return 1;
    }
    *(void **)&trace_init = dlsym(lib, "pomel_avl_trace_init");
    module_id = (const uint16_t *)dlsym(lib, "g_pomel_avl_trace_module_id");
    if (trace_init == NULL || module_id == NULL) {
        fprintf(stderr, "load_dynamic: dlsym: %s\n", dlerror());
        return 1;
    }
    status = trace_init();
    printf("status=%d module_id=%u\n", status, (unsigned)*module_id);
    dlclose(lib);
    return 0;
}
