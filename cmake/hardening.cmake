# SPDX-License-Identifier: MIT
# The defences of the OpenSSF "Compiler Options Hardening Guide for C and C++", for every
# target the project builds (the program, its reader, the tests, the fuzzer and the benchmark
# alike), applied from cmake/defences.txt: a row each, which says how the build applies it,
# where each toolchain applies it, and how a program shows it. Position independence is
# cmake/static_link.cmake's. (The guide's -z nodlopen is left out: it marks shared libraries
# only, GNU ld leaves a program without the mark, and glibc loads no PIE program as a library.)
#
# Each option is tried first, with -Werror: a compiler that merely warns about an option
# (clang's "argument unused" for a defence its target lacks) does not take it. A toolchain the
# table names (its column: gcc, mingw, zig, wasi) is given the options its column gives it,
# and configure stops where it refuses one; a compiler the table does not name (clang with
# libc++, another GCC) is given each option that some column applies on its system and
# processor, where it takes it, and configure says which it left out. Options the linker must
# see too (the stack protector, which MinGW-w64 takes from its libssp) are tried compiling and
# linking.
#
# They go in front of the builder's own flags (CXXFLAGS, LDFLAGS, CMAKE_CXX_FLAGS,
# CMAKE_EXE_LINKER_FLAGS, dpkg-buildflags), so that a builder who says otherwise
# (-fno-stack-protector, -Wl,-z,lazy, -fstack-protector-all) has the last word.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

option(PERSONAL_RECORD_HARDENING "Build with the compiler's and linker's defences" ON)

# The project's warnings, the guide's among them, hold whether or not the defences are on.
set(personal_record_cxx_flags -Wall -Wextra -Wpedantic -Wformat -Wformat=2 -Wconversion
                              -Wimplicit-fallthrough)
set(personal_record_link_flags "")
# What was left out, and why: configure says so.
set(personal_record_hardening_skipped "")
set(personal_record_not_for_target "")

# Whether the compiler takes `flags` (a list) without a word of complaint; with LINK, linking
# with them too.
function(personal_record_takes result flags)
  cmake_parse_arguments(PARSE_ARGV 2 arg "LINK" "" "")
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  list(JOIN flags " " CMAKE_REQUIRED_DEFINITIONS)
  if(arg_LINK)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${flags})
  endif()
  # A function with an array, which the stack protector guards: a toolchain that compiles the
  # guard but has nothing to link it with fails here, not in the build.
  check_cxx_source_compiles(
    "#include <cstring>\nint main(int argc, char**) { char b[64]; std::memset(b, argc, sizeof b); return b[argc]; }"
    ${result})
  set(${result} ${${result}} PARENT_SCOPE)
endfunction()

# Adds `flags` (one option, or several that only work together) to the compile flags if the
# toolchain takes them, and to the link flags as well with LINK. With REQUIRED (a toolchain the
# defence table names, which gives it these), a toolchain that refuses them stops configure.
function(personal_record_defend flags)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LINK;REQUIRED" "" "")
  string(MAKE_C_IDENTIFIER "PERSONAL_RECORD_TAKES ${flags}" variable)
  set(link_option "")
  if(arg_LINK)
    set(link_option LINK)
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  personal_record_takes(${variable} "${flags}" ${link_option})
  if(${variable})
    list(APPEND personal_record_cxx_flags ${flags})
    if(arg_LINK)
      list(APPEND personal_record_link_flags ${flags})
    endif()
  elseif(arg_REQUIRED)
    personal_record_refused("${flags}")
  else()
    list(APPEND personal_record_hardening_skipped "${flags}")
  endif()
  set(personal_record_cxx_flags ${personal_record_cxx_flags} PARENT_SCOPE)
  set(personal_record_link_flags ${personal_record_link_flags} PARENT_SCOPE)
  set(personal_record_hardening_skipped ${personal_record_hardening_skipped} PARENT_SCOPE)
endfunction()

# Adds a linker option (LINKER:...) if the linker takes it; with REQUIRED, as above.
function(personal_record_defend_link flag)
  cmake_parse_arguments(PARSE_ARGV 1 arg "REQUIRED" "" "")
  string(MAKE_C_IDENTIFIER "PERSONAL_RECORD_LINKER_TAKES ${flag}" variable)
  # A linker that ignores an option it does not know says so in a warning.
  set(CMAKE_REQUIRED_LINK_OPTIONS "LINKER:--fatal-warnings")
  check_linker_flag(CXX "${flag}" ${variable})
  if(${variable})
    list(APPEND personal_record_link_flags ${flag})
  elseif(arg_REQUIRED)
    personal_record_refused("${flag}")
  else()
    list(APPEND personal_record_hardening_skipped ${flag})
  endif()
  set(personal_record_link_flags ${personal_record_link_flags} PARENT_SCOPE)
  set(personal_record_hardening_skipped ${personal_record_hardening_skipped} PARENT_SCOPE)
endfunction()

function(personal_record_refused flags)
  message(FATAL_ERROR "personal_record: ${CMAKE_CXX_COMPILER} refuses ${flags}, which "
                      "cmake/defences.txt gives the toolchain ${PERSONAL_RECORD_DEFENCES_COLUMN}")
endfunction()

# The defence table's column for this build: the toolchain it names (gcc, mingw, zig, wasi),
# or none for a compiler it does not name, which is given each option some toolchain applies
# on this system and processor, where it takes it. (.ci/check-flags reads the column from the
# cache.)
set(column "")
if(CMAKE_TOOLCHAIN_FILE MATCHES "(^|/)zig\\.cmake$")
  set(column zig)
elseif(CMAKE_SYSTEM_NAME STREQUAL "WASI" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"
       AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 14 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
  set(column wasi)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  if(WIN32)
    set(column mingw)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(column gcc)
  endif()
endif()
set(PERSONAL_RECORD_DEFENCES_COLUMN "${column}" CACHE INTERNAL
    "The column of cmake/defences.txt that this build's toolchain is")

# The places a cell can name that this build is (personal_record_places).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
personal_record_places(${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} "${CMAKE_CXX_BYTE_ORDER}"
                       personal_record_places)
set(PERSONAL_RECORD_DEFENCES_PLACES "${personal_record_places}" CACHE INTERNAL
    "The places a cell of cmake/defences.txt can name that this build is")

# personal_record_cell_applies(<cell> <result>): whether a toolchain's cell (yes, no, yes on
# places) gives the defence to this build.
function(personal_record_cell_applies cell result)
  set(applies FALSE)
  if(cell STREQUAL "yes")
    set(applies TRUE)
  elseif(cell MATCHES "^yes on (.+)$")
    separate_arguments(places UNIX_COMMAND "${CMAKE_MATCH_1}")
    foreach(place IN LISTS places)
      if(place IN_LIST personal_record_places)
        set(applies TRUE)
      endif()
    endforeach()
  elseif(NOT cell STREQUAL "no")
    message(FATAL_ERROR "cmake/defences.txt: a toolchain's cell is yes, no or 'yes on' places, not '${cell}'")
  endif()
  set(${result} ${applies} PARENT_SCOPE)
endfunction()

# The table's rows (cmake/tables.cmake); personal_record_defence_cell(<row> <column>
# <result>) gives a row's cell by its column's name.
personal_record_read_table(${CMAKE_CURRENT_LIST_DIR}/defences.txt defences)
set(defence_rows "${defences_ROWS}")
function(personal_record_defence_cell row column result)
  personal_record_table_cell(defences "${row}" "${column}" cell)
  set(${result} "${cell}" PARENT_SCOPE)
endfunction()

# personal_record_row_applies(<row> <result> <cell>): whether the row gives its defence to
# this build: its column's cell (put in <cell>), or, for a compiler the table does not name,
# any column's.
function(personal_record_row_applies row result cell_result)
  set(applies FALSE)
  set(cell "")
  if(PERSONAL_RECORD_DEFENCES_COLUMN)
    personal_record_defence_cell("${row}" ${PERSONAL_RECORD_DEFENCES_COLUMN} cell)
    personal_record_cell_applies("${cell}" applies)
  else()
    foreach(other gcc mingw zig wasi)
      personal_record_defence_cell("${row}" ${other} other_cell)
      personal_record_cell_applies("${other_cell}" applies_there)
      if(applies_there)
        set(applies TRUE)
      endif()
    endforeach()
  endif()
  set(${result} ${applies} PARENT_SCOPE)
  set(${cell_result} "${cell}" PARENT_SCOPE)
endfunction()

# Whether the program confines itself after start here: the table's row applied by
# `confine` (CMakeLists.txt picks the way of confining it for the system).
set(PERSONAL_RECORD_CONFINED_HERE FALSE)
foreach(row IN LISTS defence_rows)
  personal_record_defence_cell("${row}" applied applied)
  if(applied STREQUAL "confine")
    personal_record_row_applies("${row}" PERSONAL_RECORD_CONFINED_HERE cell)
  endif()
endforeach()

# The C++ library's checks of indices and preconditions (std::span, std::clamp): libstdc++
# with _GLIBCXX_ASSERTIONS, libc++ with _LIBCPP_ENABLE_ASSERTIONS. A failed check ends the
# program through library_checks.cpp's handler, not the library's, which would link in
# the library's whole formatting of messages. The tests are told that they are on, and
# fail if the build then has none.
macro(personal_record_defend_library)
  # (Quiet: which library it is, is no failure; the summary names a check left out.)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <version>\n#ifndef _LIBCPP_VERSION\n#error\n#endif\nint main() {}"
                            PERSONAL_RECORD_USES_LIBCXX)
  # (libc++ checks with _LIBCPP_ENABLE_ASSERTIONS from version 15 on; 14 ignores it.)
  check_cxx_source_compiles(
    "#include <version>\n#if _LIBCPP_VERSION < 15000\n#error\n#endif\nint main() {}"
    PERSONAL_RECORD_LIBCXX_HAS_ASSERTIONS)
  set(PERSONAL_RECORD_LIBRARY_CHECKS ON)
  if(NOT PERSONAL_RECORD_USES_LIBCXX)
    personal_record_defend(-D_GLIBCXX_ASSERTIONS ${required})
  elseif(PERSONAL_RECORD_LIBCXX_HAS_ASSERTIONS)
    personal_record_defend(-D_LIBCPP_ENABLE_ASSERTIONS=1 ${required})
  elseif(required)
    personal_record_refused("-D_LIBCPP_ENABLE_ASSERTIONS=1 (its libc++ is older than 15)")
  else()
    list(APPEND personal_record_hardening_skipped
         "-D_LIBCPP_ENABLE_ASSERTIONS=1 (libc++ before 15 has no such checks)")
    set(PERSONAL_RECORD_LIBRARY_CHECKS OFF)
  endif()
endmacro()

# FORTIFY_SOURCE checks buffer sizes in the C library's calls. It needs optimisation, so it
# is added wherever the build type's flags, with the builder's, optimise (Release, None
# with dpkg-buildflags' -O2, a custom type), and configure says so where they do not (a
# Debug build). Level 3 where the compiler can size objects at run time, else 2. A level
# the builder's flags already give is left alone; one the compiler gives by itself (as
# Ubuntu's does) is replaced.
macro(personal_record_fortify)
  set(build_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  if(build_flags MATCHES "_FORTIFY_SOURCE")
    set(PERSONAL_RECORD_FORTIFY "as the builder's flags set it")
  else()
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_REQUIRED_FLAGS "${build_flags}")
    string(MAKE_C_IDENTIFIER "PERSONAL_RECORD_OPTIMISES ${build_flags}" optimises)
    check_cxx_source_compiles("#ifndef __OPTIMIZE__\n#error\n#endif\nint main() {}" ${optimises})
    unset(CMAKE_REQUIRED_FLAGS)
    check_cxx_source_compiles(
      "#if !__has_builtin(__builtin_dynamic_object_size)\n#error\n#endif\nint main() {}"
      PERSONAL_RECORD_HAS_DYNAMIC_OBJECT_SIZE)
    set(level 2)
    if(PERSONAL_RECORD_HAS_DYNAMIC_OBJECT_SIZE)
      set(level 3)
    endif()
    if(${optimises})
      list(APPEND personal_record_cxx_flags -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level})
      set(PERSONAL_RECORD_FORTIFY "level ${level}")
    else()
      set(PERSONAL_RECORD_FORTIFY "none: the flags of this build type (${CMAKE_BUILD_TYPE}) do not optimise")
    endif()
  endif()
endmacro()

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(PERSONAL_RECORD_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The guide's warnings first (not defences of a program: they hold for every toolchain).
  personal_record_defend("-Wformat -Werror=format-security")
  set(required "")
  if(column)
    set(required REQUIRED)
  endif()
  foreach(row IN LISTS defence_rows)
    personal_record_defence_cell("${row}" option options)
    personal_record_defence_cell("${row}" applied applied)
    personal_record_row_applies("${row}" applies cell)
    if(applied MATCHES "^(pie|confine)$")
      # (cmake/static_link.cmake's and the program's own.)
    elseif(NOT applies)
      # (Said where the toolchain does without it; not where it is for other places only.)
      if(column AND cell STREQUAL "no")
        personal_record_defence_cell("${row}" "${column} why" why)
        list(APPEND personal_record_not_for_target "${options} (${why})")
      endif()
    elseif(applied STREQUAL "compile")
      personal_record_defend("${options}" ${required})
    elseif(applied STREQUAL "compile+link")
      personal_record_defend("${options}" LINK ${required})
    elseif(applied STREQUAL "link")
      separate_arguments(link_options UNIX_COMMAND "${options}")
      foreach(option IN LISTS link_options)
        string(REGEX REPLACE "^-Wl," "LINKER:" option "${option}")
        personal_record_defend_link(${option} ${required})
      endforeach()
    elseif(applied STREQUAL "library-checks")
      personal_record_defend_library()
    elseif(applied STREQUAL "fortify")
      personal_record_fortify()
    else()
      message(FATAL_ERROR "cmake/defences.txt: '${applied}' is no way of applying a defence")
    endif()
  endforeach()
endif()
if(NOT DEFINED PERSONAL_RECORD_LIBRARY_CHECKS)
  set(PERSONAL_RECORD_LIBRARY_CHECKS OFF)
endif()

if(personal_record_hardening_skipped)
  list(JOIN personal_record_hardening_skipped ", " skipped)
  message(STATUS "personal_record: defences left out (the toolchain does not take them): ${skipped}")
endif()
if(personal_record_not_for_target)
  list(JOIN personal_record_not_for_target ", " not_for_target)
  message(STATUS "personal_record: defences the toolchain ${PERSONAL_RECORD_DEFENCES_COLUMN} does without (cmake/defences.txt): ${not_for_target}")
endif()
if(DEFINED PERSONAL_RECORD_FORTIFY)
  message(STATUS "personal_record: FORTIFY_SOURCE: ${PERSONAL_RECORD_FORTIFY}")
endif()

# The builder's flags come after the project's and have the last word: configure names those
# that turn a defence off or weaken it, so that its summary is not read as the whole story.
set(weakening "")
separate_arguments(builder_flags UNIX_COMMAND
                   "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ${CMAKE_EXE_LINKER_FLAGS}")
foreach(flag IN LISTS builder_flags)
  if(flag MATCHES "^(-fno-stack-protector|-fstack-protector|-fcf-protection=none|-fcf-protection=return|-fno-stack-clash-protection|-mbranch-protection=none|-ftrivial-auto-var-init=uninitialized|-U_FORTIFY_SOURCE|-D_FORTIFY_SOURCE=[01]|-U_GLIBCXX_ASSERTIONS|-fno-PIE|-fno-pie|-no-pie)$"
     OR flag MATCHES "(^|,)(lazy|execstack|norelro)(,|$)")
    list(APPEND weakening "${flag}")
  endif()
endforeach()
if(weakening)
  list(JOIN weakening " " weakening)
  message(STATUS "personal_record: the builder's flags turn off or weaken defences: ${weakening}")
endif()

# In front of the builder's flags, for this folder and every one added after.
list(JOIN personal_record_cxx_flags " " flags)
set(CMAKE_CXX_FLAGS "${flags} ${CMAKE_CXX_FLAGS}")
string(REPLACE "LINKER:" "-Wl," personal_record_link_flags "${personal_record_link_flags}")
list(JOIN personal_record_link_flags " " flags)
set(CMAKE_EXE_LINKER_FLAGS "${flags} ${CMAKE_EXE_LINKER_FLAGS}")
