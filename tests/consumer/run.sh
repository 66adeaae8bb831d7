#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs of tests/consumer against installed copies of the library, as users do,
# and runs them: with find_package (C and C++, a project in C alone, the static library), with
# pkg-config (shared and --static) and with a bare `cc app.c -lpomel_avl`; and through
# add_subdirectory, which must link as the installed library does. The library is always built
# with its tests off and GoogleTest hidden from CMake, as on a machine without it.
#
#   run.sh              installs into temporary prefixes, then tests each:
#                        1. with the stand-in trace facility (the default);
#                        2. without it (POMEL_AVL_INSTALL_TRACE_STANDIN=OFF): no stand-in anywhere,
#                           and the programs link only with a facility of their own.
#                       Each install is configured for another prefix and installed with --prefix,
#                       so the files must not depend on the prefix given at configure time.
#   run.sh --installed  tests the copy installed in the system's own directories (the Debian
#                       packages), with the stand-in.
#
# The library itself names the stand-in as a dependency, so no program needs to: programs that
# bring no kestil_module_init_fn get the stand-in's answer, and those that define it themselves
# (host_trace.c), in a library they link or in one preloaded must have their own definition run,
# however the library is loaded (a link, dlopen, Python's ctypes).
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
consumer="$src/tests/consumer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
standin=libpomel_avl_trace_standin.so.1
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

say() { printf -- '-- %s\n' "$*"; }
die() { printf 'consumer test: %s\n' "$*" >&2; exit 1; }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '; }
# No program names the stand-in: the library brings it.
expect_no_standin() { # programs...
    local program
    for program in "$@"; do
        case " $(needed "$program") " in
        *" $standin "*) die "${program##*/}: the stand-in in DT_NEEDED ($(needed "$program"))" ;;
        esac
        say "${program##*/}: NEEDED $(needed "$program")"
    done
}

install_library() { # name, cmake options...
    local name=$1
    shift
    cmake --no-warn-unused-cli -S "$src" -B "$work/$name-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPOMEL_AVL_BUILD_TESTS=OFF -DPOMEL_AVL_BUILD_EXAMPLES=OFF $no_gtest \
        -DCMAKE_INSTALL_PREFIX=/nonexistent "$@" >"$work/$name-configure.log"
    cmake --build "$work/$name-build" -j "$jobs" >"$work/$name-build.log"
    cmake --install "$work/$name-build" --prefix "$work/$name" >"$work/$name-install.log"
}

# The installed files, the SONAME, the exports and the development link.
check_layout() { # prefix, libdir, with stand-in (yes|no)
    local prefix=$1 libdir=$2 with_standin=$3 f
    for f in include/pomel_avl.h include/pomel_avl.hpp include/pomel_avl_check.h \
        include/pomel_avl_trace.h include/pomel_avl/internal/engine.hpp \
        include/pomel_avl/config.hpp include/pomel_avl/set_hook.hpp include/pomel_avl/options.hpp \
        include/pomel_avl/compare.hpp include/pomel_avl/iterator.hpp include/pomel_avl/set.hpp \
        share/man/man3/pomel_avl.3.gz share/man/man3/e_avl_walk0.3.gz; do
        [ -e "$prefix/$f" ] || die "missing from the installation: $f"
    done
    for f in libpomel_avl.so libpomel_avl.so.1 libpomel_avl.a cmake/pomel_avl/pomel_avlConfig.cmake \
        cmake/pomel_avl/pomel_avlConfigVersion.cmake pkgconfig/pomel_avl.pc; do
        [ -e "$libdir/$f" ] || die "missing from the installation: $libdir/$f"
    done
    # The licence: its text in a by-hand installation, the Debian copyright file in the packages.
    if [ "$prefix" = /usr ]; then
        grep -q '^License: Expat$' /usr/share/doc/libpomel-avl1/copyright ||
            die "the runtime package's copyright file names no MIT (Expat) licence"
    else
        cmp -s "$prefix/share/doc/pomel_avl/LICENSE" "$src/LICENSE" || die "LICENSE not installed"
    fi
    grep -q '^License: MIT$' "$libdir/pkgconfig/pomel_avl.pc" || die "pomel_avl.pc names no licence"
    local soname
    soname=$(readelf -d "$libdir/libpomel_avl.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libpomel_avl.so.1 ] || die "SONAME is '$soname'"
    # Exactly the symbols of the version script, the header-only parts adding none.
    local expected exported
    expected=$(sed -n 's/^ *\([a-z_][a-z0-9_]*\);$/\1/p' "$src/cmake/pomel_avl.map" | sort)
    exported=$(nm -D --defined-only "$libdir/libpomel_avl.so.1" |
        awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
    [ "$expected" = "$exported" ] ||
        die "exported symbols differ: $(diff <(echo "$expected") <(echo "$exported") || true)"
    if grep -q '^prefix=/nonexistent' "$libdir/pkgconfig/pomel_avl.pc"; then
        die "pomel_avl.pc names the configure-time prefix"
    fi
    [ "$(readlink "$libdir/libpomel_avl.so")" = libpomel_avl.so.1 ] || die "bad development link"
    local library_needed runpath
    library_needed=" $(needed "$libdir/libpomel_avl.so.1") "
    runpath=$(readelf -d "$libdir/libpomel_avl.so.1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    if [ "$with_standin" = yes ]; then
        [ -e "$libdir/$standin" ] || die "missing from the installation: $libdir/$standin"
        [ ! -e "$libdir/libpomel_avl_trace_standin.so" ] || die "the stand-in has a development link"
        case $library_needed in
        *" $standin "*) ;;
        *) die "libpomel_avl.so.1 does not name the stand-in (NEEDED:$library_needed)" ;;
        esac
        # It finds the stand-in beside itself outside the loader's search path, and needs no
        # search path of its own inside it.
        if [ "$prefix" = /usr ]; then
            [ -z "$runpath" ] || die "libpomel_avl.so.1 has a search path: $runpath"
        else
            [ "$runpath" = "\$ORIGIN" ] || die "libpomel_avl.so.1's search path is '$runpath'"
        fi
        say "libpomel_avl.so.1: NEEDED$library_needed${runpath:+RUNPATH $runpath}"
    else
        case $library_needed in
        *" $standin "*) die "libpomel_avl.so.1 names the stand-in (NEEDED:$library_needed)" ;;
        esac
        [ -z "$runpath" ] || die "libpomel_avl.so.1 has a search path: $runpath"
        if ls "$libdir"/libpomel_avl_trace_standin* >/dev/null 2>&1; then
            die "the stand-in was installed"
        fi
        if grep -q trace_standin "$libdir/pkgconfig/pomel_avl.pc" \
            "$libdir"/cmake/pomel_avl/*Targets*.cmake; then
            die "the package still names the stand-in"
        fi
    fi
}

# find_package: configure, build and run the two programs.
with_cmake() { # build dir, cmake options...
    local dir=$1
    shift
    cmake -S "$consumer" -B "$dir" "$@" >"$dir.log" 2>&1 ||
        { cat "$dir.log"; die "configuring the consumer failed"; }
    grep -- '-- pomel_avl ' "$dir.log"
    cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { cat "$dir.log"; die "build failed"; }
    "$dir/consumer_c"
    "$dir/consumer_cxx"
    "$dir/consumer_header_only"
    no_library "$dir/consumer_header_only"
}

# A program that uses only the C++ set must not need the library.
no_library() { # program
    if readelf -d "$1" | grep -q 'NEEDED.*libpomel_avl'; then
        die "$1 needs a pomel_avl library: $(readelf -d "$1" | grep NEEDED)"
    fi
}

# A project in C alone: configures and builds without a C++ compiler's help.
with_cmake_c_only() { # build dir, cmake options...
    local dir=$1
    shift
    cmake -S "$consumer/c_only" -B "$dir" "$@" >"$dir.log" 2>&1 ||
        { cat "$dir.log"; die "configuring the C-only consumer failed"; }
    if grep -q '^CMAKE_CXX_COMPILER' "$dir/CMakeCache.txt"; then
        die "the C-only project enabled C++"
    fi
    cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { cat "$dir.log"; die "C-only build failed"; }
    "$dir/consumer_c"
}

# The -D options of consumer.c's compile-time check of the header's version macros, from the
# version that pkg-config reports.
version_defines() {
    local major minor patch
    IFS=. read -r major minor patch <<<"$(pkg-config --modversion pomel_avl)"
    echo "-DCONSUMER_VERSION_MAJOR=$major -DCONSUMER_VERSION_MINOR=$minor" \
        "-DCONSUMER_VERSION_PATCH=$patch"
}

# pkg-config: plain compiler calls with the flags the .pc file gives.
with_pkg_config() { # out dir, pkg-config options, extra sources and flags...
    local out=$1 options=$2
    shift 2
    mkdir -p "$out"
    local cflags libs libdir
    cflags=$(pkg-config --cflags pomel_avl)
    # shellcheck disable=SC2086 # the options are words
    libs=$(pkg-config $options --libs pomel_avl)
    libdir=$(pkg-config --variable=libdir pomel_avl)
    local static=()
    [ -n "$options" ] && static=(-Wl,-Bstatic)
    say "pkg-config ${options:+$options }--cflags --libs: $cflags $libs"
    # shellcheck disable=SC2086,SC2046 # the flags are words
    cc -std=c99 -pedantic-errors -Wall -Wextra -Werror $cflags $(version_defines) -o "$out/consumer_c" \
        "$consumer/consumer.c" "$@" "${static[@]}" $libs -Wl,-Bdynamic -Wl,-rpath,"$libdir"
    # shellcheck disable=SC2086
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror $cflags -o "$out/consumer_cxx" \
        "$consumer/consumer.cpp" "$@" "${static[@]}" $libs -Wl,-Bdynamic -Wl,-rpath,"$libdir"
    "$out/consumer_c"
    "$out/consumer_cxx"
    # The set alone: the installed headers and nothing on the link line.
    # shellcheck disable=SC2086
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror $cflags -o "$out/consumer_header_only" \
        "$consumer/header_only.cpp"
    "$out/consumer_header_only"
    no_library "$out/consumer_header_only"
    # Unoptimised too, where nothing is inlined that need not be.
    # shellcheck disable=SC2086
    c++ -std=c++17 -O0 -Wall -Wextra -Wpedantic -Werror $cflags -o "$out/consumer_header_only_O0" \
        "$consumer/header_only.cpp"
    "$out/consumer_header_only_O0"
    no_library "$out/consumer_header_only_O0"
}

# The plain link, `cc app.c -lpomel_avl`, with -I/-L only for a prefix outside the system's
# search paths. Without --as-needed too: either way the program names only the library.
with_bare_link() { # out dir, libdir or "" for the system's
    local out=$1 libdir=$2 paths=() as_needed
    mkdir -p "$out"
    [ -n "$libdir" ] && paths=(-I"$libdir/../include" -L"$libdir" -Wl,-rpath,"$libdir")
    for as_needed in --as-needed --no-as-needed; do
        say "cc consumer.c ${paths[*]} -lpomel_avl (linker $as_needed)"
        # shellcheck disable=SC2046 # the definitions are words
        cc -Wl,"$as_needed" $(version_defines) "$consumer/consumer.c" "${paths[@]}" -lpomel_avl \
            -o "$out/plain$as_needed"
        "$out/plain$as_needed"
        cc -Wl,"$as_needed" -DCONSUMER_HOST_TRACE "$consumer/consumer.c" "$consumer/host_trace.c" \
            "${paths[@]}" -lpomel_avl -o "$out/host$as_needed"
        "$out/host$as_needed"
        expect_no_standin "$out/plain$as_needed"
        expect_no_standin "$out/host$as_needed"
    done
}

registers() { # way, expected answer, command...
    local way=$1 want=$2 got
    shift 2
    got=$("$@") || die "$way: the program failed"
    [ "$got" = "$want" ] || die "$way: registered '$got', not '$want'"
    say "$way: $got"
}

# Each way of loading the library, and the facility each one registers with: the stand-in where
# nothing else defines kestil_module_init_fn, and host_trace.c's wherever it is defined, in the
# program, in a library the program links (before or after the library on its link line), or
# preloaded; through a link, dlopen and Python's ctypes.
loading_ways() { # out dir, libdir or "" for the system's
    local out=$1 libdir=$2 paths=() library=libpomel_avl.so.1 cflags host
    mkdir -p "$out"
    [ -n "$libdir" ] && paths=(-L"$libdir" -Wl,-rpath,"$libdir") && library=$libdir/$library
    cflags=$(pkg-config --cflags pomel_avl)
    host=$out/libconsumer_host_trace.so
    # shellcheck disable=SC2086 # the flags are words
    {
        cc -shared -fPIC $cflags -o "$host" "$consumer/host_trace.c"
        cc $cflags -o "$out/register" "$consumer/register.c" "${paths[@]}" -lpomel_avl
        cc $cflags -DCONSUMER_HOST_TRACE -o "$out/register_host" "$consumer/register.c" \
            "$consumer/host_trace.c" "${paths[@]}" -lpomel_avl
        cc $cflags -DCONSUMER_HOST_TRACE -o "$out/register_hostlib_first" "$consumer/register.c" \
            -L"$out" -Wl,-rpath,"$out" -lconsumer_host_trace "${paths[@]}" -lpomel_avl
        cc $cflags -DCONSUMER_HOST_TRACE -o "$out/register_hostlib_last" "$consumer/register.c" \
            "${paths[@]}" -lpomel_avl -L"$out" -Wl,-rpath,"$out" -lconsumer_host_trace
        cc -o "$out/load_dynamic" "$consumer/load_dynamic.c" -ldl
        cc $cflags -rdynamic -o "$out/load_dynamic_host" "$consumer/load_dynamic.c" \
            "$consumer/host_trace.c" -ldl
    }
    expect_no_standin "$out/register" "$out/register_hostlib_last"
    local standin_answer="status=0 module_id=0" host_answer="status=42 module_id=7"
    registers "plain link" "$standin_answer" "$out/register"
    registers "link, host hook in the program" "$host_answer" "$out/register_host"
    registers "link, host hook in a library linked first" "$host_answer" \
        "$out/register_hostlib_first"
    registers "link, host hook in a library linked last" "$host_answer" \
        "$out/register_hostlib_last"
    registers "link, host hook preloaded" "$host_answer" env LD_PRELOAD="$host" "$out/register"
    registers "dlopen $library" "$standin_answer" "$out/load_dynamic" "$library"
    registers "dlopen, host hook in the program" "$host_answer" "$out/load_dynamic_host" "$library"
    registers "dlopen, host hook preloaded" "$host_answer" \
        env LD_PRELOAD="$host" "$out/load_dynamic" "$library"
    registers "ctypes" "$standin_answer" python3 "$consumer/load_ctypes.py" "$library"
    registers "ctypes, host hook preloaded" "$host_answer" \
        env LD_PRELOAD="$host" python3 "$consumer/load_ctypes.py" "$library"
}

# Everything a user of an installation with the stand-in does.
test_with_standin() { # name, prefix (or "" for the system), libdir
    local name=$1 prefix=$2 libdir=$3 cmake_prefix=()
    [ -n "$prefix" ] && cmake_prefix=(-DCMAKE_PREFIX_PATH="$prefix")
    check_layout "${prefix:-/usr}" "$libdir" yes

    say "find_package, stand-in (C++ standard 14 asked for: the target raises it to 17)"
    with_cmake "$work/$name-cmake" "${cmake_prefix[@]}" -DCMAKE_CXX_STANDARD=14
    expect_no_standin "$work/$name-cmake/consumer_c" "$work/$name-cmake/consumer_cxx"
    say "find_package, stand-in installed but the host's own facility linked"
    with_cmake "$work/$name-cmake-host" "${cmake_prefix[@]}" -DCONSUMER_HOST_TRACE=ON
    expect_no_standin "$work/$name-cmake-host/consumer_c"
    say "find_package, static library"
    with_cmake "$work/$name-cmake-static" "${cmake_prefix[@]}" -DCONSUMER_STATIC=ON
    expect_no_standin "$work/$name-cmake-static/consumer_c"
    say "find_package, a project in C alone"
    with_cmake_c_only "$work/$name-cmake-c" "${cmake_prefix[@]}"

    say "pkg-config, stand-in"
    with_pkg_config "$work/$name-pc" ""
    expect_no_standin "$work/$name-pc/consumer_c"
    say "pkg-config, static library"
    with_pkg_config "$work/$name-pc-static" --static
    expect_no_standin "$work/$name-pc-static/consumer_c"
    say "pkg-config, host facility"
    with_pkg_config "$work/$name-pc-host" "" "$consumer/host_trace.c" -DCONSUMER_HOST_TRACE
    expect_no_standin "$work/$name-pc-host/consumer_c"

    with_bare_link "$work/$name-bare" "${prefix:+$libdir}"
    loading_ways "$work/$name-loading" "${prefix:+$libdir}"
}

if [ "${1:-}" = --installed ]; then
    say "testing the library installed in the system's directories"
    libdir=$(pkg-config --variable=libdir pomel_avl) || die "pkg-config does not know pomel_avl"
    test_with_standin system "" "$libdir"
    say "all consumers built against the installed library and ran"
    exit 0
fi

say "add_subdirectory, the library's tests off and GoogleTest hidden"
with_cmake "$work/subdir" -DCONSUMER_SOURCE_DIR="$src" $no_gtest
expect_no_standin "$work/subdir/consumer_c" "$work/subdir/consumer_cxx"
say "add_subdirectory under a parent that asks for C++14"
with_cmake "$work/subdir-cxx14" -DCONSUMER_SOURCE_DIR="$src" -DCMAKE_CXX_STANDARD=14 $no_gtest
say "add_subdirectory, the host's own facility linked"
with_cmake "$work/subdir-host" -DCONSUMER_SOURCE_DIR="$src" -DCONSUMER_HOST_TRACE=ON $no_gtest
expect_no_standin "$work/subdir-host/consumer_c"

say "installing with the stand-in trace facility"
install_library with-standin
export PKG_CONFIG_PATH="$work/with-standin/lib/pkgconfig"
test_with_standin with-standin "$work/with-standin" "$work/with-standin/lib"

say "installing without the stand-in trace facility"
install_library no-standin -DPOMEL_AVL_INSTALL_TRACE_STANDIN=OFF
prefix="$work/no-standin"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
check_layout "$prefix" "$prefix/lib" no
say "find_package, host facility"
with_cmake "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DCONSUMER_HOST_TRACE=ON
say "pkg-config, host facility"
with_pkg_config "$work/pc-host" "" "$consumer/host_trace.c" -DCONSUMER_HOST_TRACE

say "all consumers built against the installed library and ran"
