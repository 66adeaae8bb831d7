#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that parts of the build need, by named group, and only those that
# are missing: one apt-get update and one apt-get install for all the groups asked for, nothing at
# all when everything is there. CI (.ci/run) and the scripts under scripts/ install through it.
#
#   scripts/install-deps.sh GROUP...     e.g. scripts/install-deps.sh ci cross
#   scripts/install-deps.sh --list       the groups and their packages
set -euo pipefail

declare -A groups=(
    # The README's set-up: CMake with ninja (the presets' generator), the C/C++ compiler (gcc 12)
    # and GoogleTest; oneTBB for the optional parallel algebra (pomel_avl::parallel) and its
    # tests, which every test build (Debug, Release, the sanitizers) then runs.
    [build]="cmake ninja-build g++ libgtest-dev libtbb-dev"
    # clang 14 with libFuzzer and the sanitizer runtimes, valgrind, jq (reads CTest's test list),
    # pkg-config (the consumer test), LLVM 14's tools (llvm-symbolizer names the source lines in
    # the sanitizers' reports).
    [ci]="clang libclang-rt-14-dev llvm-14 valgrind jq pkg-config"
    # The Debian packages: CPack's dpkg-shlibdeps and file, lintian, pkg-config and ninja for
    # the consumers of the installed packages, python3 for the one that loads it with ctypes.
    [deb]="dpkg-dev file lintian pkg-config ninja-build python3"
    # The manual pages' lint and their check against the headers.
    [docs]="mandoc python3"
    # The style guide's formatter, which CI runs in check mode.
    [format]="clang-format-14"
    # The compiler matrix beyond gcc 12 and clang 14.
    [compilers]="clang-19"
    # Cross builds for aarch64 and s390x (big-endian), run under qemu-user; GoogleTest's sources,
    # built with the cross compiler, since the target's GoogleTest package cannot sit beside the
    # host's.
    [cross]="g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user googletest file"
    # MC/DC coverage: clang 19 with its profile runtime and llvm-cov / llvm-profdata.
    [coverage]="clang-19 llvm-19 libclang-rt-19-dev"
    # The benchmarks and their peer containers.
    [bench]="cmake g++ pkg-config libbenchmark-dev libboost-dev libbsd-dev libglib2.0-dev gnuplot-nox
             python3 util-linux"
)

if [[ "${1:-}" == "--list" ]]; then
    for g in build ci docs format compilers cross coverage deb bench; do
        printf '%-10s %s\n' "$g" "${groups[$g]}"
    done
    exit 0
fi
if [[ $# -eq 0 ]]; then
    echo "usage: $0 GROUP... (see --list)" >&2
    exit 2
fi

wanted=()
for g in "$@"; do
    if [[ -z "${groups[$g]+set}" ]]; then
        echo "install-deps: no group '$g' (see --list)" >&2
        exit 2
    fi
    # Split on blanks and newlines; the names hold no glob characters.
    read -r -d '' -a packages <<<"${groups[$g]}" || true
    wanted+=("${packages[@]}")
done

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
    fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

sudo=""
[[ "$(id -u)" -eq 0 ]] || sudo=sudo
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
