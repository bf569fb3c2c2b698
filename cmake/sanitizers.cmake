# SPDX-License-Identifier: MIT
# personal_record_sanitizer_runtimes(<out>): the sanitizers whose runtime the build's flags link
# into the program, wherever the builder gave them (CMAKE_CXX_FLAGS, the build type's flags,
# the linker's, the folder's compile and link options): a runtime maps memory, opens files and
# reads the process's own folders, which the confinement forbids. A check that traps
# (-fsanitize-trap, -fsanitize-undefined-trap-on-error) has no runtime, nor has
# control-flow integrity or the shadow call stack.
function(personal_record_sanitizer_runtimes out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  get_directory_property(compile_options COMPILE_OPTIONS)
  get_directory_property(link_options LINK_OPTIONS)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_EXE_LINKER_FLAGS}"
            "${CMAKE_EXE_LINKER_FLAGS_${config}} ${compile_options} ${link_options}")
  string(REPLACE ";" " " flags "${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(enabled "")
  set(trapped "")
  # Later options take back earlier ones, as the compiler reads them.
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-f(no-)?sanitize(-trap)?=(.*)$")
      string(REPLACE "," ";" names "${CMAKE_MATCH_3}")
      set(list enabled)
      if(CMAKE_MATCH_2)
        set(list trapped)
      endif()
      if(CMAKE_MATCH_1)
        list(REMOVE_ITEM ${list} ${names})
      else()
        list(APPEND ${list} ${names})
      endif()
    elseif(flag STREQUAL "-fsanitize-undefined-trap-on-error" OR flag STREQUAL "-fsanitize-trap")
      list(APPEND trapped all)
    elseif(flag STREQUAL "-fno-sanitize-trap")
      set(trapped "")
    endif()
  endforeach()
  set(runtimes "")
  foreach(name IN LISTS enabled)
    if(name MATCHES "^(cfi.*|kcfi|shadow-call-stack)$")
      continue()  # no runtime: a failed check traps
    elseif(name MATCHES "^(address|hwaddress|thread|memory|leak|dataflow|fuzzer.*|safe-stack|scudo)$")
      list(APPEND runtimes ${name})
    elseif(NOT ("all" IN_LIST trapped OR "undefined" IN_LIST trapped OR name IN_LIST trapped)
           OR name STREQUAL "vptr")
      list(APPEND runtimes ${name})  # UndefinedBehaviorSanitizer's checks, reported by its runtime
    endif()
  endforeach()
  list(REMOVE_DUPLICATES runtimes)
  set(${out} "${runtimes}" PARENT_SCOPE)
endfunction()
