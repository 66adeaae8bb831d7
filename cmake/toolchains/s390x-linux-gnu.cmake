# SPDX-License-Identifier: MIT
# Cross build for s390x Linux: see linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(pomel_avl_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
