#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C++ runtime checker (.ci/check-runtime) against programs that carry the runtime: a
# program that throws, statically linked with each C++ library this machine has (libstdc++
# with GCC; libc++ and libc++abi with Clang, where installed), symbols kept and stripped. It
# must fail on each, naming what it found, and pass on the given good programs.
# Usage: runtime_checker_test.sh <source folder> <scratch folder> good-program...
set -euo pipefail
source=$1
work=$2
shift 2
checker=$source/.ci/check-runtime
mkdir -p "$work"

source "$source/tests/judge.sh"

# The checker must fail on $2 and name each piece in $3... (one a line).
expect_caught() {
  local name=$1 program=$2 output piece
  shift 2
  if output=$("$checker" "$program" 2>&1); then
    fail "$name: passed, though it carries the C++ runtime"
  fi
  for piece in "$@"; do
    grep -qF "$piece" <<<"$output" || fail "$name: does not name \"$piece\": $output"
  done
}

fixture=$source/tests/fixtures/throws.cpp
g++ -O2 -static-pie -o "$work/libstdc++" "$fixture"
strip -o "$work/libstdc++-stripped" "$work/libstdc++"
expect_caught "libstdc++" "$work/libstdc++" "a C++ personality routine" \
  "the C++ exception runtime" "the demangler" "verbose terminate handler"
expect_caught "libstdc++, stripped" "$work/libstdc++-stripped" "the demangler" \
  "verbose terminate handler"

if [[ -e /usr/lib/llvm-14/lib/libc++abi.a ]]; then
  clang++ -stdlib=libc++ -O2 -static -o "$work/libc++" "$fixture" -lc++abi -lpthread
  strip -o "$work/libc++-stripped" "$work/libc++"
  expect_caught "libc++" "$work/libc++" "a C++ personality routine" "the C++ exception runtime" \
    "the demangler" "libc++abi"
  expect_caught "libc++, stripped" "$work/libc++-stripped" "the demangler" "libc++abi"
else
  echo "libc++ rows not built: libc++abi-14-dev is not installed (.ci/run installs it)"
fi

(($#)) || echo "no good program given: a build with the sanitizers carries their runtime"
for program in "$@"; do
  "$checker" "$program" || fail "$program: the good program did not pass"
done

finish "the C++ runtime checker caught every program that carries the runtime, and passed the good ones"
