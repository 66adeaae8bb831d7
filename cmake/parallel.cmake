# SPDX-License-Identifier: MIT
# The parallel algebra (include/pomel_avl/parallel.hpp) runs on oneTBB. It is optional: where TBB
# is found, the INTERFACE target pomel_avl_parallel (pomel_avl::parallel) gives the headers and
# TBB::tbb, and the tests of the parallel calls build; elsewhere nothing of it exists, and the
# sequential library and its tests need nothing from TBB.
find_package(TBB CONFIG QUIET)
if(TBB_FOUND)
    message(STATUS "oneTBB ${TBB_VERSION} found: pomel_avl::parallel and its tests")
    add_library(pomel_avl_parallel INTERFACE)
    add_library(pomel_avl::parallel ALIAS pomel_avl_parallel)
    set_target_properties(pomel_avl_parallel PROPERTIES EXPORT_NAME parallel)
    target_link_libraries(pomel_avl_parallel INTERFACE pomel_avl_headers TBB::tbb)
    # Under ThreadSanitizer (clang), TBB's headers go uninstrumented, as its library is: see the
    # ignore list. Only in this build tree; the installed target carries no such option.
    if(POMEL_AVL_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(pomel_avl_parallel INTERFACE $<BUILD_INTERFACE:
            -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/tbb-tsan.ignorelist>)
    endif()
else()
    message(STATUS "oneTBB not found: no pomel_avl::parallel (Debian: libtbb-dev)")
endif()
