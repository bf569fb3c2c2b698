# SPDX-License-Identifier: MIT
# Builds for macOS and for Linux with musl through Zig's C and C++ compilers (clang, with each
# target's C library headers built in), from this machine:
#   cmake -B build-zig-aarch64-macos -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/zig.cmake \
#         -DPERSONAL_RECORD_TARGET=aarch64-macos -DPERSONAL_RECORD_ZIG=/path/to/zig \
#         -DPERSONAL_RECORD_GTEST_SOURCE=/usr/src/googletest
# PERSONAL_RECORD_TARGET is a Zig target, a row of cmake/targets.txt whose toolchain is zig
# (macOS, Windows on ARM64, Linux with musl); its programs run as that row says.
# PERSONAL_RECORD_ZIG is the zig binary (`.ci/zig` installs the pinned one); zig on PATH
# otherwise.
set(target ${PERSONAL_RECORD_TARGET})
if(NOT target)
  message(FATAL_ERROR "Set PERSONAL_RECORD_TARGET to a Zig target, such as aarch64-macos")
endif()
if(NOT PERSONAL_RECORD_ZIG)
  find_program(PERSONAL_RECORD_ZIG zig REQUIRED)
endif()
# CMake's checks build in projects of their own: they get the same wrappers.
if(NOT PERSONAL_RECORD_ZIG_WRAPPERS)
  set(PERSONAL_RECORD_ZIG_WRAPPERS ${CMAKE_BINARY_DIR}/zig-wrappers)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PERSONAL_RECORD_TARGET PERSONAL_RECORD_ZIG
     PERSONAL_RECORD_ZIG_WRAPPERS)

string(REGEX MATCH "^[^-]+" cpu ${target})
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
if(target MATCHES "macos")
  set(CMAKE_SYSTEM_NAME Darwin)
  # Nothing here is installed with a changed library path; CMake only asks that one exists.
  set(CMAKE_INSTALL_NAME_TOOL true)
elseif(target MATCHES "windows")
  set(CMAKE_SYSTEM_NAME Windows)
else()
  set(CMAKE_SYSTEM_NAME Linux)
endif()
# The emulator that runs its programs, as cmake/targets.txt says.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
personal_record_target_emulator(${target} emulator)
if(emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
endif()

# CMake wants each tool as one program: small scripts that call zig with the target. Zig
# builds the target's C and C++ runtime libraries on first use, once for each level of
# optimisation it is linked with: -O2 first (the build type's own flags come after it) makes
# CMake's checks and the build share one optimised set. A command that compiles and links at
# once (CMake's compiler detection) would otherwise be optimised across files, and have Zig
# build the whole C library a second time as LLVM bitcode for it: -fno-lto (the program is
# linked from objects, never so optimised, and comes out the same).
# For Linux, every compile and link is position-independent, CMake's checks and the tests too:
# Zig builds a target's C library and compiler runtime once for position-independent programs
# and once for the others, so that a check linked at a fixed address would have it build a
# second set (about half a minute of processor time a target). The program is a static PIE
# either way.
set(pie_option "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(pie_option " -fPIE")
endif()
# The processor's baseline is Zig's own, but on 32-bit ARM: there Zig builds for ARMv7-A with
# NEON, which ARMv6 (the first Raspberry Pis) cannot run, nor ARMv7 without NEON (NVIDIA's
# Tegra 2, Marvell's Armada 370). A soft-float target (arm-linux-musleabi) is built for
# ARMv5TE with no floating-point unit, the baseline of Debian's armel and of its
# arm-linux-gnueabi-g++: a static program calls no library, so the float ABI of the system it
# runs on does not matter, and the one program runs on every little-endian 32-bit ARM Linux
# with the EABI, hard-float ones too.
set(cpu_option "")
if(target MATCHES "^(arm|thumb)-linux-musleabi$")
  set(cpu_option " -mcpu=generic+v5te")
elseif(target MATCHES "^(arm|armeb|thumb|thumbeb)-")
  message(FATAL_ERROR "${target}: cmake/zig.cmake chooses no baseline for it, and Zig's own "
                      "(ARMv7-A with NEON) runs on few 32-bit ARM systems")
endif()
# The C++ library's checks name their header in their message: the path of Zig's own folder,
# which differs from builder to builder, is written as "zig", so that every builder's program
# has the same bytes.
file(REAL_PATH ${PERSONAL_RECORD_ZIG} zig_program)
get_filename_component(zig_folder ${zig_program} DIRECTORY)
# Every C++ link, CMake's own checks included, is made without Zig's C++ library: the program
# uses only header code of it (no exceptions, its own handler for the library's failed
# checks), so a link that needs more fails, and Zig builds libc++ and libc++abi (minutes a
# target) only for what asks for them by name (-lc++: the tests, for GoogleTest). Zig takes
# -nostdlib++ at link time alone: at compile time it would drop the library's headers.
set(link_only "")
foreach(tool cc c++ ar ranlib)
  set(target_option "")
  if(tool MATCHES "^c")
    set(target_option "-target ${target}${cpu_option}${pie_option} -O2 -fno-lto '-ffile-prefix-map=${zig_folder}=zig'")
  endif()
  if(tool STREQUAL "c++")
    set(link_only "link=-nostdlib++\nfor argument; do case $argument in -c|-S|-E) link= ;; esac; done\n")
    set(target_option "${target_option} $link")
  endif()
  file(CONFIGURE OUTPUT ${PERSONAL_RECORD_ZIG_WRAPPERS}/${tool}
       CONTENT "#!/bin/sh\n${link_only}exec '${PERSONAL_RECORD_ZIG}' ${tool} ${target_option} \"$@\"\n")
  set(link_only "")
  file(CHMOD ${PERSONAL_RECORD_ZIG_WRAPPERS}/${tool} FILE_PERMISSIONS OWNER_READ OWNER_WRITE
       OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_C_COMPILER ${PERSONAL_RECORD_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${PERSONAL_RECORD_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${PERSONAL_RECORD_ZIG_WRAPPERS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PERSONAL_RECORD_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "")

# Nothing of this machine's own libraries or headers is for the target.
set(CMAKE_FIND_ROOT_PATH ${PERSONAL_RECORD_ZIG_WRAPPERS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
