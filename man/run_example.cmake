# SPDX-License-Identifier: MIT
# Runs the example program of pomel_avl(3) and compares what it prints with the output the page
# shows under it.
#   cmake -DPROGRAM=<example> -DEXPECTED=<file> [-DEMULATOR=<command;args>] -P run_example.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} OUTPUT_VARIABLE output RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the example exited with ${status}")
endif()
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "the example printed\n${output}\nthe page says it prints\n${expected}")
endif()
message(STATUS "the example printed what the page says")
