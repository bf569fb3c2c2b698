# SPDX-License-Identifier: MIT
# Installing, and the Debian package. The version is the project's (CMakeLists.txt), the day
# CHANGELOG.md's: configure writes both into the man page and the Debian change log it makes.
include(GNUInstallDirs)

set(PERSONAL_RECORD_MAINTAINER "" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"; whoever builds the package sets it")
option(PERSONAL_RECORD_PACKAGE "This build is for the Debian package (the package preset)" OFF)
# Otherwise from the environment, as Debian's own tools take it: DEBEMAIL, either
# "Name <address>" itself or the address with DEBFULLNAME as the name.
if(NOT PERSONAL_RECORD_MAINTAINER AND DEFINED ENV{DEBEMAIL})
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(PERSONAL_RECORD_MAINTAINER "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBFULLNAME})
    set(PERSONAL_RECORD_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
endif()
# The release's day, from CHANGELOG.md's newest entry below [Unreleased] (which must be this
# version's).
include(cmake/release_day.cmake)
personal_record_release_day(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION}
                            PERSONAL_RECORD_RELEASE_DAY PERSONAL_RECORD_RELEASE_DATE)

set(CPACK_PACKAGE_NAME personal_record)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

# Compresses `file` in the build folder as Debian asks: the most, with no name or time stamp.
function(personal_record_gzip file)
  execute_process(COMMAND gzip -9n -c ${file} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Removes exactly the files the last install wrote (install_manifest.txt), and no directory:
# a prefix such as /usr/local is shared with other software.
add_custom_target(
  uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt -P
          ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files" VERBATIM)

if(WIN32)
  # One folder: the program, and what a user reads beside it. (The Windows ZIP is the
  # release's, made by packaging/release with the man page and the notices.)
  install(TARGETS personal_record RUNTIME DESTINATION .)
  install(FILES LICENSE README.md CHANGELOG.md DESTINATION .)
  return()
endif()

install(TARGETS personal_record RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(CMAKE_OBJCOPY AND NOT APPLE)
  # The compilers' version strings (.comment) are of no use to a user's copy.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/personal_record\"
    COMMAND_ERROR_IS_FATAL ANY)")
endif()
configure_file(man/personal_record.1.in personal_record.1 @ONLY)
personal_record_gzip(personal_record.1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/personal_record.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package holds the program linked against the system's C library, as the
# distribution's own programs are, so that a security update of the library reaches it: the
# package preset builds it so. A static program is for copying one file around.
if(NOT PERSONAL_RECORD_LINK STREQUAL "dynamic" OR (CMAKE_CROSSCOMPILING AND NOT PERSONAL_RECORD_PACKAGE))
  message(STATUS "personal_record: the Debian package is made by "
                 "`cmake --workflow --preset package` (linked dynamically)")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME personal-record)  # Debian names allow no underscore
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(CMAKE_CROSSCOMPILING)
  # For another Debian architecture, named as dpkg names the target's: dpkg-shlibdeps finds no
  # foreign libc.so.6 of a package, so the program's needs are read off it when it is packed.
  execute_process(COMMAND dpkg-architecture -t ${PERSONAL_RECORD_TARGET} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/deb_depends.cmake)
  set(CPACK_PERSONAL_RECORD_PROGRAM ${PROJECT_BINARY_DIR}/personal_record)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "personal_record asks one person, in a fixed order, for a number, a one-word"
       "name, an age, a height and a weight, then writes a short framed report that"
       "repeats all five answers. It reads answers typed at a terminal, piped in or"
       "redirected from a file, with fixed memory however long the input is, and"
       "says on standard error when input cannot be read or output cannot be written.")
# Directories as Debian wants them whatever the builder's umask (files have their modes from
# install()).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian's own files, in the package only: a plain install into a prefix leaves them out.
set(debian_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/personal-record)
install(FILES packaging/debian/copyright DESTINATION ${debian_doc} COMPONENT debian
        EXCLUDE_FROM_ALL)
if(PERSONAL_RECORD_MAINTAINER)
  set(CPACK_PACKAGE_CONTACT "${PERSONAL_RECORD_MAINTAINER}")
  configure_file(packaging/debian/changelog.in changelog @ONLY)
  set(PERSONAL_RECORD_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)
  personal_record_gzip(changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${debian_doc}
          COMPONENT debian EXCLUDE_FROM_ALL)
elseif(PERSONAL_RECORD_PACKAGE)
  # Said now, not after the whole build.
  message(FATAL_ERROR "personal_record: the Debian package needs a maintainer: set DEBFULLNAME "
                      "and DEBEMAIL (or PERSONAL_RECORD_MAINTAINER, \"Name <address>\")")
else()
  message(STATUS "personal_record: set PERSONAL_RECORD_MAINTAINER (or DEBFULLNAME and DEBEMAIL) "
                 "to make the Debian package")
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
include(CPack)

# `deb`: the package, the same bytes whoever builds it, wherever and whenever (make-deb).
add_custom_target(
  deb
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/debian/make-deb ${PROJECT_SOURCE_DIR}
          "${PERSONAL_RECORD_RELEASE_DATE}"
  DEPENDS personal_record
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Making the Debian package" VERBATIM)
