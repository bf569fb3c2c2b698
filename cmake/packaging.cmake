# SPDX-License-Identifier: MIT
# Installing, and the packages: a Debian package on Linux, a ZIP on Windows. The version is
# the project's (CMakeLists.txt); the man page and the packages take it from there.
include(GNUInstallDirs)

set(PERSONAL_RECORD_MAINTAINER "" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"; whoever builds the package sets it")
# The release's date, as Debian's change log writes it; CHANGELOG.md gives the same day.
set(PERSONAL_RECORD_RELEASE_DATE "Tue, 15 Dec 2026 00:00:00 +0000")

set(CPACK_PACKAGE_NAME personal_record)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

# Compresses `file` in the build folder as Debian asks: the most, with no name or time stamp.
function(personal_record_gzip file)
  execute_process(COMMAND gzip -9n -c ${file} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(WIN32)
  # One folder: the program, and what a user reads beside it.
  install(TARGETS personal_record RUNTIME DESTINATION .)
  install(FILES LICENSE README.md CHANGELOG.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

install(TARGETS personal_record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(man/personal_record.1.in personal_record.1 @ONLY)
personal_record_gzip(personal_record.1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/personal_record.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME personal-record)  # Debian names allow no underscore
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "personal_record asks one person, in a fixed order, for a number, a one-word"
       "name, an age, a height and a weight, then writes a short framed report that"
       "repeats all five answers. It reads answers typed at a terminal, piped in or"
       "redirected from a file, with fixed memory however long the input is, and"
       "says on standard error when input cannot be read or output cannot be written.")
if(PERSONAL_RECORD_LINK STREQUAL "dynamic")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Debian's own files, in the package only: a plain install into a prefix leaves them out.
set(debian_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/personal-record)
install(FILES packaging/debian/copyright DESTINATION ${debian_doc} COMPONENT debian
        EXCLUDE_FROM_ALL)
if(PERSONAL_RECORD_LINK STREQUAL "static PIE")
  install(FILES packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME personal-record
          COMPONENT debian EXCLUDE_FROM_ALL)
endif()
if(PERSONAL_RECORD_MAINTAINER)
  set(CPACK_PACKAGE_CONTACT "${PERSONAL_RECORD_MAINTAINER}")
  configure_file(packaging/debian/changelog.in changelog @ONLY)
  personal_record_gzip(changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${debian_doc}
          COMPONENT debian EXCLUDE_FROM_ALL)
else()
  message(STATUS "personal_record: set PERSONAL_RECORD_MAINTAINER to make the Debian package")
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)
