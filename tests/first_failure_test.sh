#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/first-failure against logs that each hold one kind of failure, buried after other
# output: it must show that failure's own lines, first, and not a later one's.
# Usage: tests/first_failure_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/judge.sh

noise() { for i in $(seq 200); do echo "[$i/200] Building CXX object src/part$i.cpp.o"; done; }

{
  noise
  echo "      Start 2: input_test"
  echo " 2/3 Test #2: input_test .......................***Failed    0.01 sec"
  echo "../tests/input_test.cpp:74: Failure"
  echo "Expected equality of these values: the first"
  echo "[  FAILED  ] ByteRuns.ClassesAgreeWithTheCLocaleForEveryByte (0 ms)"
  echo "[  FAILED  ] 1 test, listed below:"
  echo "[  FAILED  ] ByteRuns.ClassesAgreeWithTheCLocaleForEveryByte"
  echo "      Start 3: oracle_test"
  echo " 3/3 Test #3: oracle_test ......................***Failed    0.01 sec"
  echo "../tests/oracle_test.cpp:99: Failure"
  echo "Expected equality of these values: the second"
  echo
  echo "The following tests FAILED:"
  echo "	  2 - input_test (Failed)"
  echo "	  3 - oracle_test (Failed)"
  echo "Errors while running CTest"
} >"$work/ctest.log"
{
  noise
  echo "Traceback (most recent call last):"
  echo '  File "packaging/release", line 229, in make'
  echo "    version = targets.version()"
  echo "UnboundLocalError: cannot access local variable 'targets'"
  echo "release: 14 files in dist/"
} >"$work/traceback.log"
{
  noise
  echo "src/main.cpp:12:3: error: 'prnt' was not declared in this scope"
  noise
  echo "src/report.cpp:7:1: error: a later error of the same build"
  echo "ninja: build stopped: subcommand failed."
} >"$work/compiler.log"
{ noise; echo "the last words"; } >"$work/plain.log"

# expect WHAT LOG WANTED [UNWANTED]: the excerpt holds the line WANTED, and not UNWANTED.
expect() {
  local excerpt
  excerpt=$(.ci/first-failure "$2")
  if ! grep -qF -- "$3" <<<"$excerpt"; then
    fail "$1: no \"$3\" in: $excerpt"
  elif [[ -n ${4:-} ]] && grep -qF -- "$4" <<<"$excerpt"; then
    fail "$1: shows \"$4\", a later failure's"
  elif (($(wc -l <<<"$excerpt") > 40)); then
    fail "$1: more than a screenful"
  else
    echo "shown first: $1"
  fi
}
expect "CTest's first failed test" "$work/ctest.log" "the first" "the second"
expect "CTest's summary" "$work/ctest.log" "3 - oracle_test (Failed)"
# (A cross build's CTest test is a whole program: the cases that failed in it come first.)
expect "the failed GoogleTest case" "$work/ctest.log" \
  "failed: ByteRuns.ClassesAgreeWithTheCLocaleForEveryByte"
[[ $(.ci/first-failure "$work/ctest.log" | head -n 1) == "failed: ByteRuns."* ]] ||
  fail "the failed case is not the first line"
expect "a Python traceback, whole" "$work/traceback.log" "UnboundLocalError" "files in dist"
expect "a compiler's error, the first" "$work/compiler.log" "error: 'prnt' was not declared" \
  "a later error"
expect "a log with no failure named: its end" "$work/plain.log" "the last words" "part1.cpp"
finish "first-failure shows each failure's own lines first"
