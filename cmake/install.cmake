# SPDX-License-Identifier: MIT
# Installation: the shared library with its SONAME links, the static library when built, the
# public headers, a CMake package (find_package(pomel_avl CONFIG) gives pomel_avl::pomel_avl and
# pomel_avl::pomel_avl_static, and pomel_avl::parallel where TBB is found) and a pkg-config file. Components: Runtime (libpomel_avl.so.1 and
# the stand-in libpomel_avl_trace_standin.so.1 that it depends on) and Development (everything
# else), one Debian package each (cmake/packaging.cmake).
#
# The library leaves kestil_module_init_fn to the host's trace facility. By default the stand-in
# is installed too, and the shared library names it as a dependency of its own (src/), so that
# any program, dlopen() and other languages' loaders included, can load the library, while a
# definition of the program's own, of a library it links or of a preloaded one is the one that
# runs. For static links pkg-config names the stand-in's archive under Libs.private, and
# pomel_avl::pomel_avl_static links it after the library.
# A host that brings its own facility configures with -DPOMEL_AVL_INSTALL_TRACE_STANDIN=OFF and
# links its own definition; the library then depends on no stand-in.
include(CMakePackageConfigHelpers)

set(POMEL_AVL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/pomel_avl" CACHE STRING
    "Where the CMake package files go, relative to the prefix")
mark_as_advanced(POMEL_AVL_INSTALL_CMAKEDIR)

install(TARGETS pomel_avl EXPORT pomel_avlTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Runtime
        NAMELINK_COMPONENT Development)
install(TARGETS pomel_avl_headers EXPORT pomel_avlTargets)
# Every public header: the C headers, pomel_avl.hpp and the rooms of the C++ face that it
# includes (include/pomel_avl/*.hpp), and the engine that both faces compile
# (include/pomel_avl/internal/): internal, but needed by every user of pomel_avl.hpp.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development
    FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
if(POMEL_AVL_BUILD_STATIC)
    install(TARGETS pomel_avl_static EXPORT pomel_avlTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Development)
endif()

set(pomel_avl_pc_standin "")
if(POMEL_AVL_INSTALL_TRACE_STANDIN)
    # Beside the library, in its package; no development link, since nothing links it by name
    # but static links, which take the archive.
    set_target_properties(pomel_avl_trace_standin PROPERTIES EXPORT_NAME trace_standin)
    install(TARGETS pomel_avl_trace_standin EXPORT pomel_avlTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Runtime
            NAMELINK_SKIP)
    if(POMEL_AVL_BUILD_STATIC)
        set_target_properties(pomel_avl_trace_standin_static PROPERTIES
            EXPORT_NAME trace_standin_static)
        install(TARGETS pomel_avl_trace_standin_static EXPORT pomel_avlTargets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Development)
    endif()
    set(pomel_avl_pc_standin "Libs.private: -lpomel_avl_trace_standin")
endif()

# The licence's text, for installations by hand. A component of its own, which the Debian
# packages leave out: their copyright files carry the text.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Licence)

install(EXPORT pomel_avlTargets
    NAMESPACE pomel_avl::
    DESTINATION ${POMEL_AVL_INSTALL_CMAKEDIR}
    COMPONENT Development)
# The parallel algebra's target, where TBB was found, in an export set of its own: the package's
# Config includes it only where TBB is found again, so that the rest works without TBB.
if(TARGET pomel_avl_parallel)
    install(TARGETS pomel_avl_parallel EXPORT pomel_avlParallelTargets)
    install(EXPORT pomel_avlParallelTargets
        NAMESPACE pomel_avl::
        DESTINATION ${POMEL_AVL_INSTALL_CMAKEDIR}
        COMPONENT Development)
endif()
configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/pomel_avlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/pomel_avlConfig.cmake
    INSTALL_DESTINATION ${POMEL_AVL_INSTALL_CMAKEDIR})
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/pomel_avlConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
        ${PROJECT_BINARY_DIR}/pomel_avlConfig.cmake
        ${PROJECT_BINARY_DIR}/pomel_avlConfigVersion.cmake
    DESTINATION ${POMEL_AVL_INSTALL_CMAKEDIR}
    COMPONENT Development)

# pkg-config: libdir and includedir are written relative to ${prefix}, and the prefix is the
# one of the install step itself, so that `cmake --install --prefix DIR` gives a file for DIR.
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(pomel_avl_pc_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(pomel_avl_pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
# The prefix stays a placeholder until the install step fills it in.
set(pomel_avl_pc_prefix "@pomel_avl_pc_prefix@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/pomel_avl.pc.in
    ${PROJECT_BINARY_DIR}/pomel_avl.pc.in @ONLY)
install(CODE "
    set(pomel_avl_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/pomel_avl.pc.in\" \"${PROJECT_BINARY_DIR}/pomel_avl.pc\" @ONLY)
    " COMPONENT Development)
install(FILES ${PROJECT_BINARY_DIR}/pomel_avl.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
