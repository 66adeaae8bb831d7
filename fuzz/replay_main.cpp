// SPDX-License-Identifier: MIT
// Runs a fuzz target over saved inputs without libFuzzer, so that every build replays the corpus:
// each argument is a file or a directory of files. A failed check aborts; an empty corpus fails.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

// main has collect expand the arguments into one flat list of paths, then loads each through
// read_file into a single reused buffer and passes it to the target. The list is complete before
// the first input runs. The target's return value is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace
{

bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    out.clear();
    uint8_t buf[4096];
    size_t n;
    // A 5000-byte file arrives as 4096 bytes, then 904, and the next fread returns 0 and ends the
    // loop.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    fclose(f);
    return true;
}

void collect(const std::string &path, std::vector<std::string> &files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> entries;
    while (const dirent *e = readdir(dir)) {
        // Skipping dot names leaves out "." and "..", which would make the recursion revisit
        // directories, and hidden files too.
        if (e->d_name[0] != '.') {
            entries.push_back(path + "/" + e->d_name);
        }
    }
    closedir(dir);
    // readdir promises no order, so sorting makes runs repeatable.
    std::sort(entries.begin(), entries.end());
    for (const std::string &entry : entries) {
        collect(entry, files);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        collect(argv[i], files);
    }
    std::vector<uint8_t> data;
    size_t replayed = 0;
    for (const std::string &file : files) {
        if (!read_file(file, data)) {
            fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 1;
        }
        // Printed before the call, so if the target aborts, the last such line names the input
        // responsible.
        fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), data.size());
        // For an empty file the size is 0 and data() may be null.
        LLVMFuzzerTestOneInput(data.data(), data.size());
        ++replayed;
    }
    if (replayed == 0) {
        fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    fprintf(stderr, "replayed %zu inputs\n", replayed);
    return 0;
}
