/* SPDX-License-Identifier: MIT */
// Helpers for death tests of the library's aborts.
#ifndef POMEL_AVL_TESTS_SUPPORT_DEATH_SUPPORT_H
#define POMEL_AVL_TESTS_SUPPORT_DEATH_SUPPORT_H

namespace avltest
{

// Call first inside a death test's statement. An abort skips the exit handlers that write a
// coverage profile, so in a coverage build the dying child would leave no record of the branch
// that aborted; this makes SIGABRT write the profile first, then die by SIGABRT all the same.
// Elsewhere it installs nothing.
void write_coverage_on_abort();

// Call first in a death test that wants the threadsafe style, in which the child re-executes the
// test program. A user-mode emulator (qemu-user, in the cross builds, which CTest tells through
// POMEL_AVL_EMULATED=1) cannot re-execute a program of a foreign machine, since the kernel has no
// handler for it, so there the child is a fork instead ("fast"): the same statement, the same
// signal and message, in a test program that starts no threads of its own.
void use_threadsafe_death_tests();

// The messages of the library's two invariant aborts, as death-test patterns: a comparator answer
// outside 0..2 in a mutating descent, and a balance factor outside -1..+1 where a repair reads it.
inline constexpr char kAnswerOutOfRange[] =
    "Assertion `answer == E_AVL_LESS \\|\\| answer == E_AVL_EQUAL \\|\\| answer == E_AVL_GREATER' "
    "failed";
inline constexpr char kBalanceOutOfRange[] =
    "Assertion `x->balance >= -1 && x->balance <= 1' failed";

} // namespace avltest

#endif
