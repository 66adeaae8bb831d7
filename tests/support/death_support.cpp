#include "death_support.h"

#include <csignal>

// Defined by the profiling runtime in a coverage build, absent otherwise.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

namespace avltest
{

namespace
{

void write_profile_and_die(int sig)
{
    __llvm_profile_write_file();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void write_coverage_on_abort()
{
    if (__llvm_profile_write_file != nullptr) {
        std::signal(SIGABRT, write_profile_and_die);
    }
}

} // namespace avltest
