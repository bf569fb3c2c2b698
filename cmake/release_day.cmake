# SPDX-License-Identifier: MIT
# The release's day is written once: in CHANGELOG.md's newest entry, "## [<version>] - <day>"
# (below an "## [Unreleased]" one, if any). The man page and Debian's change log take it from
# there.
#
# personal_record_release_day(CHANGELOG VERSION DAY_VAR DEBIAN_DATE_VAR) sets DAY_VAR to the
# day (2031-01-05, say) and DEBIAN_DATE_VAR to it as Debian's change log writes a date
# ("Sun, 05 Jan 2031 00:00:00 +0000"), and stops unless the newest entry is VERSION's.
# As a script it prints the two, a line each:
#   cmake -DCHANGELOG=CHANGELOG.md -DVERSION=<version> -P cmake/release_day.cmake
function(personal_record_release_day changelog version day_var date_var)
  file(STRINGS "${changelog}" entries REGEX "^## ")
  list(FILTER entries EXCLUDE REGEX "^## \\[Unreleased\\]")
  set(newest "")
  if(entries)
    list(GET entries 0 newest)
  endif()
  string(REPLACE "." "\\." escaped "${version}")
  if(NOT newest MATCHES "^## \\[${escaped}\\] - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "personal_record: ${changelog}'s newest entry is \"${newest}\", "
                        "not version ${version}'s (\"## [${version}] - YYYY-MM-DD\")")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month_digits ${CMAKE_MATCH_2})
  set(day_digits ${CMAKE_MATCH_3})
  # (1 before the digits keeps math() from reading 08 as octal.)
  math(EXPR month "1${month_digits} - 100")
  math(EXPR day "1${day_digits} - 100")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "personal_record: ${changelog}'s newest entry has no such day: "
                        "${year}-${month_digits}-${day_digits}")
  endif()
  # The weekday, by Sakamoto's method (0 is Sunday).
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET month_offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${day_var} "${year}-${month_digits}-${day_digits}" PARENT_SCOPE)
  set(${date_var} "${weekday_name}, ${day_digits} ${month_name} ${year} 00:00:00 +0000"
      PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  personal_record_release_day("${CHANGELOG}" "${VERSION}" day date)
  message("${day}")
  message("${date}")
endif()
