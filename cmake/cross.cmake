# SPDX-License-Identifier: MIT
# Builds for other systems with Debian's cross compilers, run here under an emulator:
#   cmake -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake \
#         -DPERSONAL_RECORD_TARGET=s390x-linux-gnu \
#         -DPERSONAL_RECORD_GTEST_SOURCE=/usr/src/googletest
# PERSONAL_RECORD_TARGET is a compiler prefix: a Debian cross target such as s390x-linux-gnu,
# or x86_64-w64-mingw32 (Windows). Its programs run under the emulator that its row of
# cmake/targets.txt names (qemu-s390x-static, Wine).
set(triple ${PERSONAL_RECORD_TARGET})
if(NOT triple)
  message(FATAL_ERROR "Set PERSONAL_RECORD_TARGET to the compiler prefix, such as s390x-linux-gnu")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PERSONAL_RECORD_TARGET)

string(REGEX MATCH "^[^-]+" cpu ${triple})
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
# The emulator that runs its programs, as cmake/targets.txt says. Named here, not left to
# binfmt_misc, whose qemu entries hand a program started with standard input closed its own
# executable as descriptor 0.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
personal_record_target_emulator(${triple} emulator)
if(triple MATCHES "mingw32")
  set(CMAKE_SYSTEM_NAME Windows)
  # The posix flavour: GoogleTest needs its threads.
  set(CMAKE_C_COMPILER ${triple}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_C_COMPILER ${triple}-gcc)
  set(CMAKE_CXX_COMPILER ${triple}-g++)
  if(cpu STREQUAL "i686")
    # Natively where the kernel runs 32-bit x86 programs (its loader then runs), under the
    # emulator on kernels built without that.
    execute_process(COMMAND /usr/${triple}/lib/ld-linux.so.2 --version RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(emulator "")
    endif()
  endif()
endif()
if(emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
