# SPDX-License-Identifier: MIT
# Debian packages, built by CPack from the install components of cmake/install.cmake:
#   libpomel-avl1      Runtime       libpomel_avl.so.1, named after its SONAME, and the stand-in
#                                    libpomel_avl_trace_standin.so.1 that it depends on
#   libpomel-avl-dev   Development   headers, the development link, the static libraries, the
#                                    CMake package, pomel_avl.pc and the manual pages
# Configure with -DCMAKE_INSTALL_PREFIX=/usr (so that the libraries go to the multiarch
# directory), build, then `cpack -G DEB`; .ci/packages does it with the distribution's build
# flags and checks the result with lintian.
#
# As in the distribution's own library packages: the runtime package carries a shlibs and a
# symbols file and an ldconfig trigger, each package its copyright file, changelog and lintian
# overrides, both are Multi-Arch: same (packaging/deb/multiarch.cmake writes the field, which
# CPack cannot), and the development package depends on exactly this version of the runtime.
# The project has no home page, so the packages name none.

set(POMEL_AVL_DEB_MAINTAINER "libpomel_avl developers <libpomel-avl@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")
mark_as_advanced(POMEL_AVL_DEB_MAINTAINER)

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(STATUS "Debian packages want -DCMAKE_INSTALL_PREFIX=/usr (now ${CMAKE_INSTALL_PREFIX})")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libpomel-avl)
set(CPACK_PACKAGE_VENDOR "libpomel_avl developers")
# Empty: each package's description below begins with its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "${POMEL_AVL_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# Stripped as the distribution strips its packages (packaging/deb/strip.cmake).
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/strip.cmake ${PROJECT_BINARY_DIR}/deb/strip.cmake
    @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/deb/strip.cmake)
# Both packages may be installed for several architectures at once: every file that differs
# between architectures lies under the multiarch library directory, and the rest (headers,
# manual pages, documentation) is the same for all.
set(pomel_avl_deb_multiarch "libpomel-avl1=same" "libpomel-avl-dev=same")
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/multiarch.cmake
    ${PROJECT_BINARY_DIR}/deb/multiarch.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/deb/multiarch.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(pomel_avl_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(pomel_avl_deb_maintainer "${POMEL_AVL_DEB_MAINTAINER}")
# The date of the source (SOURCE_DATE_EPOCH, as reproducible builds set it) or of now.
string(TIMESTAMP pomel_avl_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(pomel_avl_deb_components Runtime Development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libpomel-avl1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"intrusive threaded AVL trees with a C ABI - shared library
libpomel_avl maintains height-balanced binary search trees over nodes that
the caller embeds in its own records. It never allocates: it links, unlinks,
rebalances, searches and walks the caller's node headers. Right links double
as in-order threads, so iteration needs neither a stack nor parent links,
and a walk can go on while its callback deletes the node it was handed.
.
This package contains the shared library, and the stand-in trace facility
that the library depends on: the library can register with the trace
facility of a host program, and where the program brings none, the stand-in
accepts the registration and records nothing.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpomel-avl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
# pomel_avl/parallel.hpp and the package's pomel_avl::parallel need oneTBB; the rest does not.
if(TARGET pomel_avl_parallel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS libtbb-dev)
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"intrusive threaded AVL trees with a C ABI - development files
libpomel_avl maintains height-balanced binary search trees over nodes that
the caller embeds in its own records, and never allocates.
.
This package contains the C headers, the typed header-only C++17 set and
the reporting invariant checker, the static library, the CMake package,
the pkg-config file and the manual pages of section 3.")
set(CPACK_COMPONENTS_ALL ${pomel_avl_deb_components})

# Per package: /usr/share/doc/<package>/{copyright,changelog.Debian.gz} and the lintian
# overrides. EXCLUDE_FROM_ALL: only the component installs that CPack makes put them in; a plain
# `cmake --install` leaves them out.
find_program(POMEL_AVL_GZIP gzip REQUIRED)
set(deb ${PROJECT_SOURCE_DIR}/packaging/deb)
# -k keeps the input, which the next build would otherwise miss and configure_file only rewrites
# at configure time.
configure_file(${deb}/changelog.in ${PROJECT_BINARY_DIR}/deb/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
    COMMAND ${POMEL_AVL_GZIP} -9nkf ${PROJECT_BINARY_DIR}/deb/changelog.Debian
    DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian VERBATIM)
add_custom_target(pomel_avl_deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz)
foreach(component ${pomel_avl_deb_components})
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${deb}/copyright ${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    if(EXISTS ${deb}/${package}.lintian-overrides)
        install(FILES ${deb}/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    endif()
endforeach()

# The runtime package's control files: the symbols each library exports (every name of the
# version script, and the stand-in's one, at the version that first had it), and the ldconfig
# trigger that the distribution's library packages use in place of maintainer scripts.
file(READ ${PROJECT_SOURCE_DIR}/cmake/pomel_avl.map map)
string(REGEX REPLACE "local:.*" "" map "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*;" names "${map}")
set(symbols "libpomel_avl.so.${PROJECT_VERSION_MAJOR} libpomel-avl1 #MINVER#\n")
string(APPEND symbols "* Build-Depends-Package: libpomel-avl-dev\n")
string(APPEND symbols " POMEL_AVL_1@POMEL_AVL_1 1.0.0\n")
list(SORT names)
foreach(name ${names})
    string(REPLACE ";" "" name "${name}")
    string(APPEND symbols " ${name}@POMEL_AVL_1 1.0.0\n")
endforeach()
if(POMEL_AVL_INSTALL_TRACE_STANDIN)
    string(APPEND symbols
        "libpomel_avl_trace_standin.so.${PROJECT_VERSION_MAJOR} libpomel-avl1 #MINVER#\n"
        "* Build-Depends-Package: libpomel-avl-dev\n"
        " kestil_module_init_fn@Base 1.0.0\n")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/deb/runtime/symbols "${symbols}")
file(WRITE ${PROJECT_BINARY_DIR}/deb/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/deb/runtime/symbols ${PROJECT_BINARY_DIR}/deb/runtime/triggers)

include(CPack)

cpack_add_component(Runtime)
cpack_add_component(Development DEPENDS Runtime)
