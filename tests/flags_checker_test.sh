#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The check of the options a program's compiler recorded (.ci/check-flags) against build
# folders whose program compiles each lack one defence, or have it turned off by a later
# option: it must fail on each, naming that option, and pass the compile that has them all.
# GCC records the options in force, clang its command line as given; both are tried (MinGW-w64
# and clang through their columns, where they are installed).
# Usage: flags_checker_test.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
work=$2
mkdir -p "$work"
source "$source/tests/judge.sh"

printf 'int twice(int x) { return 2 * x; }\n' >"$work/one.cpp"

# build_folder DIR COMPILER SYSTEM TOOLCHAIN_FILE OPTIONS...: a build folder as CMake leaves
# it, as far as the check reads one: its cache, what it found of the compiler and the
# system, and one compile of the program.
build_folder() {
  local dir=$1 compiler=$2 system=$3 toolchain_file=$4 id=GNU processor=${PROCESSOR:-x86_64}
  shift 4
  [[ $compiler != *clang* && $compiler != *zig* ]] || id=Clang
  rm -rf "$dir"
  mkdir -p "$dir/CMakeFiles/3.25.1"
  # (The column configure would choose for such a build.)
  local column=gcc
  case $toolchain_file:$system in
    *zig.cmake:*) column=zig ;;
    *wasi.cmake:*) column=wasi ;;
    *:Windows) column=mingw ;;
  esac
  # (And the places a cell can name that it is, as configure names them: its system, its
  # processor, both, and the processor's family.)
  local family=x86
  [[ $processor != aarch64 ]] || family=AArch64
  printf 'CMAKE_TOOLCHAIN_FILE:FILEPATH=%s\nPERSONAL_RECORD_DEFENCES_COLUMN:INTERNAL=%s\n' \
    "$toolchain_file" "$column" >"$dir/CMakeCache.txt"
  printf 'PERSONAL_RECORD_DEFENCES_PLACES:INTERNAL=%s;%s;%s/%s;%s\n' \
    "$system" "$processor" "$system" "$processor" "$family" >>"$dir/CMakeCache.txt"
  printf 'set(CMAKE_SYSTEM_NAME "%s")\nset(CMAKE_SYSTEM_PROCESSOR "%s")\n' "$system" "$processor" \
    >"$dir/CMakeFiles/3.25.1/CMakeSystem.cmake"
  printf 'set(CMAKE_CXX_COMPILER_ID "%s")\n' "$id" >"$dir/CMakeFiles/3.25.1/CMakeCXXCompiler.cmake"
  python3 - "$dir" "$compiler" "$work/one.cpp" "$@" <<'EOF'
import json, sys
dir, compiler, source, options = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
output = "CMakeFiles/personal_record.dir/src/one.cpp.o"
json.dump([{"directory": dir, "file": source, "output": output,
            "arguments": [compiler, *options, "-O2", "-MD", "-MT", output, "-MF", output + ".d",
                          "-o", output, "-c", source]}],
          open(dir + "/compile_commands.json", "w"))
EOF
}

# expect WHAT MESSAGE DIR: check-flags fails on DIR saying MESSAGE, or (MESSAGE empty) passes;
# what it said is left in `output`.
expect() { judge "$1" "$2" "$source/.ci/check-flags" "$3"; }

# Each column: its compiler, system, toolchain file, the options the table promises there,
# and the compiler's other options.
columns=("gcc|g++|Linux||-fstack-clash-protection -ftrivial-auto-var-init=zero -fno-delete-null-pointer-checks -fno-strict-overflow -fno-strict-aliasing|")
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  columns+=("mingw|x86_64-w64-mingw32-g++-posix|Windows||-ftrivial-auto-var-init=zero -fno-delete-null-pointer-checks -fno-strict-overflow -fno-strict-aliasing|")
else
  echo "skipped the MinGW-w64 rows: no x86_64-w64-mingw32-g++-posix here to compile them (Debian: mingw-w64)"
fi
if command -v clang++-14 >/dev/null && [[ -e /usr/include/wasm32-wasi ]]; then
  columns+=("wasi|clang++-14|WASI|$source/cmake/wasi.cmake|-fno-delete-null-pointer-checks -fno-strict-overflow -fno-strict-aliasing|--target=wasm32-wasi")
else
  echo "skipped the clang rows: no clang++-14 with wasi-libc here to compile them (Debian: clang-14, wasi-libc)"
fi

for column in "${columns[@]}"; do
  IFS='|' read -r name compiler system toolchain_file promised others <<<"$column"
  read -r -a promised <<<"$promised"
  read -r -a others <<<"$others"
  dir="$work/$name"
  build_folder "$dir" "$(command -v "$compiler")" "$system" "$toolchain_file" \
    "${others[@]}" "${promised[@]}"
  expect "$name: every promised option" "" "$dir"
  for option in "${promised[@]}"; do
    rest=()
    for other in "${promised[@]}"; do [[ $other == "$option" ]] || rest+=("$other"); done
    build_folder "$dir" "$(command -v "$compiler")" "$system" "$toolchain_file" \
      "${others[@]}" "${rest[@]}"
    expect "$name: without $option" "one.cpp: no $option" "$dir"
  done
  # A builder's flags come after the project's: the last of an option and its opposite holds.
  for pair in "-fno-strict-aliasing -fstrict-aliasing" \
    "-fno-delete-null-pointer-checks -fdelete-null-pointer-checks"; do
    read -r option opposite <<<"$pair"
    build_folder "$dir" "$(command -v "$compiler")" "$system" "$toolchain_file" \
      "${others[@]}" "${promised[@]}" "$opposite"
    expect "$name: $option turned off by a later $opposite" \
      "$option (" "$dir"
    grep -qF "turned off by a later $opposite" <<<"$output" ||
      fail "$name: the option that turned $option off is not named"
  done
done
if [[ " ${columns[*]} " == *" gcc|"* ]]; then
  build_folder "$work/gcc" "$(command -v g++)" Linux "" -fstack-clash-protection \
    -ftrivial-auto-var-init=zero -fno-delete-null-pointer-checks -fno-strict-overflow \
    -fno-strict-aliasing -fno-stack-clash-protection -ftrivial-auto-var-init=uninitialized
  expect "gcc: stack clash protection and zeroed variables turned off" \
    "-fstack-clash-protection (stack clash protection) turned off by a later -fno-stack-clash-protection" \
    "$work/gcc"
fi

# A defence the table promises only somewhere: Zig's stack clash protection, on x86-64 Linux
# alone (through a wrapper, as the Zig builds call it).
zig=$("$source/.ci/zig" --dir)/zig
if [[ -x $zig ]]; then
  printf '#!/bin/sh\nexec "%s" c++ "$@"\n' "$zig" >"$work/zig-c++"
  chmod +x "$work/zig-c++"
  others=(-fstrict-flex-arrays=3 -ftrivial-auto-var-init=zero -fno-delete-null-pointer-checks
    -fno-strict-overflow -fno-strict-aliasing)
  for row in "x86_64|x86_64-linux-musl|-fstack-clash-protection|" \
    "x86_64|x86_64-linux-musl||no -fstack-clash-protection" \
    "aarch64|aarch64-linux-musl||"; do
    IFS='|' read -r processor target clash message <<<"$row"
    PROCESSOR=$processor build_folder "$work/zig" "$work/zig-c++" Linux "$source/cmake/zig.cmake" \
      -target "$target" "${others[@]}" ${clash:+"$clash"}
    expect "zig, $target, ${clash:-without -fstack-clash-protection}" "$message" "$work/zig"
  done
else
  echo "skipped the Zig rows: no Zig from .ci/zig (run it to install) to compile them"
fi

finish "check-flags passes each compile with its column's defences and catches each that lacks one"
