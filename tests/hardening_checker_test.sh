#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The defence checker (.ci/check-hardening) against programs that each lack one defence: it
# must fail on each, with that defect's own message, and pass on the good program. The
# defective programs are the project's own, built with one defence turned off by the
# builder's flags, or a good program with a few bytes changed; the Windows and AArch64 rows
# are built with the cross compilers, where they are installed.
# Usage: hardening_checker_test.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
work=$2
checker=$source/.ci/check-hardening
mkdir -p "$work"

source "$source/tests/judge.sh"

# Builds the program with the builder's flags CXXFLAGS $3 and LDFLAGS $4 and CMake options
# $5..., in the build folder $work/$2 (configured once: a variant only configures again with
# its flags, and finds every check's result kept), and copies the program and its objects into
# $work/$1.
build() {
  local name=$1 folder=$work/$2 cxxflags=$3 ldflags=$4
  shift 4
  rm -rf "${work:?}/$name"
  cmake -S "$source" -B "$folder" -G Ninja -DBUILD_TESTING=OFF -DPERSONAL_RECORD_STATIC=ON \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@" \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; exit 1; }
  cmake --build "$folder" --target personal_record >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; exit 1; }
  mkdir -p "$work/$name"
  cp "$folder"/personal_record* "$work/$name/"
  cp "$folder"/CMakeFiles/personal_record.dir/src/*.o* "$work/$name/"
}

# The checker must fail on the files $3... and print each line of $2 (one message a line).
expect_caught() {
  local what=$1 messages=$2 output
  shift 2
  if output=$("$checker" "$@" 2>&1); then
    fail "$what: the checker passed it"
    echo "$output"
    return
  fi
  while IFS= read -r message; do
    grep -qF -- "$message" <<<"$output" || { fail "$what: no \"$message\" in:"; echo "$output"; }
  done <<<"$messages"
  echo "caught: $what"
}

expect_passed() {
  local what=$1 output
  shift
  output=$("$checker" "$@" 2>&1) || { fail "$what: the checker failed it"; echo "$output"; return; }
  echo "passed: $what"
}

# A copy of ELF program $1 whose GNU_RELRO segment covers only its first 8 bytes: the GOT
# then lies outside it.
shrink_relro() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[4] == 2 and data[5] == 1, "a 64-bit little-endian ELF file"
phoff, = struct.unpack_from("<Q", data, 0x20)
phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
for i in range(phnum):
    at = phoff + i * phentsize
    if struct.unpack_from("<I", data, at)[0] == 0x6474E552:  # PT_GNU_RELRO
        struct.pack_into("<QQ", data, at + 0x20, 8, 8)  # p_filesz, p_memsz
open(sys.argv[2], "wb").write(data)
EOF
  chmod +x "$2"
}

# A copy of PE program $1 with DllCharacteristics flag $3 (a number) cleared.
clear_pe_flag() {
  python3 - "$1" "$2" "$3" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe, = struct.unpack_from("<I", data, 0x3C)
at = pe + 24 + 70  # the optional header's DllCharacteristics (PE32 and PE32+ alike)
flags, = struct.unpack_from("<H", data, at)
assert flags & int(sys.argv[3]), "the flag is set in the good program"
struct.pack_into("<H", data, at, flags & ~int(sys.argv[3]))
open(sys.argv[2], "wb").write(data)
EOF
}

# ---- ELF programs and objects for this machine (x86-64), made by the project's own build.
build good linux "" ""
good=$work/good/personal_record
expect_passed "the good program" "$good"

build no_stack_protector linux "-fno-stack-protector" ""
expect_caught "built with -fno-stack-protector" \
  "no stack protector in the program's own code" "$work/no_stack_protector/personal_record"

build plain_stack_protector linux "-fstack-protector" ""
expect_caught "built with the plain -fstack-protector" \
  "only -fstack-protector's reach" "$work/plain_stack_protector/personal_record"

build no_fortify linux "-U_FORTIFY_SOURCE" ""
expect_caught "built without FORTIFY" \
  "no FORTIFY checks in the program's own code" "$work/no_fortify/personal_record"

build executable_stack linux "" "-Wl,-z,execstack"
expect_caught "linked with an executable stack" \
  "executable stack" "$work/executable_stack/personal_record"

build lazy_binding linux "" "-Wl,-z,lazy"
expect_caught "linked to bind lazily" "no BIND_NOW" "$work/lazy_binding/personal_record"

build fixed_address linux "-fno-PIE" "-no-pie" -DPERSONAL_RECORD_STATIC=OFF
expect_caught "linked at a fixed address" \
  "not position-independent (ELF type is not DYN)
loaded at the same address twice" "$work/fixed_address/personal_record"

# (--no-as-needed keeps libm and the C++ runtime libraries the driver adds, which it uses not)
# (--no-as-needed keeps libm, and the C++ libraries the driver adds, though it uses none)
build needless_library linux_dynamic "" "-Wl,--no-as-needed -lm" -DPERSONAL_RECORD_STATIC=OFF
expect_caught "linked with a library it does not use" \
  "needs more than the C library: " "$work/needless_library/personal_record"

shrink_relro "$good" "$work/got_outside_relro"
expect_caught "the GOT outside GNU_RELRO" "lies outside GNU_RELRO" "$work/got_outside_relro"

build no_cet linux "-fcf-protection=none" ""
expect_caught "objects built with -fcf-protection=none" \
  "no CET property (its own code)" "$work"/no_cet/main.cpp.o
expect_passed "the good program's objects" "$work"/good/*.o

# ---- An AArch64 object without BTI and PAC, and one with them.
if command -v aarch64-linux-gnu-g++ >/dev/null; then
  for protection in none standard; do
    aarch64-linux-gnu-g++ -std=c++20 -O2 -I"$source/src" -mbranch-protection=$protection \
      -c "$source/src/report.cpp" -o "$work/report-$protection.o"
  done
  expect_caught "an AArch64 object without BTI and PAC" "no BTI and PAC property" \
    "$work/report-none.o"
  expect_passed "an AArch64 object with BTI and PAC" "$work/report-standard.o"
else
  echo "skipped the AArch64 rows: no aarch64-linux-gnu-g++ here (Debian: g++-aarch64-linux-gnu)"
fi

# ---- A static RISC-V program, whose calls name no callee (auipc and jalr pairs) and which
# imports nothing: the stack protector must be seen in its objects' relocations, as -strong
# reaches it (Zig's musl programs for RISC-V and MIPS are such). A static glibc program stands
# in for one (Debian has no static PIE for RISC-V): only what the checker says of the stack
# protector is judged.
if command -v riscv64-linux-gnu-g++ >/dev/null; then
  echo 'int main() { return 0; }' >"$work/static-riscv64.c"
  riscv64-linux-gnu-gcc -static -O2 "$work/static-riscv64.c" -o "$work/static-riscv64"
  # (The reader's buffers, which the plain -fstack-protector guards too, and the platform
  # file's read_would_wait, which only -strong guards.)
  for protection in strong:stack-protector-strong plain:stack-protector none:no-stack-protector; do
    for file in input platform_posix; do
      riscv64-linux-gnu-g++ -std=c++20 -O2 -I"$source/src" -f"${protection#*:}" \
        -c "$source/src/$file.cpp" -o "$work/riscv64-${protection%%:*}-$file.o"
    done
  done
  expect_caught "a static RISC-V program whose objects call no stack protector" \
    "no stack protector in the program's own code: none of the objects given calls it" \
    "$work/static-riscv64" "$work"/riscv64-none-*.o
  expect_caught "a static RISC-V program whose objects have the plain -fstack-protector" \
    "only -fstack-protector's reach: platform::read_would_wait, which -strong guards, is not guarded in the objects given" \
    "$work/static-riscv64" "$work"/riscv64-plain-*.o
  # (It fails for its fixed address, its lazy binding: but it says nothing of the stack.)
  output=$("$checker" "$work/static-riscv64" "$work"/riscv64-strong-*.o 2>&1) || true
  if grep -q 'stack protector' <<<"$output"; then
    fail "a static RISC-V program whose objects have -fstack-protector-strong: the checker said:"
    echo "$output"
  else
    echo "passed: a static RISC-V program whose objects have -fstack-protector-strong (its stack protector)"
  fi
else
  echo "skipped the RISC-V rows: no riscv64-linux-gnu-g++ here (Debian: g++-riscv64-linux-gnu)"
fi

# ---- Windows programs: each of the three DllCharacteristics flags cleared in turn, and one
# built without the stack protector. (The flags: DYNAMIC_BASE 0x40, NX_COMPAT 0x100,
# HIGH_ENTROPY_VA 0x20.)
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  windows() {
    build "$1" windows "$2" "" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/cross.cmake" \
      -DPERSONAL_RECORD_TARGET=x86_64-w64-mingw32
  }
  windows good_windows ""
  exe=$work/good_windows/personal_record.exe
  expect_passed "the good Windows program" "$exe"
  for flag in DYNAMIC_BASE:64 NX_COMPAT:256 HIGH_ENTROPY_VA:32; do
    clear_pe_flag "$exe" "$work/without_${flag%:*}.exe" "${flag#*:}"
    expect_caught "a Windows program without ${flag%:*}" \
      "no ${flag%:*} in DllCharacteristics" "$work/without_${flag%:*}.exe"
  done
  # The ports and the release check a Windows program through check_defences, which must
  # hand it to this checker: with its good build folder, only the program's flag is wrong.
  judge "check_defences on a Windows program without NX_COMPAT" \
    "no NX_COMPAT in DllCharacteristics" \
    "$source/.ci/tooling.py" check-defences "$work/without_NX_COMPAT.exe" "$work/windows"
  windows windows_no_stack_protector "-fno-stack-protector"
  expect_caught "a Windows program built with -fno-stack-protector" \
    "no stack protector in the program's own code" \
    "$work/windows_no_stack_protector/personal_record.exe"
else
  echo "skipped the Windows rows: no x86_64-w64-mingw32-g++-posix here (Debian: mingw-w64)"
fi

finish "the checker caught every defect and passed the good files"
