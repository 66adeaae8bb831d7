# SPDX-License-Identifier: MIT
# Runs one program of the README and fails unless it exits 0, prints what EXPECTED holds (when
# given), and, under VALGRIND, makes no memory error and leaks nothing.
#   cmake -DPROGRAM=<program> [-DEXPECTED=<file>] [-DEMULATOR=<command;args>]
#         [-DVALGRIND=<valgrind>] -P run_program.cmake
set(memcheck "")
if(VALGRIND)
    set(memcheck ${VALGRIND} --quiet --error-exitcode=99 --leak-check=full
        --errors-for-leak-kinds=definite,indirect,possible
        --show-leak-kinds=definite,indirect,possible)
endif()
execute_process(COMMAND ${EMULATOR} ${memcheck} ${PROGRAM}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} exited with ${status}\n${errors}")
endif()
if(EXPECTED)
    file(READ ${EXPECTED} expected)
    if(NOT output STREQUAL expected)
        message(FATAL_ERROR "${PROGRAM} printed\n${output}\nthe README says it prints\n${expected}")
    endif()
endif()
message(STATUS "${PROGRAM} ran as the README says")
