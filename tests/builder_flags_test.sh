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

# Builds the program alone into $work/$1 with CXXFLAGS $2 and LDFLAGS $3.
build() {
  rm -rf "${work:?}/$1"
  CXXFLAGS=$2 LDFLAGS=$3 cmake -S "$source" -B "$work/$1" -G Ninja -DBUILD_TESTING=OFF \
    >"$work/$1.log" 2>&1 || { cat "$work/$1.log"; exit 1; }
  cmake --build "$work/$1" --target personal_record >>"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; exit 1; }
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
notes=$(readelf -nW "$work/weakened/CMakeFiles/personal_record.dir/src/main.cpp.o")
grep -q 'IBT' <<<"$notes" && fail "-fcf-protection=none: the objects still carry IBT"

build strengthened "-fstack-protector-all" ""
listing=$(guards "$work/strengthened/personal_record")
grep -q '^guarded' <<<"$listing" || fail "-fstack-protector-all: no function is guarded"
grep '^unguarded' <<<"$listing" && fail "-fstack-protector-all: functions left unguarded (above)"

((failures == 0)) && echo "the builder's flags had the last word"
((failures == 0))
