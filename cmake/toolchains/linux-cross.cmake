# SPDX-License-Identifier: MIT
# Cross build for Linux on CMAKE_SYSTEM_PROCESSOR with Debian's cross toolchain
# (g++-<triplet>), included by the per-target files, which set the processor and the triplet. The
# programs run under qemu-user (Debian's qemu-user) with the cross toolchain's libraries as their
# root: CTest runs every test program through CMAKE_CROSSCOMPILING_EMULATOR. No GoogleTest package
# for the target is installed next to the host's, so the build compiles GoogleTest from Debian's
# googletest sources (POMEL_AVL_GTEST_SOURCE) with the cross compiler.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${pomel_avl_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${pomel_avl_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${pomel_avl_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${pomel_avl_triplet})
set(POMEL_AVL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
# The ABI checks read the target's symbol tables with the cross binutils.
set(POMEL_AVL_NM ${pomel_avl_triplet}-nm CACHE FILEPATH "nm for the target")
set(POMEL_AVL_READELF ${pomel_avl_triplet}-readelf CACHE FILEPATH "readelf for the target")
