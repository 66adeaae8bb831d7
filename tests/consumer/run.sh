#!/usr/bin/env bash
# Installs the library into temporary prefixes and builds the programs of tests/consumer against
# the installed copies, as users do: with find_package and with pkg-config, in C and in C++, all
# linked with --as-needed, and runs them.
#   1. Installed with the stand-in trace facility (the default): the layout, the SONAME, the
#      exported symbols, then the four programs; then a host program whose own
#      kestil_module_init_fn wins over the stand-in.
#   2. Installed without it (POMEL_AVL_INSTALL_TRACE_STANDIN=OFF): no stand-in anywhere, and the
#      programs link only with a facility of their own.
# Each install is configured for another prefix and installed with --prefix, so the files must
# not depend on the prefix given at configure time.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
consumer="$src/tests/consumer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

say() { printf -- '-- %s\n' "$*"; }
die() { printf 'consumer test: %s\n' "$*" >&2; exit 1; }

install_library() { # name, cmake options...
    local name=$1
    shift
    cmake -S "$src" -B "$work/$name-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPOMEL_AVL_BUILD_TESTS=OFF -DPOMEL_AVL_BUILD_EXAMPLES=OFF \
        -DCMAKE_INSTALL_PREFIX=/nonexistent "$@" >"$work/$name-configure.log"
    cmake --build "$work/$name-build" -j "$jobs" >"$work/$name-build.log"
    cmake --install "$work/$name-build" --prefix "$work/$name" >"$work/$name-install.log"
}

# find_package: configure, build and run the two programs.
with_cmake() { # prefix, build dir, cmake options...
    local prefix=$1 dir=$2
    shift 2
    cmake -S "$consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$dir.log" \
        || { cat "$dir.log"; die "configuring the consumer failed"; }
    grep -- '-- pomel_avl ' "$dir.log"
    cmake --build "$dir" -j "$jobs" >>"$dir.log" || { cat "$dir.log"; die "build failed"; }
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

# pkg-config: plain compiler calls with the flags the .pc file gives.
with_pkg_config() { # prefix, out dir, extra sources and flags...
    local prefix=$1 out=$2
    shift 2
    mkdir -p "$out"
    local cflags libs libdir
    cflags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags pomel_avl)
    libs=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --libs pomel_avl)
    libdir=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=libdir pomel_avl)
    say "pkg-config: $cflags $libs"
    # shellcheck disable=SC2086 # the flags are words
    cc -std=c99 -pedantic-errors -Wall -Wextra -Werror $cflags -o "$out/consumer_c" \
        "$consumer/consumer.c" "$@" -Wl,--as-needed $libs -Wl,-rpath,"$libdir"
    # shellcheck disable=SC2086
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror $cflags -o "$out/consumer_cxx" \
        "$consumer/consumer.cpp" "$@" -Wl,--as-needed $libs -Wl,-rpath,"$libdir"
    "$out/consumer_c"
    "$out/consumer_cxx"
    # The set alone: the installed headers and nothing on the link line.
    # shellcheck disable=SC2086
    c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror $cflags -o "$out/consumer_header_only" \
        "$consumer/header_only.cpp"
    "$out/consumer_header_only"
    no_library "$out/consumer_header_only"
}

say "installing with the stand-in trace facility"
install_library with-standin
prefix="$work/with-standin"
for f in include/pomel_avl.h include/pomel_avl.hpp include/pomel_avl_check.h \
    include/pomel_avl/internal/engine.hpp \
    lib/libpomel_avl.so lib/libpomel_avl.so.1 lib/libpomel_avl_trace_standin.so \
    lib/cmake/pomel_avl/pomel_avlConfig.cmake lib/cmake/pomel_avl/pomel_avlConfigVersion.cmake \
    lib/pkgconfig/pomel_avl.pc; do
    [ -e "$prefix/$f" ] || die "missing from the installation: $f"
done
soname=$(readelf -d "$prefix/lib/libpomel_avl.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libpomel_avl.so.1 ] || die "SONAME is '$soname'"
[ "$(readlink "$prefix/lib/libpomel_avl.so")" = libpomel_avl.so.1 ] || die "bad development link"
# Exactly the symbols of the version script, the header-only parts adding none.
expected=$(sed -n 's/^ *\([a-z_][a-z0-9_]*\);$/\1/p' "$src/cmake/pomel_avl.map" | sort)
exported=$(nm -D --defined-only "$prefix/lib/libpomel_avl.so" \
    | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
[ "$expected" = "$exported" ] || die "exported symbols differ: $(diff <(echo "$expected") <(echo "$exported") || true)"
grep -q '^prefix=/nonexistent' "$prefix/lib/pkgconfig/pomel_avl.pc" \
    && die "pomel_avl.pc names the configure-time prefix"

say "find_package, stand-in"
with_cmake "$prefix" "$work/cmake-standin"
for program in consumer_c consumer_cxx; do
    readelf -d "$work/cmake-standin/$program" | grep -q 'libpomel_avl_trace_standin.so.1' \
        || die "$program does not load the stand-in: link order?"
done
say "pkg-config, stand-in"
with_pkg_config "$prefix" "$work/pc-standin"
say "find_package, stand-in installed but the host's own facility linked"
with_cmake "$prefix" "$work/cmake-host-over-standin" -DCONSUMER_HOST_TRACE=ON

say "installing without the stand-in trace facility"
install_library no-standin -DPOMEL_AVL_INSTALL_TRACE_STANDIN=OFF
prefix="$work/no-standin"
if ls "$prefix"/lib/libpomel_avl_trace_standin* >/dev/null 2>&1; then
    die "the stand-in was installed"
fi
grep -q trace_standin "$prefix/lib/pkgconfig/pomel_avl.pc" "$prefix"/lib/cmake/pomel_avl/*Targets*.cmake \
    && die "the package still names the stand-in"
say "find_package, host facility"
with_cmake "$prefix" "$work/cmake-host" -DCONSUMER_HOST_TRACE=ON
say "pkg-config, host facility"
with_pkg_config "$prefix" "$work/pc-host" "$consumer/host_trace.c" -DCONSUMER_HOST_TRACE

say "all consumers built against the installed library and ran"
