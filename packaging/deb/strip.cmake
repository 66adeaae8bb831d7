# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files before it builds the packages: strips
# them as the distribution's own packaging does, shared objects of everything a link does not
# need, static libraries of their debugging information, both of the .comment and .note sections
# that only say which compiler built them, and archives without time stamps.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${files})
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    if(file MATCHES "\\.so\\.[0-9.]+$")
        set(options --strip-unneeded)
    elseif(file MATCHES "\\.a$")
        set(options --strip-debug --enable-deterministic-archives)
    else()
        continue()
    endif()
    execute_process(COMMAND "@CMAKE_STRIP@" ${options} --remove-section=.comment
                            --remove-section=.note "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip failed on ${file}")
    endif()
endforeach()
