# SPDX-License-Identifier: MIT
# Read by cpack (CPACK_PROJECT_CONFIG_FILE) for a Debian package of another architecture, where
# dpkg-shlibdeps finds no libc.so.6: its Depends, from its program's version needs, as
# dpkg-shlibdeps writes it for this machine's (`libc6 (>= 2.34)`, which the release check holds
# this rule to): libc6 from the newest glibc version the program takes, which may need
# libc.so.6 and its loader alone. Run with -P, it says the Depends of
# CPACK_PERSONAL_RECORD_PROGRAM on standard error.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(program ${CPACK_PERSONAL_RECORD_PROGRAM})
execute_process(COMMAND readelf -dlVW ${program} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" libraries "${headers}")
list(TRANSFORM libraries REPLACE "Shared library: \\[([^]]+)\\]" "\\1")
if(NOT headers MATCHES "Requesting program interpreter: [^]]*/([^]/]+)\\]")
  message(FATAL_ERROR "${program}: names no loader, so it is no program of glibc's")
endif()
list(REMOVE_ITEM libraries libc.so.6 ${CMAKE_MATCH_1})
if(libraries)
  message(FATAL_ERROR "${program} needs ${libraries}, beside libc.so.6 and its loader")
endif()
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" versions "${headers}")
if(NOT versions)
  message(FATAL_ERROR "${program}: needs no glibc version")
endif()
list(TRANSFORM versions REPLACE "Name: GLIBC_" "")
list(SORT versions COMPARE NATURAL ORDER DESCENDING)
list(GET versions 0 newest)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
if(CMAKE_SCRIPT_MODE_FILE)
  message(NOTICE "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()
