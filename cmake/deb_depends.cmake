# SPDX-License-Identifier: MIT
# Read by cpack (CPACK_PROJECT_CONFIG_FILE) for a Debian package of another architecture: its
# Depends, from what its program needs, as dpkg-shlibdeps writes it for this machine's own
# (`libc6 (>= 2.34)`): the program may need glibc alone, and of it the newest version that any
# symbol it takes was given.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
execute_process(COMMAND readelf -dlVW ${CPACK_PERSONAL_RECORD_PROGRAM} OUTPUT_VARIABLE headers
                COMMAND_ERROR_IS_FATAL ANY)
# (The libraries it needs: libc.so.6, and on some processors the loader it names, also glibc's.)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" libraries "${headers}")
string(REGEX MATCH "Requesting program interpreter: [^]]*/([^]/]+)\\]" loader "${headers}")
list(REMOVE_ITEM libraries "Shared library: [libc.so.6]" "Shared library: [${CMAKE_MATCH_1}]")
if(libraries OR NOT loader)
  message(FATAL_ERROR "${CPACK_PERSONAL_RECORD_PROGRAM}: a Debian package of it would need "
                      "more than libc6: ${libraries}${loader}")
endif()
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${headers}")
list(TRANSFORM versions REPLACE "Name: GLIBC_" "")
list(SORT versions COMPARE NATURAL ORDER DESCENDING)
list(GET versions 0 newest)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
