# SPDX-License-Identifier: MIT
# personal_record_check_static_link(<result> PIE|PLAIN|DYNAMIC_PIE <link option>...): whether
# linking with the options (-static-pie; -static -pie; -static) makes a program that needs no
# program interpreter, and, for PIE, one that is position-independent (ELF type DYN), so that
# its addresses are randomized at each run; for DYNAMIC_PIE, whether the toolchain's own link
# (no options) makes a position-independent program. A link that succeeds proves little: a
# toolchain may take -static and still link dynamically (musl-gcc, a wrapper over glibc's
# gcc, does), or take -static-pie with a mere warning and make a program at a fixed address
# (Zig's clang does, unless the link is told -fPIE too). So a small program is built the way
# the program will be, and its headers are read.
function(personal_record_check_static_link result kind)
  if(DEFINED ${result})
    return()
  endif()
  set(options ${ARGN})
  set(compile_options "")
  if(kind MATCHES "PIE")
    set(compile_options ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  string(MAKE_C_IDENTIFIER "${options}" name)
  set(program ${CMAKE_BINARY_DIR}/CMakeFiles/static_link_check_${name})
  try_compile(
    linked SOURCE_FROM_CONTENT check.cpp "int main() { return 0; }"
    COMPILE_DEFINITIONS ${compile_options}
    LINK_OPTIONS ${options}
    COPY_FILE ${program}
    OUTPUT_VARIABLE log)
  set(static ${linked})
  if(linked AND NOT WIN32)
    # (No readelf, no proof: the link is taken as not static.)
    if(NOT CMAKE_READELF)
      set(static FALSE)
      message(STATUS "Linking with ${options}: no readelf to read the program's headers with")
    else()
      execute_process(COMMAND ${CMAKE_READELF} -hlW ${program} OUTPUT_VARIABLE headers
                      RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0 OR (headers MATCHES "INTERP" AND NOT kind STREQUAL "DYNAMIC_PIE"))
        set(static FALSE)
      elseif(kind MATCHES "PIE" AND NOT headers MATCHES "Type: +DYN")
        set(static FALSE)
      endif()
    endif()
  endif()
  set(what "a program with no interpreter")
  if(kind STREQUAL "PIE")
    set(what "a position-independent program with no interpreter")
  elseif(kind STREQUAL "DYNAMIC_PIE")
    set(what "a position-independent program")
  endif()
  if(static)
    message(STATUS "Linking with ${options} makes ${what} - yes")
  else()
    message(STATUS "Linking with ${options} makes ${what} - no")
  endif()
  set(${result} ${static} CACHE INTERNAL "Whether ${options} links a program statically")
endfunction()
