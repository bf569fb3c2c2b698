#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared check that a program is linked as its row of cmake/targets.txt says
# (check_linked in .ci/targets.sh, which the ports, the Zig ports and the release checker
# run) against small programs that each are linked otherwise: it must fail on each, with
# that defect's own message, and pass each program that is linked as said. The Windows rows
# are built with MinGW-w64, where it is installed.
# Usage: linked_checker_test.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
work=$2
mkdir -p "$work"
cd "$source"
source .ci/targets.sh
source tests/checker_test.sh

printf '#include <stdio.h>\nint main(void) { puts("x"); return 0; }\n' >"$work/plain.c"
printf '#include <iostream>\nint main() { std::cout << "x\\n"; }\n' >"$work/streams.cpp"

# Each row: what, the table's target and linked, the program, and the message expected of a
# defect (empty: the program is linked as said, and must pass).
rows=()
gcc -O2 -o "$work/dynamic" "$work/plain.c"
gcc -O2 -static-pie -o "$work/static-pie" "$work/plain.c"
printf '\0asm\1\0\0\0' >"$work/module.wasm"
rows+=(
  "a static PIE in a static row|x86_64-linux-musl|static|$work/static-pie|"
  "a dynamic PIE in a dynamic row|s390x-linux-gnu|dynamic|$work/dynamic|"
  "a WebAssembly module|wasm32-wasi|wasm|$work/module.wasm|"
  "a dynamic program in a static row|x86_64-linux-musl|static|$work/dynamic|names an interpreter"
  # (position-independent, so a rule that took any PIE for dynamic would pass it)
  "a static PIE in a dynamic row|s390x-linux-gnu|dynamic|$work/static-pie|names no interpreter"
  "an ELF program in a WebAssembly row|wasm32-wasi|wasm|$work/dynamic|not a WebAssembly module"
)
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  x86_64-w64-mingw32-gcc-posix -O2 -o "$work/alone.exe" "$work/plain.c"
  i686-w64-mingw32-gcc-posix -O2 -o "$work/alone-i686.exe" "$work/plain.c"
  # (MinGW-w64's C++ runtime as DLLs: libstdc++-6, libgcc_s_seh-1, libwinpthread-1)
  x86_64-w64-mingw32-g++-posix -O2 -o "$work/runtime-dlls.exe" "$work/streams.cpp"
  rows+=(
    "a Windows program needing only the system's DLLs|x86_64-w64-mingw32|pe|$work/alone.exe|"
    "a Windows program needing MinGW-w64's runtime DLLs|x86_64-w64-mingw32|pe|$work/runtime-dlls.exe|needs the DLLs above beside it"
    "a 32-bit Windows program in an x86-64 row|x86_64-w64-mingw32|pe|$work/alone-i686.exe|not coff-x86-64"
    "an ELF program in a Windows row|x86_64-w64-mingw32|pe|$work/dynamic|not coff-x86-64"
  )
else
  echo "skipped the Windows rows: no x86_64-w64-mingw32-g++-posix here to build them (Debian: mingw-w64)"
fi

for row in "${rows[@]}"; do
  IFS='|' read -r what target linked program message <<<"$row"
  if output=$(check_linked "$program" "$target" "$linked" 2>&1); then
    if [[ -z $message ]]; then
      echo "passed: $what"
    else
      fail "$what: check_linked passed it"
    fi
  elif [[ -z $message ]]; then
    fail "$what: check_linked failed it: $output"
  elif ! grep -qF -- "$message" <<<"$output"; then
    fail "$what: no \"$message\" in: $output"
  else
    echo "caught: $what"
  fi
done

finish "check_linked passes each program linked as its row says and catches each that is not"
