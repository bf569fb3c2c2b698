# SPDX-License-Identifier: MIT
# Fails unless the man page and Debian's change log give the project's version and the
# release's day (CHANGELOG.md's newest entry, which configure holds to the version). Run by CTest:
#   cmake -DVERSION=<version> -DDAY=<yyyy-mm-dd> "-DDEBIAN_DATE=<day as Debian writes it>"
#         -DMAN_PAGE=build/personal_record.1 [-DDEBIAN_CHANGELOG=build/changelog] -P this
function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what} does not give version ${VERSION} of ${DAY}: expected to match ${pattern}")
  endif()
endfunction()

string(REPLACE "." "\\." version "${VERSION}")

file(STRINGS "${MAN_PAGE}" title REGEX "^\\.TH ")
expect("${title}" "^\\.TH [A-Z_]+ 1 ${DAY} \"personal_record ${version}\"" "The man page")

if(DEBIAN_CHANGELOG)
  file(READ "${DEBIAN_CHANGELOG}" debian)
  expect("${debian}" "^personal-record \\(${version}\\) " "Debian's change log")
  string(REPLACE "+" "\\+" date "${DEBIAN_DATE}")
  expect("${debian}" "\n -- [^\n]+  ${date}\n" "Debian's change log")
endif()
