/*
 * pomel_avl_trace.h - the registration hook of the host's trace facility.
 *
 * libpomel_avl can make itself known to a trace facility of the program that loads it: when the
 * program calls pomel_avl_trace_init(), the library calls kestil_module_init_fn once, with its
 * module name "pomel_avl" and the addresses of two words of its own for the facility to fill in.
 * The library calls the hook but never defines it, and no tree operation depends on it.
 *
 * A host with a trace facility defines kestil_module_init_fn with this signature, in the program
 * itself or in a shared library that the program also needs for something else and names before
 * libpomel_avl on its link line, and its definition is the one that runs (the dynamic linker
 * searches the program's libraries in that order). A library that the program uses for nothing
 * but the hook is dropped by a linker that drops unneeded libraries (--as-needed, the default on
 * Debian): link it with -Wl,--no-as-needed, or define the hook in the program. Everywhere else
 * the stand-in libpomel_avl_trace_standin defines it: it accepts every registration, writes
 * nothing and answers 0. The development link brings the stand-in in only when nothing before it
 * defines the hook, so a plain `cc app.c -lpomel_avl` links and runs.
 *
 * libpomel_avl.so.1 itself names no stand-in, so that a host's definition is not shadowed. A
 * program that loads it with dlopen() must therefore have the hook defined before: by its own
 * definition (exported, e.g. -rdynamic), or by loading libpomel_avl_trace_standin.so.1 with
 * RTLD_GLOBAL first; otherwise dlopen() fails with "undefined symbol: kestil_module_init_fn"
 * whenever the symbol is bound at load (RTLD_NOW, or a library linked with -z now, as the
 * Debian packages are).
 */
#ifndef POMEL_AVL_TRACE_H
#define POMEL_AVL_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Registers a module under module_name (NUL-terminated, static), with the addresses of its 16-bit
 * module id and of a 32-bit word of module data, which the facility may write and which the module
 * itself never reads. Returns the facility's status; pomel_avl_trace_init() passes it back
 * unchanged, without looking at it.
 */
int kestil_module_init_fn(const char *module_name, uint16_t *module_id, uint32_t *module_data);

#ifdef __cplusplus
}
#endif

#endif /* POMEL_AVL_TRACE_H */
