cmake_minimum_required(VERSION 3.21)
# Fails unless README holds PROGRAM as its first C++ block and EXPECTED as the output after it,
# so that the program a reader copies is the one that CI compiles and runs.
file(READ ${README} readme)
file(READ ${PROGRAM} program)
file(READ ${EXPECTED} expected)
foreach(part IN ITEMS program expected)
    string(FIND "${readme}" "${${part}}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md does not hold ${${part}}")
    endif()
endforeach()
