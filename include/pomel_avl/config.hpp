// SPDX-License-Identifier: MIT
/*
 * pomel_avl/config.hpp - what every room of the C++ face needs: the language check, the C
 * interface and the engine, the safe-link and exception switches, the caller's place and the
 * misuse stop.
 */
#ifndef POMEL_AVL_CONFIG_HPP
#define POMEL_AVL_CONFIG_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "pomel_avl.hpp needs C++17 or later; from C, include pomel_avl.h"
#endif

#include "pomel_avl.h"

#include "pomel_avl/internal/engine.hpp"

#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<source_location>)
#include <source_location>
#endif
#endif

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

/* Where a member was called from: the default argument of each member that makes a safe-link
 * check, so that the abort names the caller's file, line and function, not this header. Callers
 * never pass it; taking such a member's address gives a pointer whose type has the extra
 * parameter. */
struct call_site {
    const char *file;
    unsigned line;
    const char *function;

#if defined(__cpp_lib_source_location)
    static constexpr call_site
    current(std::source_location where = std::source_location::current()) noexcept
    {
        return {where.file_name(), static_cast<unsigned>(where.line()), where.function_name()};
    }
#else
    static constexpr call_site current(const char *file = __builtin_FILE(),
                                       unsigned line = static_cast<unsigned>(__builtin_LINE()),
                                       const char *function = __builtin_FUNCTION()) noexcept
    {
        return {file, line, function};
    }
#endif
};

/* A misuse caught in safe-link mode: the process ends as a failed assert() does at the caller's
 * call, the message naming the misuse. Inline, so that the place's three words are made only on
 * the way to the abort, not passed through memory on every call that checks. */
[[noreturn]] inline void misuse(const char *what, const call_site &site) noexcept
{
    __assert_fail(what, site.file, site.line, site.function);
}

} // namespace detail
} // namespace pomel_avl

#endif /* POMEL_AVL_CONFIG_HPP */
