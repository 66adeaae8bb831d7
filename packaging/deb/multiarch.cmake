# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_POST_BUILD_SCRIPTS) on the packages it has built: writes the Multi-Arch
# field, for which CPack has no setting, into each package's control file, and builds the package
# again from the same files with dpkg-deb. The packages and their values:
set(multiarch "@pomel_avl_deb_multiarch@")
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(deb ${CPACK_PACKAGE_FILES})
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    execute_process(COMMAND ${dpkg_deb} --field ${deb} Package
        OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(value "")
    foreach(entry ${multiarch})
        if(entry MATCHES "^${package}=(.*)$")
            set(value ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(value STREQUAL "")
        message(FATAL_ERROR "no Multi-Arch value for ${package}")
    endif()
    get_filename_component(dir ${deb} DIRECTORY)
    set(tree ${dir}/multiarch-${package})
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${dpkg_deb} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    if(control MATCHES "\nMulti-Arch:")
        message(FATAL_ERROR "${package} has a Multi-Arch field already")
    endif()
    # Before the description, where the distribution's tools write it.
    string(REPLACE "\nDescription:" "\nMulti-Arch: ${value}\nDescription:" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND ${dpkg_deb} --root-owner-group -Zxz --build ${tree} ${deb}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
    message(STATUS "${package}: Multi-Arch: ${value}")
endforeach()
