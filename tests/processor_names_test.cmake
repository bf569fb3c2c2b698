# SPDX-License-Identifier: MIT
# The table's name for each processor as a toolchain or uname(1) names it, and whether a Linux
# build for it carries the seccomp filter (cmake/targets.txt's filter column): a native build
# on a board names its processor as uname does, which no row's target does; and the places a
# defence's cell can name that a build is.
# Run: cmake -DSOURCE=<project> -P tests/processor_names_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/targets.cmake)
set(failures 0)
# case: the name|its byte order|the table's name|its family|the filter
set(cases
    "x86_64|LITTLE_ENDIAN|x86_64|x86|native"
    "amd64|LITTLE_ENDIAN|x86_64|x86|native"
    "i686|LITTLE_ENDIAN|i686|x86|booted"
    "i386|LITTLE_ENDIAN|i686|x86|booted"
    "aarch64|LITTLE_ENDIAN|aarch64|AArch64|booted"
    "arm64|LITTLE_ENDIAN|aarch64|AArch64|booted"
    "armv7l|LITTLE_ENDIAN|arm||booted"
    "armv6l|LITTLE_ENDIAN|arm||booted"
    "armv8l|LITTLE_ENDIAN|arm||booted"
    "arm|LITTLE_ENDIAN|arm||booted"
    "ppc64le|LITTLE_ENDIAN|powerpc64le||booted"
    "powerpc64le|LITTLE_ENDIAN|powerpc64le||booted"
    "mips64|LITTLE_ENDIAN|mips64el||booted"
    "mips64el|LITTLE_ENDIAN|mips64el||booted"
    "mips64|BIG_ENDIAN|mips64||-"
    "s390x|BIG_ENDIAN|s390x||booted"
    "riscv64|LITTLE_ENDIAN|riscv64||booted"
    "ppc|BIG_ENDIAN|powerpc||-"
    "sparc64|BIG_ENDIAN|sparc64||-")
# (The host row is this machine's processor: x86-64 here.)
set(CMAKE_HOST_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_BYTE_ORDER LITTLE_ENDIAN)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 byte_order)
  list(GET fields 2 expected_processor)
  list(GET fields 3 expected_family)
  list(GET fields 4 expected_filter)
  personal_record_processor(${name} ${byte_order} processor family)
  personal_record_processor_filter(${processor} filter libraries)
  if(NOT processor STREQUAL expected_processor OR NOT "${family}" STREQUAL "${expected_family}"
     OR NOT filter STREQUAL expected_filter)
    message("FAILED: ${name} (${byte_order}): ${processor}, family \"${family}\", filter "
            "${filter}; not ${expected_processor}, \"${expected_family}\", ${expected_filter}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# The places a defence's cell can name that a build is (what .ci/check-flags reads back):
# the system, the processor, both, and the family.
# case: the system|the processor's name|its byte order|the places, separated by commas
set(place_cases
    "Linux|x86_64|LITTLE_ENDIAN|Linux,x86_64,Linux/x86_64,x86"
    "Windows|AMD64|LITTLE_ENDIAN|Windows,x86_64,Windows/x86_64,x86"
    "Darwin|arm64|LITTLE_ENDIAN|Darwin,aarch64,Darwin/aarch64,AArch64"
    "Linux|armv7l|LITTLE_ENDIAN|Linux,arm,Linux/arm"
    "WASI|wasm32|LITTLE_ENDIAN|WASI,wasm32,WASI/wasm32")
foreach(case IN LISTS place_cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 system)
  list(GET fields 1 name)
  list(GET fields 2 byte_order)
  list(GET fields 3 expected_places)
  string(REPLACE "," ";" expected_places "${expected_places}")
  personal_record_places(${system} ${name} ${byte_order} places)
  if(NOT places STREQUAL expected_places)
    message("FAILED: ${system} on ${name}: the places ${places}, not ${expected_places}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} of the cases failed")
endif()
message("every processor's name is the table's, with its filter and its places")
