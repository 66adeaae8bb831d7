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

} // namespace avltest

#endif
