# SPDX-License-Identifier: MIT
# personal_record_check_static_link(<flag> <result>): whether linking with <flag> (-static-pie,
# -static) makes a program that needs no program interpreter. A link that succeeds proves
# little: a toolchain may take the flag and still link dynamically (a musl specs file on top
# of glibc's gcc does), and such a program fails to start where its interpreter is missing.
# So a small program is linked with the flag and its program headers are read.
function(personal_record_check_static_link flag result)
  if(DEFINED ${result})
    return()
  endif()
  set(program ${CMAKE_BINARY_DIR}/CMakeFiles/static_link_check${flag})
  try_compile(
    linked SOURCE_FROM_CONTENT check.cpp "int main() { return 0; }"
    LINK_OPTIONS ${flag}
    COPY_FILE ${program}
    OUTPUT_VARIABLE log)
  set(static ${linked})
  if(linked AND NOT WIN32)
    if(CMAKE_READELF)
      execute_process(COMMAND ${CMAKE_READELF} -lW ${program} OUTPUT_VARIABLE headers
                      RESULT_VARIABLE status ERROR_QUIET)
      if(NOT status EQUAL 0 OR headers MATCHES "INTERP")
        set(static FALSE)
      endif()
    else()
      # No readelf to ask: a dynamic program names its interpreter, a static one does not.
      file(STRINGS ${program} interpreter REGEX "^/.*/ld[-.]" LIMIT_COUNT 1)
      if(interpreter)
        set(static FALSE)
      endif()
    endif()
  endif()
  if(static)
    message(STATUS "Linking ${flag} makes a program with no interpreter - yes")
  else()
    message(STATUS "Linking ${flag} makes a program with no interpreter - no")
  endif()
  set(${result} ${static} CACHE INTERNAL "Whether ${flag} links a program statically")
endfunction()
