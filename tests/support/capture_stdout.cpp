// SPDX-License-Identifier: MIT
#include "capture_stdout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace avltest
{

namespace
{

// Large enough that no test's output fills it, so stdio never writes on its own.
char g_stdout_buffer[1 << 16];

} // namespace

Captured capture_stdout(const std::function<void()> &fn)
{
    Captured out;
    std::fflush(stdout);
    char path[] = "/tmp/pomel_avl_stdout_XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return out;
    }
    unlink(path);
    const int saved = dup(STDOUT_FILENO);
    const bool was_tty = isatty(STDOUT_FILENO) != 0;
    dup2(file, STDOUT_FILENO);
    std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer);
    // A stream that was writing keeps its old write window after setvbuf; a seek ends the
    // writing phase, so the next write starts with the whole buffer.
    std::fseek(stdout, 0, SEEK_CUR);

    fn();

    struct stat st {
    };
    fstat(file, &st);
    out.flushed = st.st_size != 0;
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, was_tty ? _IOLBF : _IOFBF, BUFSIZ);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    lseek(file, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t n; (n = read(file, chunk, sizeof chunk)) > 0;) {
        out.text.append(chunk, static_cast<size_t>(n));
    }
    close(file);
    return out;
}

} // namespace avltest
