# SPDX-License-Identifier: MIT
# Builds for WebAssembly (WASI preview 1) with Debian's clang, wasi-libc and libc++ for
# wasm32, run here under Node's built-in WASI (.ci/wasi-run):
#   cmake -B build-ports/wasm32-wasi -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasi.cmake
# Needs Debian's clang, lld-14, wasi-libc, libc++-14-dev-wasm32 and libclang-rt-14-dev-wasm32.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_EXECUTABLE_SUFFIX_C .wasm)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)
# WebAssembly has no exceptions here (clang 14), nor threads.
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
personal_record_target_emulator(wasm32-wasi CMAKE_CROSSCOMPILING_EMULATOR)
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
