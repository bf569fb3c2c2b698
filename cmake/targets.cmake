# SPDX-License-Identifier: MIT
# personal_record_target_emulator(<target> <result>): the command that runs the target's
# programs here, as its row of cmake/targets.txt says (a command of the project's own made
# absolute); empty where they run natively, cannot run here, or the table has no such target.
function(personal_record_target_emulator target result)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt rows REGEX "^${target}[ \t]")
  set(emulator "")
  if(rows)
    string(REGEX REPLACE "[ \t]+" ";" row "${rows}")
    list(GET row 2 emulator)
    if(emulator STREQUAL "native" OR emulator STREQUAL "-")
      set(emulator "")
    elseif(emulator MATCHES "^\\.ci/")
      get_filename_component(emulator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../${emulator} ABSOLUTE)
    endif()
  endif()
  set(${result} "${emulator}" PARENT_SCOPE)
endfunction()
