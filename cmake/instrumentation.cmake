# SPDX-License-Identifier: MIT
# Sanitizers and coverage, applied per target so that the library, the tests and the tools that
# link it are all instrumented alike.
function(pomel_avl_instrument target)
    if(POMEL_AVL_SANITIZE)
        target_compile_options(${target} PRIVATE
            -fsanitize=${POMEL_AVL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=${POMEL_AVL_SANITIZE})
        # The library's C++ checks need the C++ part of the runtime, which only a C++ link
        # brings, also into programs written in C.
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            set_property(TARGET ${target} PROPERTY LINKER_LANGUAGE CXX)
        endif()
    endif()
    if(POMEL_AVL_COVERAGE)
        # Atomic counters: the threads test runs the library on several threads at once, and
        # lost increments would leave counts that contradict each other.
        target_compile_options(${target} PRIVATE -fprofile-instr-generate -fcoverage-mapping
            -fprofile-update=atomic)
        # Modified condition/decision coverage, from clang 18 on: which conditions of each
        # decision were shown to decide it on their own.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 18)
            target_compile_options(${target} PRIVATE -fcoverage-mcdc)
        endif()
        target_link_options(${target} PRIVATE -fprofile-instr-generate)
    endif()
endfunction()
