# SPDX-License-Identifier: MIT
# The defences of the OpenSSF "Compiler Options Hardening Guide for C and C++", for every
# target the project builds (the program, its reader, the tests, the fuzzer and the benchmark
# alike), each a row of cmake/defences.txt, which says where each toolchain applies it and how
# a program shows it: -fstack-protector-strong, -D_FORTIFY_SOURCE=3 (2 where the compiler
# cannot size objects at run time), -D_GLIBCXX_ASSERTIONS or -D_LIBCPP_ENABLE_ASSERTIONS=1,
# -fstack-clash-protection, -fstrict-flex-arrays=3, -ftrivial-auto-var-init=zero,
# -fno-delete-null-pointer-checks, -fno-strict-overflow, -fno-strict-aliasing,
# -fcf-protection=full (x86) or -mbranch-protection=standard (AArch64), and for ELF programs
# -Wl,-z,relro,-z,now, -Wl,-z,noexecstack, -Wl,--as-needed and
# -Wl,--no-copy-dt-needed-entries (the guide's -z nodlopen is left out: see below); with the
# guide's warnings. Position independence (-fPIE -pie, or -static-pie) is
# cmake/static_link.cmake's.
#
# Each option is tried first, with -Werror, and used only where the toolchain takes it: a
# compiler that merely warns about an option (clang's "argument unused" for a defence its
# target lacks) does not apply it. Options the linker must see too (the stack protector, which
# MinGW-w64 takes from its libssp) are tried compiling and linking.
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
# toolchain takes them, and to the link flags as well with LINK.
function(personal_record_defend flags)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LINK" "" "")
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
  else()
    list(APPEND personal_record_hardening_skipped "${flags}")
  endif()
  set(personal_record_cxx_flags ${personal_record_cxx_flags} PARENT_SCOPE)
  set(personal_record_link_flags ${personal_record_link_flags} PARENT_SCOPE)
  set(personal_record_hardening_skipped ${personal_record_hardening_skipped} PARENT_SCOPE)
endfunction()

# Adds a linker option if the linker takes it.
function(personal_record_defend_link flag)
  string(MAKE_C_IDENTIFIER "PERSONAL_RECORD_LINKER_TAKES ${flag}" variable)
  # A linker that ignores an option it does not know says so in a warning.
  set(CMAKE_REQUIRED_LINK_OPTIONS "LINKER:--fatal-warnings")
  check_linker_flag(CXX "${flag}" ${variable})
  if(${variable})
    list(APPEND personal_record_link_flags ${flag})
  else()
    list(APPEND personal_record_hardening_skipped ${flag})
  endif()
  set(personal_record_link_flags ${personal_record_link_flags} PARENT_SCOPE)
  set(personal_record_hardening_skipped ${personal_record_hardening_skipped} PARENT_SCOPE)
endfunction()

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(PERSONAL_RECORD_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  personal_record_defend("-Wformat -Werror=format-security")
  personal_record_defend(-fstack-protector-strong LINK)
  if(NOT WIN32)
    personal_record_defend(-fstack-clash-protection)
  else()
    # Windows probes every large stack frame itself (__chkstk), and MinGW-w64's GCC 12 stops
    # with an internal error on this option.
    list(APPEND personal_record_not_for_target "-fstack-clash-protection (Windows probes large stack frames itself)")
  endif()
  personal_record_defend(-fstrict-flex-arrays=3)
  personal_record_defend(-ftrivial-auto-var-init=zero)
  personal_record_defend(-fno-delete-null-pointer-checks)
  personal_record_defend(-fno-strict-overflow)
  personal_record_defend(-fno-strict-aliasing)
  if(WIN32)
    # Windows enforces no CET marks (its indirect-call checks are Control Flow Guard's, which
    # MinGW-w64's GCC 12 lacks).
    list(APPEND personal_record_not_for_target "-fcf-protection (Windows enforces no CET marks)")
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    personal_record_defend(-fcf-protection=full)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    personal_record_defend(-mbranch-protection=standard)
  endif()

  # The C++ library's checks of indices and preconditions (std::span, std::clamp): libstdc++
  # with _GLIBCXX_ASSERTIONS, libc++ with _LIBCPP_ENABLE_ASSERTIONS. A failed check ends the
  # program through library_checks.cpp's handler, not the library's, which would link in
  # the library's whole formatting of messages. The tests are told that they are on, and
  # fail if the build then has none. (Quiet: which library it is, is no failure; the summary
  # below names a check left out.)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <version>\n#ifndef _LIBCPP_VERSION\n#error\n#endif\nint main() {}"
                            PERSONAL_RECORD_USES_LIBCXX)
  # (libc++ checks with _LIBCPP_ENABLE_ASSERTIONS from version 15 on; 14 ignores it.)
  check_cxx_source_compiles(
    "#include <version>\n#if _LIBCPP_VERSION < 15000\n#error\n#endif\nint main() {}"
    PERSONAL_RECORD_LIBCXX_HAS_ASSERTIONS)
  set(PERSONAL_RECORD_LIBRARY_CHECKS ON)
  if(NOT PERSONAL_RECORD_USES_LIBCXX)
    personal_record_defend(-D_GLIBCXX_ASSERTIONS)
  elseif(PERSONAL_RECORD_LIBCXX_HAS_ASSERTIONS)
    personal_record_defend(-D_LIBCPP_ENABLE_ASSERTIONS=1)
  else()
    list(APPEND personal_record_hardening_skipped
         "-D_LIBCPP_ENABLE_ASSERTIONS=1 (libc++ before 15 has no such checks)")
    set(PERSONAL_RECORD_LIBRARY_CHECKS OFF)
  endif()

  # FORTIFY_SOURCE checks buffer sizes in the C library's calls. It needs optimisation, so it
  # is added wherever the build type's flags, with the builder's, optimise (Release, None
  # with dpkg-buildflags' -O2, a custom type), and configure says so where they do not (a
  # Debug build). Level 3 where the compiler can size objects at run time, else 2. A level
  # the builder's flags already give is left alone; one the compiler gives by itself (as
  # Ubuntu's does) is replaced.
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

  if(NOT APPLE AND NOT WIN32)
    # ELF programs: relocations read-only and bound at start (full RELRO), a stack that is not
    # executable, and no needless shared library. (The guide's -z nodlopen marks shared
    # libraries only: GNU ld leaves a program without the mark, and glibc loads no PIE
    # program as a library anyway.)
    foreach(flag "LINKER:-z,relro,-z,now" "LINKER:-z,noexecstack" "LINKER:--as-needed"
                 "LINKER:--no-copy-dt-needed-entries")
      personal_record_defend_link(${flag})
    endforeach()
  else()
    list(APPEND personal_record_not_for_target "the ELF link options (-z relro, -z now, -z noexecstack, --as-needed, --no-copy-dt-needed-entries: not for this format)")
  endif()
endif()

if(personal_record_hardening_skipped)
  list(JOIN personal_record_hardening_skipped ", " skipped)
  message(STATUS "personal_record: defences left out (the toolchain does not take them): ${skipped}")
endif()
if(personal_record_not_for_target)
  list(JOIN personal_record_not_for_target ", " not_for_target)
  message(STATUS "personal_record: defences not for this target: ${not_for_target}")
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
