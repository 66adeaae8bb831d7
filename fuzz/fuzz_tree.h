/* SPDX-License-Identifier: MIT */
// Support shared by the fuzz targets: a fixed pool of records with canaries around their headers,
// a byte reader, a strict invariant checker that aborts on the first fault, and memory poisoning
// so that a header the library must no longer touch (released, detached, never inserted) faults
// under AddressSanitizer or valgrind when it is read or written. What the unit tests measure of a
// tree as well (its height, the AVL bound, header snapshots) comes from their tree_facts.h.
#ifndef POMEL_AVL_FUZZ_FUZZ_TREE_H
#define POMEL_AVL_FUZZ_FUZZ_TREE_H

#include "pomel_avl.h"

#include "tree_facts.h"

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The checks are the harness's, not the library's: their branches and comparisons would only
// flood the fuzzer with features and slow it down, so clang leaves them uninstrumented.
#if defined(__clang__)
#define FUZZ_UNCOVERED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNCOVERED
#endif

namespace fuzztree
{

constexpr uint64_t kCanary = 0x5AFEC0DE0BADF00DULL;
constexpr size_t kPoolSize = 256;

// The header sits between two canaries and not at offset 0, so that a write outside its four
// fields, or a confusion of record and header addresses, shows.
struct Rec {
    int key;
    uint64_t canary_before;
    e_avl_node node;
    uint64_t canary_after;
};

// The pool of tree records, and two key records outside it for searches and deletions.
extern Rec g_pool[kPoolSize];
extern Rec g_keys[2];

[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            ::fuzztree::fail(__VA_ARGS__);                                                         \
        }                                                                                          \
    } while (0)

// Maps a header back to its record; aborts when the header is no pool or key record's.
Rec *rec_of(const e_avl_node *node);
bool in_pool(const e_avl_node *node);
size_t index_of(const e_avl_node *node); // pool records only
int key_of(const e_avl_node *node);

// Orders records by key; reads a key from either position. Aborts on a pointer that is no
// record's header.
int compare_recs(const void *a, const void *b);

// Resets every record: keys 0..255, canaries, headers filled with `fill` (insertion must not
// need an initialised header).
void reset_pool(uint8_t fill);

// Forbid or allow access to a pool record's header (ASan poisoning, valgrind no-access marks).
void forbid(Rec *rec);
void allow(Rec *rec);
bool poisoning_active();

// Bytes of the fuzz input, read front to back; zero once it runs out.
class Input
{
  public:
    Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte()
    {
        if (n_ == 0) {
            return 0;
        }
        --n_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    // A key: mostly small (many collisions and hits), sometimes anywhere in int16.
    int key()
    {
        const uint8_t b = byte();
        return b < 0xE0 ? b : static_cast<int16_t>(u16());
    }
    Rec *rec() { return &g_pool[byte()]; }

  private:
    const uint8_t *p_;
    size_t n_;
};

struct TreeFacts {
    std::vector<e_avl_node *> in_order;
    int height = 0;
};

// Checks the tree under root: every node a pool record reached once through child links, intact
// canaries, then, with `balanced`, the library's own checker (pomel_avl_check.h, as the unit tests
// run it) and the AVL height bound; without it, strict order, every thread the in-order successor
// and one NULL thread on the last node, for a tree whose balances are known to be stale. Without
// `ordered`, the order of the keys is left unchecked: the structure alone, for a tree that a
// comparator which is no order has built. Aborts with a description of the first fault.
TreeFacts check_tree(e_avl_node *root, bool balanced = true, bool ordered = true);

using avltest::avl_height_bound;
using avltest::nodes_in_order;
using avltest::snapshot;
using avltest::TreeSnapshot;

// Aborts when the call `what`, made since `before` was taken, moved the root or wrote a header.
void expect_unchanged(const TreeSnapshot &before, const e_avl_node *root_now, const char *what);

// Redirects standard output to /dev/null once, for the dump.
void silence_stdout();

} // namespace fuzztree

#endif
