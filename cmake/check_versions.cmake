# SPDX-License-Identifier: MIT
# Fails unless CHANGELOG.md, the man page and Debian's change log give the project's version
# (and CHANGELOG.md its release day). Run by CTest:
#   cmake -DVERSION=1.0.0 "-DRELEASE_DATE=Tue, 15 Dec 2026 ..." -DCHANGELOG=CHANGELOG.md
#         -DMAN_PAGE=build/personal_record.1 [-DDEBIAN_CHANGELOG=build/changelog] -P this
function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what} does not give version ${VERSION}: expected to match ${pattern}")
  endif()
endfunction()

string(REPLACE "." "\\." version "${VERSION}")

# The newest entry comes first, with the release's day: "## [1.0.0] - 2026-12-15".
string(REGEX MATCH "^[A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+)" _ "${RELEASE_DATE}")
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${day}" day_digits)
if(month LESS 10)
  set(month "0${month}")
endif()
if(day_digits EQUAL 1)
  set(day "0${day}")
endif()
file(READ "${CHANGELOG}" changelog)
string(REGEX MATCH "\n## [^\n]*" newest "${changelog}")
expect("${newest}" "^\n## \\[${version}\\] - ${year}-${month}-${day}$" "CHANGELOG.md's newest entry")

file(STRINGS "${MAN_PAGE}" title REGEX "^\\.TH ")
expect("${title}" "\"personal_record ${version}\"" "The man page")

if(DEBIAN_CHANGELOG)
  file(STRINGS "${DEBIAN_CHANGELOG}" first_line LIMIT_COUNT 1)
  expect("${first_line}" "^personal-record \\(${version}\\) " "Debian's change log")
endif()
