# Installation: the shared library with its SONAME links, the static library when built, the
# public headers, a CMake package (find_package(pomel_avl CONFIG) gives pomel_avl::pomel_avl and
# pomel_avl::pomel_avl_static) and a pkg-config file. Components: Runtime (libpomel_avl.so.1),
# TraceStandin (libpomel_avl_trace_standin.so.1) and Development (everything else), one Debian
# package each (cmake/packaging.cmake).
#
# The library leaves kestil_module_init_fn to the host's trace facility. By default the stand-in
# is installed too and comes along wherever the library is linked, after it, so that a definition
# of the program's own, or of a library before it, is the one that runs:
#  - the development link libpomel_avl.so is a linker script that names libpomel_avl.so.1 and
#    the stand-in AS_NEEDED, so that `cc app.c -lpomel_avl` links and the stand-in becomes a
#    dependency only of programs that have no definition of their own;
#  - pomel_avl::pomel_avl carries pomel_avl::trace_standin in its link interface (a linker that
#    drops unneeded libraries, --as-needed, drops it where it is not needed);
#  - pkg-config names it under Libs.private, for static links.
# A host that brings its own facility configures with -DPOMEL_AVL_INSTALL_TRACE_STANDIN=OFF and
# links its own definition; the development link is then a plain symbolic link.
include(CMakePackageConfigHelpers)

set(POMEL_AVL_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/pomel_avl" CACHE STRING
    "Where the CMake package files go, relative to the prefix")
mark_as_advanced(POMEL_AVL_INSTALL_CMAKEDIR)

if(POMEL_AVL_INSTALL_TRACE_STANDIN)
    set(pomel_avl_namelink NAMELINK_SKIP)
else()
    set(pomel_avl_namelink NAMELINK_COMPONENT Development)
endif()
install(TARGETS pomel_avl EXPORT pomel_avlTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Runtime
        ${pomel_avl_namelink})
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
    set_target_properties(pomel_avl_trace_standin PROPERTIES EXPORT_NAME trace_standin)
    install(TARGETS pomel_avl_trace_standin EXPORT pomel_avlTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT TraceStandin
            NAMELINK_COMPONENT Development)
    if(POMEL_AVL_BUILD_STATIC)
        set_target_properties(pomel_avl_trace_standin_static PROPERTIES
            EXPORT_NAME trace_standin_static)
        install(TARGETS pomel_avl_trace_standin_static EXPORT pomel_avlTargets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Development)
    endif()
    # The development link: the library, then the stand-in only if something is still undefined.
    # Names without a directory are looked up in the linker's search path (-L, then the system's),
    # so the script serves any prefix.
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/development-link/libpomel_avl.so CONTENT
"/* GNU ld script: libpomel_avl, and its stand-in trace facility for programs that do not define
   kestil_module_init_fn themselves (a definition before this library wins). */
INPUT($<TARGET_SONAME_FILE_NAME:pomel_avl>
      AS_NEEDED($<TARGET_SONAME_FILE_NAME:pomel_avl_trace_standin>))
")
    install(FILES ${PROJECT_BINARY_DIR}/development-link/libpomel_avl.so
        DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Development)
    set(pomel_avl_pc_standin "Libs.private: -lpomel_avl_trace_standin")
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
