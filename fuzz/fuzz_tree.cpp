// SPDX-License-Identifier: MIT
#include "fuzz_tree.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_TREE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, while clang answers through __has_feature above.
#define FUZZ_TREE_ASAN 1
#endif

#if defined(FUZZ_TREE_ASAN)
#include <sanitizer/asan_interface.h>
#elif __has_include(<valgrind/memcheck.h>) && !defined(FUZZ_TREE_NO_VALGRIND)
#define FUZZ_TREE_VALGRIND 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#include <valgrind/memcheck.h>
#endif

namespace fuzztree
{

Rec g_pool[kPoolSize];
Rec g_keys[2];

void fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("fuzz check failed: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}

namespace
{

// Only address arithmetic, with no read through the pointer, so it also works on a forbidden
// header. Callers check the address first.
FUZZ_UNCOVERED Rec *rec_unchecked(const e_avl_node *node)
{
    return reinterpret_cast<Rec *>(reinterpret_cast<uintptr_t>(node) - offsetof(Rec, node));
}

FUZZ_UNCOVERED bool is_key_record(const e_avl_node *node)
{
    return node == &g_keys[0].node || node == &g_keys[1].node;
}

} // namespace

// Works on integers because the pointer may belong to no pool object at all. Record 3's header
// lies 3 * sizeof(Rec) past the first and passes; an address 8 bytes further leaves remainder 8
// and is refused.
FUZZ_UNCOVERED bool in_pool(const e_avl_node *node)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(node);
    const uintptr_t first = reinterpret_cast<uintptr_t>(&g_pool[0].node);
    const uintptr_t end = first + kPoolSize * sizeof(Rec);
    return p >= first && p < end && (p - first) % sizeof(Rec) == 0;
}

FUZZ_UNCOVERED size_t index_of(const e_avl_node *node)
{
    FUZZ_CHECK(in_pool(node), "%p is no pool record's header", static_cast<const void *>(node));
    return static_cast<size_t>(rec_unchecked(node) - g_pool);
}

FUZZ_UNCOVERED Rec *rec_of(const e_avl_node *node)
{
    FUZZ_CHECK(in_pool(node) || is_key_record(node), "%p is no record's header",
               static_cast<const void *>(node));
    return rec_unchecked(node);
}

int key_of(const e_avl_node *node) { return rec_of(node)->key; }

// Reads only the keys, which lie outside the poisoned headers, so forbidden records can still be
// compared.
int compare_recs(const void *a, const void *b)
{
    const int ka = key_of(static_cast<const e_avl_node *>(a));
    const int kb = key_of(static_cast<const e_avl_node *>(b));
    return ka < kb ? E_AVL_LESS : (ka == kb ? E_AVL_EQUAL : E_AVL_GREATER);
}

void reset_pool(uint8_t fill)
{
    for (size_t i = 0; i < kPoolSize; ++i) {
        // A header may still be forbidden from earlier use, and the memset below would then fault.
        allow(&g_pool[i]);
        g_pool[i].key = static_cast<int>(i);
        g_pool[i].canary_before = kCanary;
        memset(&g_pool[i].node, fill, sizeof g_pool[i].node);
        g_pool[i].canary_after = kCanary;
    }
    for (Rec &k : g_keys) {
        k.key = 0;
        k.canary_before = kCanary;
        memset(&k.node, fill, sizeof k.node);
        k.canary_after = kCanary;
    }
}

// Covers the header alone: key and canaries stay readable for the checks. Without AddressSanitizer
// or valgrind support this does nothing.
FUZZ_UNCOVERED void forbid(Rec *rec)
{
#if defined(FUZZ_TREE_ASAN)
    ASAN_POISON_MEMORY_REGION(&rec->node, sizeof rec->node);
#elif defined(FUZZ_TREE_VALGRIND)
    VALGRIND_MAKE_MEM_NOACCESS(&rec->node, sizeof rec->node);
#else
    static_cast<void>(rec);
#endif
}

FUZZ_UNCOVERED void allow(Rec *rec)
{
#if defined(FUZZ_TREE_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(&rec->node, sizeof rec->node);
#elif defined(FUZZ_TREE_VALGRIND)
    // Marks the bytes defined as well as accessible and leaves their contents alone, so reading
    // the old fill raises no report of uninitialised memory.
    VALGRIND_MAKE_MEM_DEFINED(&rec->node, sizeof rec->node);
#else
    static_cast<void>(rec);
#endif
}

FUZZ_UNCOVERED bool poisoning_active()
{
#if defined(FUZZ_TREE_ASAN)
    return true;
#elif defined(FUZZ_TREE_VALGRIND)
    // The same binary can run outside valgrind, where the marks have no effect, so this is decided
    // at run time.
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

void silence_stdout()
{
    static bool done = false;
    if (done) {
        return;
    }
    // Set before the attempt, so a failed open leaves standard output as it was and is not
    // retried.
    done = true;
    // Text already buffered must reach the old destination before dup2 replaces the descriptor.
    fflush(stdout);
    const int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
}

} // namespace fuzztree
