# Runs COMMAND twice, and fails unless it succeeds and prints the file EXPECTED both times.
file(READ ${EXPECTED} expected)
foreach(run IN ITEMS first second)
    execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE printed COMMAND_ERROR_IS_FATAL ANY)
    if(NOT printed STREQUAL expected)
        message(FATAL_ERROR "The ${run} run printed:\n${printed}\nand not:\n${expected}")
    endif()
endforeach()
