/* SPDX-License-Identifier: MIT */
/*
 * pomel_avl_trace.h - the registration hook of the host's trace facility.
 *
 * libpomel_avl can make itself known to a trace facility of the program that loads it: when the
 * program calls pomel_avl_trace_init(), the library calls kestil_module_init_fn once, with its
 * module name "pomel_avl" and the addresses of two words of its own for the facility to fill in.
 * The library calls the hook but never defines it, and no tree operation depends on it.
 *
 * A host with a trace facility defines kestil_module_init_fn with this signature, in the program
 * itself, in a shared library that the program links, or in one that it preloads (LD_PRELOAD),
 * and its definition is the one that runs. A library that the program uses for nothing but the
 * hook is dropped by a linker that drops unneeded libraries (--as-needed): link it with
 * -Wl,--no-as-needed, or define the hook in the program. Everywhere else the stand-in
 * libpomel_avl_trace_standin defines it: it accepts every registration, writes nothing and
 * answers 0.
 *
 * libpomel_avl.so.1 names the stand-in as a dependency of its own, so every way of loading it
 * finds a hook: a plain link, dlopen() and the foreign-function loaders of other languages. A
 * host's definition still wins: the dynamic linker binds the call to the first definition in the
 * process's search order, and the stand-in, a dependency of the library, comes after the program,
 * the libraries it links and the preloaded ones, and, for dlopen(), after everything already
 * loaded globally. A library built without the stand-in (POMEL_AVL_INSTALL_TRACE_STANDIN=OFF)
 * names none; a program that loads it with dlopen() must then define the hook first, exported
 * (e.g. -rdynamic).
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
