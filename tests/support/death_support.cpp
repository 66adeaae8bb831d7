// SPDX-License-Identifier: MIT
#include "death_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

// Defined by the profiling runtime in a coverage build, absent otherwise.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));
// Runs the exit handlers that every loaded module registered; NULL means all of them.
extern "C" void __cxa_finalize(void *dso_handle);

namespace avltest
{

namespace
{

// Each module (the test program, the shared library under test) carries its own copy of the
// profiling runtime, which writes that module's counters from an exit handler. Run those
// handlers as exit() would, then die of the signal as before.
void write_profiles_and_die(int sig)
{
    __cxa_finalize(nullptr);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void use_threadsafe_death_tests()
{
    const char *emulated = std::getenv("POMEL_AVL_EMULATED");
    const bool fork_only = emulated != nullptr && std::strcmp(emulated, "1") == 0;
    GTEST_FLAG_SET(death_test_style, fork_only ? "fast" : "threadsafe");
}

void write_coverage_on_abort()
{
    if (__llvm_profile_write_file != nullptr) {
        std::signal(SIGABRT, write_profiles_and_die);
    }
}

} // namespace avltest
