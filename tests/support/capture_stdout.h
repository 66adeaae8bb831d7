/* SPDX-License-Identifier: MIT */
// Captures what a call writes to standard output, at the file-descriptor level, so that text
// printed through printf is seen byte for byte.
#ifndef POMEL_AVL_TESTS_SUPPORT_CAPTURE_STDOUT_H
#define POMEL_AVL_TESTS_SUPPORT_CAPTURE_STDOUT_H

#include <functional>
#include <string>

namespace avltest
{

struct Captured {
    std::string text;     // everything the call printed
    bool flushed = false; // some of it reached the file before the call had returned
};

// Flushes stdout, points file descriptor 1 at a temporary file with stdout fully buffered, runs
// fn, then flushes, restores the descriptor and returns the file's contents. Output small enough
// for the buffer reaches the file before the final flush only if fn itself flushed.
Captured capture_stdout(const std::function<void()> &fn);

} // namespace avltest

#endif
