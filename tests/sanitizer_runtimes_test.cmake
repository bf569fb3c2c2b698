# SPDX-License-Identifier: MIT
# Which sanitizer runtimes configure finds in a build's flags, wherever they are given: each
# case's flags, and the runtimes it must name (none: the program stays confined).
# Run: cmake -DSOURCE=<project> -P tests/sanitizer_runtimes_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/sanitizers.cmake)
set(CMAKE_BUILD_TYPE Release)
set(failures 0)
# case: variable|flags|runtimes, separated by commas
set(cases
    "CMAKE_CXX_FLAGS|-O2|"
    "CMAKE_CXX_FLAGS|-fsanitize=address,undefined -fno-sanitize-recover=all|address,undefined"
    "CMAKE_CXX_FLAGS_RELEASE|-O2 -fsanitize=address|address"
    "CMAKE_EXE_LINKER_FLAGS|-fsanitize=thread|thread"
    "CMAKE_EXE_LINKER_FLAGS_RELEASE|-fsanitize=memory|memory"
    "CMAKE_CXX_FLAGS|-fsanitize=bounds -fsanitize-undefined-trap-on-error|"
    "CMAKE_CXX_FLAGS|-fsanitize=undefined -fsanitize-trap=undefined|"
    "CMAKE_CXX_FLAGS|-fsanitize=undefined -fsanitize-trap=all -fno-sanitize-trap=all|undefined"
    "CMAKE_CXX_FLAGS|-fsanitize=bounds|bounds"
    "CMAKE_CXX_FLAGS|-fsanitize=address -fno-sanitize=address|"
    "CMAKE_CXX_FLAGS|-fsanitize=cfi -flto -fvisibility=hidden|"
    "COMPILE_OPTIONS|-fsanitize=leak|leak")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 variable)
  list(GET fields 1 flags)
  list(GET fields 2 expected)
  string(REPLACE "," ";" expected "${expected}")
  foreach(name CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_EXE_LINKER_FLAGS
               CMAKE_EXE_LINKER_FLAGS_RELEASE)
    set(${name} "")
  endforeach()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  if(variable STREQUAL "COMPILE_OPTIONS")
    separate_arguments(options UNIX_COMMAND "${flags}")
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${options}")
  else()
    set(${variable} "${flags}")
  endif()
  personal_record_sanitizer_runtimes(found)
  if(NOT found STREQUAL expected)
    message("FAILED: ${variable}=\"${flags}\": found \"${found}\", not \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} of the cases failed")
endif()
message("every case named its runtimes")
