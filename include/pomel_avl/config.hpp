/*
 * pomel_avl/config.hpp - what every room of the C++ face needs: the language check, the C
 * interface and the engine, the safe-link and exception switches, and the misuse stop.
 */
#ifndef POMEL_AVL_CONFIG_HPP
#define POMEL_AVL_CONFIG_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "pomel_avl.hpp needs C++17 or later; from C, include pomel_avl.h"
#endif

#include "pomel_avl.h"

#include "pomel_avl/internal/engine.hpp"

/* Safe-link mode: on when NDEBUG is not defined, off otherwise, unless the translation unit
 * defines POMEL_AVL_SAFE_LINK to 1 or 0 (see pomel_avl.hpp). */
#ifndef POMEL_AVL_SAFE_LINK
#ifdef NDEBUG
#define POMEL_AVL_SAFE_LINK 0
#else
#define POMEL_AVL_SAFE_LINK 1
#endif
#endif

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#define POMEL_AVL_HAS_EXCEPTIONS 1
#else
#define POMEL_AVL_HAS_EXCEPTIONS 0
#endif

namespace pomel_avl
{
namespace detail
{

/* A misuse caught in safe-link mode: the process ends as a failed assert() does, the message
 * naming the misuse and where the member that caught it. */
[[noreturn]] __attribute__((cold, noinline)) inline void misuse(const char *what,
                                                                const char *where) noexcept
{
    __assert_fail(what, __FILE__, __LINE__, where);
}

} // namespace detail
} // namespace pomel_avl

#endif /* POMEL_AVL_CONFIG_HPP */
