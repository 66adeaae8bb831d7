# SPDX-License-Identifier: MIT
# Cross build for aarch64 Linux: see linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(pomel_avl_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
