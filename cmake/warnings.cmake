# SPDX-License-Identifier: MIT
# Warnings for the project's own targets. The presets turn them into errors through
# CMAKE_COMPILE_WARNING_AS_ERROR, so a consumer building us as a subproject is not broken by a
# newer compiler's new warning.
function(pomel_avl_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wcast-qual
        $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
endfunction()
