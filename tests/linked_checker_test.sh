#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks of .ci/targets.sh that the ports, the Zig ports and the release checker share:
# that a program is linked as its row of cmake/targets.txt says (check_linked, check_pe,
# check_macho), against small programs that each are linked otherwise, and that a program
# and its build folder pass the defence checks (check_defences), against a folder or program
# with one defect each; and that a target's end-to-end tests skipped as its traits say
# (check_skips), against results with one test run or skipped otherwise. Each defect must be
# caught with its own message, and what is as said must pass. The Windows rows are built with
# MinGW-w64 and the Mach-O ones with the pinned Zig, where they are installed.
# Usage: linked_checker_test.sh <source folder> <scratch folder> [<build folder> <its program>]
set -euo pipefail
source=$1
work=$2
build=${3:-}
good_program=${4:-}
mkdir -p "$work"
cd "$source"
source .ci/targets.sh
source tests/judge.sh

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
  "a row whose linked the table does not know|x86_64-linux-musl|staticc|$work/static-pie|linked 'staticc' is none the table knows"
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

# Mach-O programs, made with the pinned Zig where .ci/zig has installed it; the defects are
# made by changing a good program's header (the PIE flag, the signature's load command).
zig=$(.ci/zig --dir)/zig
lipo=$(command -v llvm-lipo || command -v llvm-lipo-14 || true)
if [[ -x $zig && -n $lipo ]]; then
  printf 'int extra(void) { return 1; }\n' >"$work/extra.c"
  printf 'int extra(void);\nint main(void) { return extra(); }\n' >"$work/needs_extra.c"
  "$zig" cc -target aarch64-macos -O2 -o "$work/arm64" "$work/plain.c"
  "$zig" cc -target x86_64-macos -O2 -o "$work/x86_64" "$work/plain.c"
  "$lipo" -create "$work/x86_64" "$work/arm64" -output "$work/universal"
  "$zig" cc -target aarch64-macos -shared -o "$work/libextra.dylib" "$work/extra.c"
  "$zig" cc -target aarch64-macos -O2 -o "$work/needs-extra" "$work/needs_extra.c" \
    -L"$work" -lextra
  python3 - "$work/arm64" "$work" <<'EOF2'
import struct, sys
good, work = open(sys.argv[1], "rb").read(), sys.argv[2]
magic, _, _, _, commands, _, flags = struct.unpack_from("<7I", good, 0)
assert magic == 0xFEEDFACF, "a 64-bit Mach-O program"
not_pie = bytearray(good)
struct.pack_into("<I", not_pie, 24, flags & ~0x200000)  # MH_PIE
open(work + "/not-pie", "wb").write(not_pie)
unsigned, at = bytearray(good), 32
for _ in range(commands):
    command, size = struct.unpack_from("<II", unsigned, at)
    if command == 0x1D:  # LC_CODE_SIGNATURE, made LC_DYLIB_CODE_SIGN_DRS (the same shape)
        struct.pack_into("<I", unsigned, at, 0x2B)
    at += size
assert unsigned != good, "the good program is signed"
open(work + "/unsigned", "wb").write(unsigned)
EOF2
  rows+=(
    "a Mach-O program for arm64|aarch64-macos|macho|$work/arm64|"
    "a universal Mach-O program|x86_64-macos aarch64-macos|universal|$work/universal|"
    "an x86-64 Mach-O program in an arm64 row|aarch64-macos|macho|$work/x86_64|Mach-O for 'x86_64', not 'arm64'"
    "a Mach-O program that is not position-independent|aarch64-macos|macho|$work/not-pie|not a PIE executable"
    "a Mach-O program needing a library beside libSystem|aarch64-macos|macho|$work/needs-extra|needs more than libSystem"
    "an arm64 Mach-O program without its signature|aarch64-macos|macho|$work/unsigned|carries no code signature"
    "an arm64 Mach-O program as the universal one|x86_64-macos aarch64-macos|universal|$work/arm64|Mach-O for 'arm64', not 'arm64 x86_64'"
  )
else
  echo "skipped the Mach-O rows: no Zig from .ci/zig (run it to install) or no llvm-lipo here to build them"
fi

for row in "${rows[@]}"; do
  IFS='|' read -r what target linked program message <<<"$row"
  if [[ $linked == universal ]]; then
    # (The universal program is checked as the release check checks it: both processors, in its
    # row's order, which is not lipo's.)
    judge "$what" "$message" check_macho "$program" "arm64 x86_64"
  else
    judge "$what" "$message" check_linked "$program" "$target" "$linked"
  fi
done

# check_skips, which the ports and the Zig ports run on their end-to-end tests' results: a
# Windows target under Wine (no terminal, no C error texts, not native) skips the tests
# tests/skips.txt names for those, and runs every other. The results are read, as the ports
# read them, by gtest_results from GoogleTest's own JSON report of them.
windows_results=$work/windows.results
# results_of "TEST OUTCOME"...: the results gtest_results reads from GoogleTest's report of
# those tests (OUTCOME ran, skipped, or not-run: disabled with DISABLED_).
results_of() {
  printf '%s\n' "$@" | python3 -c '
import json, sys
tests = [line.split() for line in sys.stdin]
def case(name, outcome):
    if outcome == "not-run":  # (as GoogleTest reports a test disabled with DISABLED_)
        return {"name": name, "status": "NOTRUN", "result": "SUPPRESSED"}
    return {"name": name, "status": "RUN",
            "result": "SKIPPED" if outcome == "skipped" else "COMPLETED"}
json.dump({"testsuites": [{"name": "Program", "testsuite": [
    case(name.split(".")[1], outcome) for name, outcome in tests]}]}, sys.stdout)' \
    >"$work/report.json"
  "$source/.ci/tooling.py" gtest-results "$work/report.json"
}
windows_tests=("Program.WritesThePromptsAndTheReportForPipedAnswers ran"
  "Program.SurvivesOrReportsEachFailedSystemCall skipped"
  "Program.WaitsWithoutSpinningWherePollAndSelectFail skipped"
  "Program.ReportsEachFailureWithItsOwnReason skipped"
  "Program.EndsLikeAFilterWhenNobodyReadsItsOutput ran"
  "Program.ShowsEachPromptBeforeWaitingAtATerminal skipped"
  "Program.EndOfInputAtATerminalEndsTheDialogue skipped"
  "Program.IsConfinedWhileItWaitsForItsFirstAnswer skipped")
results_of "${windows_tests[@]}" >"$windows_results"
results_of "${windows_tests[@]/%PipedAnswers ran/PipedAnswers not-run}" >"$work/disabled.results"
judge "a test disabled that the traits let run" \
  "Program.WritesThePromptsAndTheReportForPipedAnswers not-run, but" \
  check_skips "$work/disabled.results" windows-text,broken-pipe-error wine
# (each defect: the good results with one line changed)
for row in \
  "the results of a Windows target||" \
  "a test skipped that the traits let run|Program.WritesThePromptsAndTheReportForPipedAnswers ran|Program.WritesThePromptsAndTheReportForPipedAnswers skipped, but" \
  "a test run that the traits say must skip|Program.ShowsEachPromptBeforeWaitingAtATerminal skipped|Program.ShowsEachPromptBeforeWaitingAtATerminal ran, but" \
  "a test that one trait of the two it may run with lets run, skipped|Program.EndsLikeAFilterWhenNobodyReadsItsOutput ran|Program.EndsLikeAFilterWhenNobodyReadsItsOutput skipped, but" \
  "a test the table names missing from the results|-Program.IsConfinedWhileItWaitsForItsFirstAnswer skipped|Program.IsConfinedWhileItWaitsForItsFirstAnswer has no result"; do
  IFS='|' read -r what line message <<<"$row"
  results=$work/changed.results
  if [[ $line == -* ]]; then
    grep -vxF -- "${line#-}" "$windows_results" >"$results"
  elif [[ -n $line ]]; then
    read -r test outcome <<<"$line"
    sed "s/^$test $outcome\$/$test $([[ $outcome == ran ]] && echo skipped || echo ran)/" \
      "$windows_results" >"$results"
  else
    cp "$windows_results" "$results"
  fi
  judge "$what" "$message" check_skips "$results" windows-text,broken-pipe-error wine
done
if check_skips /dev/null terminal native >/dev/null; then
  fail "no results at all: check_skips passed them"
else
  echo "caught: no results at all"
fi

# check_defences, which the ports and the release checker run on each program and its build
# folder: the program's own defences, its folder's objects and compiles, and the C++ runtime,
# each shown reaching it by a folder or a program with one defect. (Given this build's
# program and folder, built without the sanitizers.)
if [[ -n $good_program ]]; then
  defects=$work/defects
  rm -rf "$defects"
  mkdir -p "$defects"
  # A copy of the build folder as far as check_defences reads it, its objects and compiles
  # changed by the commands given.
  folder_copy() {
    local copy=$defects/$1
    mkdir -p "$copy/CMakeFiles"
    cp "$build/CMakeCache.txt" "$build/compile_commands.json" "$copy/"
    cp -r "$build"/CMakeFiles/[0-9]* "$build"/CMakeFiles/personal_record*.dir "$copy/CMakeFiles/"
    echo "$copy"
  }
  no_cet=$(folder_copy no_cet)
  objects=("$no_cet"/CMakeFiles/personal_record*.dir/src/*.o)
  gcc -O2 -fcf-protection=none -c -o "${objects[0]}" "$work/plain.c"
  turned_off=$(folder_copy turned_off)
  sed -i 's/ -c / -fstrict-aliasing -c /' "$turned_off/compile_commands.json"
  printf '\0asm\1\0\0\0\0\0libc++abi: terminating\0' >"$defects/runtime.wasm"
  for row in \
    "the program and its own folder|$good_program|$build|" \
    "a folder with an object lacking the CET property|$good_program|$no_cet|no CET property" \
    "a folder whose compiles end with -fstrict-aliasing|$good_program|$turned_off|turned off by a later -fstrict-aliasing" \
    "a module carrying the C++ runtime|$defects/runtime.wasm|$build|libc++abi"; do
    IFS='|' read -r what program folder message <<<"$row"
    judge "$what" "$message" check_defences "$program" "$folder"
  done
else
  echo "skipped the check_defences rows: given no build folder and program (only a GCC build without the sanitizers gives them: the defence table covers no other build of this machine's, and the sanitizers' runtime fails the checks by design)"
fi

finish "check_linked, check_macho, check_skips and check_defences pass what is as its row says and catch each defect"
