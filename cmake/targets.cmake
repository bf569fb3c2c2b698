# SPDX-License-Identifier: MIT
# The table of targets (cmake/targets.txt), read by the names of its columns
# (cmake/tables.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/tables.cmake)

# personal_record_target_column(<target> <column> <result>): the value in the target's row
# of the named column; empty where the table has no such target.
function(personal_record_target_column target column result)
  personal_record_read_table(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt targets)
  set(value "")
  foreach(row IN LISTS targets_ROWS)
    personal_record_table_cell(targets "${row}" target row_target)
    if(row_target STREQUAL target)
      personal_record_table_cell(targets "${row}" ${column} value)
    endif()
  endforeach()
  set(${result} "${value}" PARENT_SCOPE)
endfunction()

# personal_record_target_emulator(<target> <result>): the command that runs the target's
# programs here, as its row says (a command of the project's own made absolute); empty where
# they run natively, cannot run here, or the table has no such target.
function(personal_record_target_emulator target result)
  personal_record_target_column(${target} runs emulator)
  if(emulator STREQUAL "native" OR emulator STREQUAL "-")
    set(emulator "")
  elseif(emulator MATCHES "^\\.ci/")
    get_filename_component(emulator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../${emulator} ABSOLUTE)
  endif()
  set(${result} "${emulator}" PARENT_SCOPE)
endfunction()

# personal_record_processor(<name> <byte order> <processor> <family>): the table's name for a
# processor, as a toolchain or uname(1) names it (armv7l is arm, ppc64le powerpc64le, mips64
# little-endian mips64el), and its family (x86, AArch64; empty for the others). A name it does
# not know is kept as it is.
function(personal_record_processor name byte_order processor_result family_result)
  set(family "")
  set(processor ${name})
  if(name MATCHES "^(x86_64|AMD64|amd64)$")
    set(processor x86_64)
    set(family x86)
  elseif(name MATCHES "^(i[3-6]86|x86)$")
    set(processor i686)
    set(family x86)
  elseif(name MATCHES "^(aarch64|arm64|ARM64)$")
    set(processor aarch64)
    set(family AArch64)
  elseif(name MATCHES "^arm")
    set(processor arm)
  elseif(name MATCHES "^(ppc64le|powerpc64le)$")
    set(processor powerpc64le)
  elseif(name MATCHES "^(ppc|powerpc)$")
    set(processor powerpc)
  elseif(name MATCHES "^mips64(el)?$" AND byte_order STREQUAL "LITTLE_ENDIAN")
    set(processor mips64el)
  endif()
  set(${processor_result} ${processor} PARENT_SCOPE)
  set(${family_result} "${family}" PARENT_SCOPE)
endfunction()

# personal_record_places(<system> <processor name> <byte order> <result>): the places a cell of
# cmake/defences.txt can name that a build for them is: its system, its processor (by the
# table's names: personal_record_processor), the system/processor pair, and the processor's
# family (x86, AArch64) where it has one.
function(personal_record_places system name byte_order result)
  personal_record_processor(${name} "${byte_order}" processor family)
  set(${result} ${system} ${processor} ${system}/${processor} ${family} PARENT_SCOPE)
endfunction()

# personal_record_processor_filter(<processor> <result> <libraries>): whether a Linux build for
# the processor (the table's name: personal_record_processor) carries the seccomp filter: the
# filter column of the Linux rows of that processor (native or booted, where it is proven), or
# "-" where none carries it; and the C libraries it is proven with there (glibc for -gnu rows
# and the host's, musl for -musl). The host row is this machine's processor.
function(personal_record_processor_filter processor result libraries)
  personal_record_read_table(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt targets)
  set(filter "-")
  foreach(row IN LISTS targets_ROWS)
    personal_record_table_cell(targets "${row}" target target)
    personal_record_table_cell(targets "${row}" toolchain toolchain)
    if(toolchain MATCHES "^(lipo|rpm)$")
      continue()  # (they pack the programs of other rows)
    elseif(target STREQUAL "host")
      personal_record_processor(${CMAKE_HOST_SYSTEM_PROCESSOR} "${CMAKE_CXX_BYTE_ORDER}"
                                row_processor family)
    elseif(target MATCHES "^([^-]+)-linux-")
      set(row_processor ${CMAKE_MATCH_1})
    else()
      continue()
    endif()
    personal_record_table_cell(targets "${row}" filter row_filter)
    if(row_processor STREQUAL processor AND NOT row_filter STREQUAL "-")
      set(filter ${row_filter})
      if(target MATCHES "-musl")
        list(APPEND proven_with musl)
      else()
        list(APPEND proven_with glibc)
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES proven_with)
  set(${result} "${filter}" PARENT_SCOPE)
  set(${libraries} "${proven_with}" PARENT_SCOPE)
endfunction()
