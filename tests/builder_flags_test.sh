#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A builder's own flags have the last word over the project's defences, as dpkg-buildflags and
# a packager expect: configured with CXXFLAGS and LDFLAGS that turn the defences off, the
# program has none of them; with a stronger stack protector, every function is guarded.
# Usage: builder_flags_test.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
work=$2
mkdir -p "$work"

# Builds the program alone with CXXFLAGS $2, LDFLAGS $3 and CMake options $4..., and copies it,
# its objects and the build's log into $work/$1. Every build is made in one folder: each
# configures it again with its own flags and build type, and finds every check's result kept.
build() {
  local name=$1 cxxflags=$2 ldflags=$3 log=$work/$1.log
  shift 3
  rm -rf "${work:?}/$name"
  cmake -S "$source" -B "$work/folder" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" >"$log" 2>&1 ||
    { cat "$log"; exit 1; }
  cmake --build "$work/folder" --target personal_record >>"$log" 2>&1 || { cat "$log"; exit 1; }
  # The project's flags and the builder's meet without a word (no macro defined twice).
  if grep 'warning:' "$log"; then
    echo "$name: the build gave warnings"
    exit 1
  fi
  mkdir -p "$work/$name"
  cp "$work/folder/personal_record" "$work/folder"/CMakeFiles/personal_record.dir/src/*.o \
    "$work/$name/"
}

# For each of the program's own functions (C++ names, and main) that returns, "guarded" or
# "unguarded" and its name: the stack protector checks a function's canary before it returns.
guards() {
  objdump -d --no-show-raw-insn -C "$1" | awk '
    function report() { if (own && returns) print (guarded ? "guarded" : "unguarded"), name }
    /^[0-9a-f]+ <.*>:$/ {
      report()
      name = $0; own = ($0 ~ /::/ || $0 ~ /<main>:$/); guarded = 0; returns = 0
    }
    /__stack_chk_fail/ { guarded = 1 }
    /\tret/ { returns = 1 }
    END { report() }'
}

# The FORTIFY level the program was compiled with, read off its code (x86-64), at the call
# that formats its messages: from level 2 up, glibc passes the level less one as the flag of
# that checked call, in %edx; below it, the compiler, which sees the buffer is large enough,
# calls the plain vsnprintf. Empty if there is no such call.
fortify_level() {
  local flag
  flag=$(objdump -d --no-show-raw-insn -C "$1" | awk '
    /^[0-9a-f]+ <.*>:$/ { inside = ($0 ~ /error_line(_after)?\(/); flag = "" }
    inside && /xor +%edx,%edx/ { flag = "0" }
    inside && /mov +\$0x[0-9a-f]+,%edx/ { match($0, /\$0x[0-9a-f]+/); flag = substr($0, RSTART + 1, RLENGTH - 1) }
    inside && /call.*<_*v?snprintf_chk>/ { print flag; exit }
    inside && /call.*<_*v?snprintf>/ { print "plain"; exit }')
  case $flag in
    "") ;;
    plain) echo "below 2" ;;
    *) echo $((flag + 1)) ;;
  esac
}

failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

build weakened "-fno-stack-protector -fcf-protection=none" "-Wl,-z,lazy"
program=$work/weakened/personal_record
listing=$(guards "$program")
grep -q '^guarded' <<<"$listing" && fail "-fno-stack-protector: functions still guarded:" &&
  grep '^guarded' <<<"$listing"
dynamic=$(readelf -dW "$program")
grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" && fail "-Wl,-z,lazy: the program still binds now"
notes=$(readelf -nW "$work/weakened/main.cpp.o")
grep -q 'IBT' <<<"$notes" && fail "-fcf-protection=none: the objects still carry IBT"

build strengthened "-fstack-protector-all" ""
listing=$(guards "$work/strengthened/personal_record")
grep -q '^guarded' <<<"$listing" || fail "-fstack-protector-all: no function is guarded"
grep '^unguarded' <<<"$listing" && fail "-fstack-protector-all: functions left unguarded (above)"

# FORTIFY: level 3 by the project's own choice, in a Release build and in one of type None
# whose flags optimise (as dpkg-buildflags' do); a level the builder gives is kept.
check_fortify() {
  local name=$1 expected=$2 level
  level=$(fortify_level "$work/$name/personal_record")
  [[ $level == "$expected" ]] || fail "$name: FORTIFY level '$level', expected $expected"
}
build release "" ""
check_fortify release 3
build none_optimised "-O2" "" -DCMAKE_BUILD_TYPE=None
check_fortify none_optimised 3
build fortify_one "-D_FORTIFY_SOURCE=1" ""
check_fortify fortify_one "below 2"
# A build type whose flags do not optimise gets none, and configure says so.
build debug "" "" -DCMAKE_BUILD_TYPE=Debug
grep -q 'FORTIFY_SOURCE: none' "$work/debug.log" || fail "Debug: configure did not say FORTIFY is left out"

((failures == 0)) && echo "the builder's flags had the last word"
((failures == 0))
