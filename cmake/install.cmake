# Installation: the shared library with its SONAME links, the public headers, a CMake package
# (find_package(pomel_avl CONFIG) gives pomel_avl::pomel_avl) and a pkg-config file.
#
# The library leaves kestil_module_init_fn to the host's trace facility. By default the stand-in
# is installed too and comes along wherever the library is linked: pomel_avl::pomel_avl carries
# pomel_avl::trace_standin in its link interface and pkg-config's Libs name it, in both cases
# after -lpomel_avl, since a linker that drops unneeded libraries (--as-needed) keeps only those
# that satisfy a library before them. A host that brings its own facility configures with
# -DPOMEL_AVL_INSTALL_TRACE_STANDIN=OFF and links its own definition.
include(CMakePackageConfigHelpers)

set(POMEL_AVL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/pomel_avl" CACHE STRING
    "Where the CMake package files go, relative to the prefix")
mark_as_advanced(POMEL_AVL_INSTALL_CMAKEDIR)

install(TARGETS pomel_avl EXPORT pomel_avlTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Runtime
        NAMELINK_COMPONENT Development)
install(TARGETS pomel_avl_headers EXPORT pomel_avlTargets)
install(FILES
        ${PROJECT_SOURCE_DIR}/include/pomel_avl.h
        ${PROJECT_SOURCE_DIR}/include/pomel_avl.hpp
        ${PROJECT_SOURCE_DIR}/include/pomel_avl_check.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development)
# The engine that the C++ set compiles: internal, but needed by every user of pomel_avl.hpp.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/pomel_avl
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development)

set(pomel_avl_pc_standin "")
if(POMEL_AVL_INSTALL_TRACE_STANDIN)
    set_target_properties(pomel_avl_trace_standin PROPERTIES EXPORT_NAME trace_standin)
    install(TARGETS pomel_avl_trace_standin EXPORT pomel_avlTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Runtime
            NAMELINK_COMPONENT Development)
    # Only the installed library carries it: in the build tree each program picks its facility.
    target_link_libraries(pomel_avl INTERFACE $<INSTALL_INTERFACE:pomel_avl::trace_standin>)
    set(pomel_avl_pc_standin " -lpomel_avl_trace_standin")
endif()

install(EXPORT pomel_avlTargets
    NAMESPACE pomel_avl::
    DESTINATION ${POMEL_AVL_INSTALL_CMAKEDIR}
    COMPONENT Development)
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
