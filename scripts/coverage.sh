#!/usr/bin/env bash
# Builds the coverage preset (clang source-based coverage), runs every test with a profile per
# process, merges the profiles and prints the coverage of the engine with branches. Fails when a
# branch of insertion, deletion, their repairs or the rotations was never taken.
#
#   scripts/coverage.sh            report for the engine and the C calls
#   SHOW=1 scripts/coverage.sh     also print the annotated sources of the strict files
set -euo pipefail
cd "$(dirname "$0")/.."

pick() { # the versioned LLVM tool that matches clang 14, or the unversioned one
    if command -v "$1-14" >/dev/null 2>&1; then echo "$1-14"; else echo "$1"; fi
}
LLVM_COV=$(pick llvm-cov)
LLVM_PROFDATA=$(pick llvm-profdata)

build=build/coverage
cmake --preset coverage >/dev/null
cmake --build --preset coverage

profiles="$PWD/$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
# %p: one file per process, death-test children included.
LLVM_PROFILE_FILE="$profiles/%p.profraw" ctest --preset coverage
"$LLVM_PROFDATA" merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"

# The shared library holds the code that the per-subsystem tests run; internal_test carries its
# own static copy of the same objects.
objects=("$build/src/libpomel_avl.so")
for t in "$build"/tests/*_test; do
    objects+=(-object "$t")
done

# The gate reads the shared library alone: it holds the C calls' instantiation of the engine,
# which every test drives. A test program's own instantiations (the C++ set's) are counted apart,
# per instantiation, and would make the file totals depend on which tests use which members.
strict=(include/pomel_avl/internal/mutate.hpp include/pomel_avl/internal/rotate.hpp)
"$LLVM_COV" report "$build/src/libpomel_avl.so" -instr-profile="$build/coverage.profdata" \
    -show-branch-summary include/pomel_avl/internal src | tee "$build/mutate_report.txt"

if [[ "${SHOW:-0}" != 0 ]]; then
    "$LLVM_COV" show "${objects[@]}" -instr-profile="$build/coverage.profdata" \
        -show-branches=count -show-expansions "${strict[@]}"
fi

# Columns of a file's row end in: Branches, Missed Branches, Cover.
status=0
for f in "${strict[@]}"; do
    # Rows name files relative to the common directory of the files reported.
    missed=$(awk -v f="$(basename "$f")" '$1 == f || $1 ~ ("/" f "$") { print $(NF-1) }' \
        "$build/mutate_report.txt")
    if [[ -z "$missed" ]]; then
        echo "coverage: no row for $f" >&2
        status=1
    elif [[ "$missed" != 0 ]]; then
        echo "coverage: $missed branch(es) never taken in $f" >&2
        "$LLVM_COV" show "${objects[@]}" -instr-profile="$build/coverage.profdata" \
            -show-branches=count -show-expansions "$f" | grep -B8 -E '(True|False): 0\]' >&2 || true
        status=1
    fi
done
[[ $status == 0 ]] && echo "coverage: every branch taken in ${strict[*]}"
exit $status
