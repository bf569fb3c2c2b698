# SPDX-License-Identifier: MIT
# cmake/deb_depends.cmake, which writes the Depends of a Debian package for another
# architecture, on small programs of this machine's C compiler: a program of glibc's alone
# gets libc6 from its newest version; one that needs another library, one that names no
# loader (static) and one that needs no glibc version stop the package with their cause.
# (The release check holds the rule to dpkg-shlibdeps on the Debian package's own program.)
# Run: cmake -DSOURCE=<project> -DCC=<C compiler> -DWORK=<scratch folder> -P tests/deb_depends_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/main.c "int main(void) { return 0; }\n")
file(WRITE ${WORK}/start.c "void _start(void) { for (;;) {} }\n")
set(failures 0)
# case: the program|its source|how it is linked|what the rule must say
set(cases
    "glibc alone|main.c||libc6 (>= 2.34)"
    "with libm|main.c|-Wl,--no-as-needed -lm|needs libm.so.6, beside libc.so.6 and its loader"
    "static|main.c|-static|names no loader"
    "no glibc version|start.c|-nostdlib -Wl,--no-as-needed -lc|needs no glibc version")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 link)
  list(GET fields 3 expected)
  separate_arguments(link UNIX_COMMAND "${link}")
  string(MAKE_C_IDENTIFIER "${name}" program)
  execute_process(COMMAND ${CC} ${WORK}/${source} -o ${WORK}/${program} ${link}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCPACK_GENERATOR=DEB
                          -DCPACK_PERSONAL_RECORD_PROGRAM=${WORK}/${program}
                          -P ${SOURCE}/cmake/deb_depends.cmake
                  ERROR_VARIABLE said RESULT_VARIABLE status)
  string(REGEX REPLACE "[ \n]+" " " said "${said}")  # (CMake's error, wrapped)
  string(STRIP "${said}" said)
  # (The one that may be packaged says its Depends alone; the others stop, saying why.)
  if(expected MATCHES "^libc6")
    set(right FALSE)
    if(status EQUAL 0 AND said STREQUAL expected)
      set(right TRUE)
    endif()
  else()
    string(FIND "${said}" "${expected}" found)
    set(right FALSE)
    if(NOT status EQUAL 0 AND NOT found EQUAL -1)
      set(right TRUE)
    endif()
  endif()
  if(right)
    message(NOTICE "${name}: ${expected}")
  else()
    message(NOTICE "${name}: not \"${expected}\" (status ${status}): ${said}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} failures")
endif()
