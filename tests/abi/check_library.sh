#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of the built shared library's dynamic interface, one per mode:
#   check_library.sh exports   NM LIBRARY EXPECTED_LIST
#   check_library.sh plt       READELF LIBRARY      (no own export reached through PLT or GOT)
#   check_library.sh soname    READELF LIBRARY
#   check_library.sh undefined NM LIBRARY READELF yes|no
#                      (the host's registration call is left undefined, and the library names the
#                      stand-in as a dependency, or does not)
#   check_library.sh static    NM ARCHIVE EXPECTED_LIST  (global definitions: the exports alone)
set -eu
mode=$1
tool=$2
lib=$3
fail() {
    echo "FAIL ($mode): $*" >&2
    exit 1
}
own='^(e_avl_|e_show_avl_tree$|pomel_avl_|g_pomel_avl_)'

case $mode in
exports)
    list=$4
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    "$tool" -D --defined-only "$lib" >"$tmp/nm"
    # The version node shows as an absolute symbol of its own name.
    awk '!($2 == "A" && $3 == "POMEL_AVL_1") { print $3 }' "$tmp/nm" >"$tmp/versioned"
    if grep -v '@@POMEL_AVL_1$' "$tmp/versioned" >"$tmp/unversioned"; then
        fail "exported without the POMEL_AVL_1 version: $(tr '\n' ' ' <"$tmp/unversioned")"
    fi
    sed 's/@@POMEL_AVL_1$//' "$tmp/versioned" | LC_ALL=C sort >"$tmp/actual"
    grep -v -e '^#' -e '^[[:space:]]*$' "$list" | LC_ALL=C sort >"$tmp/expected"
    if ! diff -u "$tmp/expected" "$tmp/actual"; then
        fail "the exports differ from $list (- missing, + unexpected)"
    fi
    echo "exports: $(wc -l <"$tmp/actual") names, all versioned POMEL_AVL_1"
    ;;
plt)
    # -Bsymbolic-functions binds the library's calls to its own functions inside it. Relocation
    # names differ by machine: R_X86_64_JUMP_SLOT, R_AARCH64_JUMP_SLOT, R_390_JMP_SLOT.
    bad=$("$tool" -rW "$lib" | awk '$3 ~ /JU?MP_SLOT|GLOB_DAT/ { print $5 }' | sed 's/@.*//' |
        grep -E "$own" | grep -v '^g_' || true)
    [ -z "$bad" ] || fail "own functions reached through the PLT or GOT: $bad"
    echo "plt: no JUMP_SLOT or GLOB_DAT relocation for an own function"
    ;;
soname)
    soname=$("$tool" -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
    [ "$soname" = "libpomel_avl.so.1" ] || fail "SONAME is '$soname', not libpomel_avl.so.1"
    echo "soname: $soname"
    ;;
undefined)
    readelf=$4
    "$tool" -D "$lib" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' |
        grep -qx kestil_module_init_fn || fail "kestil_module_init_fn is not an undefined symbol"
    ! "$tool" -D --defined-only "$lib" | grep -q kestil_module_init_fn ||
        fail "the library defines kestil_module_init_fn"
    standin=no
    if "$readelf" -d "$lib" | grep '(NEEDED)' | grep -q '\[libpomel_avl_trace_standin\.so\.1\]'; then
        standin=yes
    fi
    [ "$standin" = "$5" ] || fail "the library names the stand-in as a dependency: $standin, not $5"
    echo "undefined: kestil_module_init_fn is left to the host; stand-in as a dependency: $standin"
    ;;
static)
    list=$4
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # Lines of nm -g: "ADDRESS TYPE NAME" for a definition, "U NAME" for a reference.
    "$tool" -g --defined-only "$lib" | awk 'NF == 3 { print $3 }' | LC_ALL=C sort >"$tmp/actual"
    grep -v -e '^#' -e '^[[:space:]]*$' "$list" | LC_ALL=C sort >"$tmp/expected"
    if ! diff -u "$tmp/expected" "$tmp/actual"; then
        fail "the archive's global definitions differ from $list (- missing, + unexpected)"
    fi
    "$tool" -u "$lib" | grep -qw kestil_module_init_fn ||
        fail "kestil_module_init_fn is not left undefined in the archive"
    echo "static: $(wc -l <"$tmp/actual") global definitions, as the shared library exports"
    ;;
*)
    fail "unknown mode"
    ;;
esac
