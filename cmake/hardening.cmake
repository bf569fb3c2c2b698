# SPDX-License-Identifier: MIT
# The defences a distribution builds its C programs with, for the program and the reader:
# stack protector, FORTIFY_SOURCE, stack clash protection, control-flow protection on x86,
# format checks, and a relocation table made read-only at start (full RELRO). Each flag is
# tried first and used only where the toolchain takes it. Flags a builder passes in CXXFLAGS
# or LDFLAGS (dpkg-buildflags, say) still apply, after these.
#
# Defines personal_record_harden(target...).
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

option(PERSONAL_RECORD_HARDENING "Build with the compiler's and linker's defences" ON)

set(hardening_compile_options "")
set(hardening_link_options "")

if(PERSONAL_RECORD_HARDENING AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
  # A flag the compiler takes with a mere warning (clang's "argument unused" for a defence
  # the target lacks) is one it does not apply.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  # Each entry is tried as a whole: -Werror=format-security means nothing without -Wformat.
  foreach(flags -fstack-protector-strong -fstack-clash-protection "-Wformat -Werror=format-security")
    string(MAKE_C_IDENTIFIER "PERSONAL_RECORD_HAS ${flags}" variable)
    check_cxx_compiler_flag("${flags}" ${variable})
    if(${variable})
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(APPEND hardening_compile_options ${flags})
    endif()
  endforeach()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    check_cxx_compiler_flag(-fcf-protection PERSONAL_RECORD_HAS_CF_PROTECTION)
    if(PERSONAL_RECORD_HAS_CF_PROTECTION)
      list(APPEND hardening_compile_options -fcf-protection)
    endif()
  endif()

  # FORTIFY_SOURCE checks buffer sizes in the C library's calls; it needs optimisation, so a
  # Debug build goes without. Level 3 where the compiler can size objects at run time, else 2.
  # A level the builder's flags already give is left alone; one the compiler gives by itself
  # (as Ubuntu's does) is replaced.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}" MATCHES "_FORTIFY_SOURCE")
    check_cxx_source_compiles(
      "#if !__has_builtin(__builtin_dynamic_object_size)\n#error\n#endif\nint main() {}"
      PERSONAL_RECORD_HAS_DYNAMIC_OBJECT_SIZE)
    set(level 2)
    if(PERSONAL_RECORD_HAS_DYNAMIC_OBJECT_SIZE)
      set(level 3)
    endif()
    set(optimised "$<NOT:$<CONFIG:Debug>>")
    # As options, not definitions, so that the -U comes before the -D on the command line.
    list(APPEND hardening_compile_options "$<${optimised}:-U_FORTIFY_SOURCE>"
         "$<${optimised}:-D_FORTIFY_SOURCE=${level}>")
  endif()

  if(NOT APPLE)
    check_linker_flag(CXX "LINKER:-z,relro,-z,now" PERSONAL_RECORD_HAS_RELRO_NOW)
    if(PERSONAL_RECORD_HAS_RELRO_NOW)
      list(APPEND hardening_link_options "LINKER:-z,relro,-z,now")
    endif()
  endif()
  unset(CMAKE_REQUIRED_FLAGS)
endif()

function(personal_record_harden)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${hardening_compile_options})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${hardening_link_options})
    endif()
  endforeach()
endfunction()
