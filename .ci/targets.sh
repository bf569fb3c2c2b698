# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the CI and release scripts share, sourced by them from the project's root: the targets
# (cmake/targets.txt), the project's version, the checks that a program is what its row says
# it is, and a pool that runs jobs two at a time.

# The targets, read by .ci/targets.py: `target_columns` names the columns in order, so that
# `read -r "${target_columns[@]}"` reads a row; `target_rows [COLUMN=VALUE | COLUMN=!VALUE]...`
# prints the rows with (or without) those values. (The table is read once here, so that a
# fault in it stops the sourcing script, not just the loop a row is read in.)
target_columns_line=$(.ci/targets.py columns) && .ci/targets.py rows >/dev/null || return 1
# shellcheck disable=SC2034 # (read by the scripts that source this)
read -r -a target_columns <<<"$target_columns_line"
target_rows() { .ci/targets.py rows "$@"; }
project_version() { .ci/targets.py version; }

# cause LOG: the first failure in LOG (.ci/first-failure), and where the whole of it is.
cause() {
  .ci/first-failure "$1"
  echo "(the whole log: $1)"
}

# The DLLs that every Windows (10 and later) has: a program needing only these runs alone.
windows_system_dlls='kernel32|msvcrt|advapi32|ntdll|ucrtbase|api-ms-win-.*'

# check_linked PROGRAM TARGET LINKED: whether PROGRAM, built for TARGET, is linked as the
# table says (LINKED); says what is wrong otherwise.
check_linked() {
  local program=$1 cpu=${2%%-*} linked=$3
  case $linked in
    static)
      if grep -q INTERP <<<"$(readelf -lW "$program")"; then
        echo "$program: names an interpreter, yet it is to be static"
        return 1
      fi
      ;;
    dynamic)
      # (A toolchain that learns to make a static PIE changes its row.)
      if ! grep -q INTERP <<<"$(readelf -lW "$program")"; then
        echo "$program: names no interpreter, yet its row says dynamic"
        return 1
      fi
      ;;
    pe) check_pe "$program" "$cpu" ;;
    macho) check_macho "$program" "${cpu/aarch64/arm64}" ;;
    wasm)
      [[ $(head -c 4 "$program" | od -An -tx1 | tr -d ' ') == 0061736d ]] ||
        { echo "$program: not a WebAssembly module"; return 1; }
      ;;
    *) echo "$program: linked '$linked' is none the table knows"; return 1 ;;
  esac
}

# check_pe PROGRAM CPU: a Windows program for CPU (x86_64, i686, aarch64) that needs only the
# system's DLLs.
check_pe() {
  local program=$1 format dlls
  case $2 in
    x86_64) format=coff-x86-64 ;;
    i686) format=coff-i386 ;;
    aarch64) format=coff-arm64 ;;
  esac
  [[ $(llvm-objdump -f "$program") == *"file format ${format:-?}"* ]] ||
    { echo "$program: not ${format:-a Windows program for $2}"; return 1; }
  dlls=$(llvm-objdump -p "$program" | sed -n 's/^ *DLL Name: //p')
  if grep -viE "^($windows_system_dlls)\.dll$" <<<"$dlls"; then
    echo "$program needs the DLLs above beside it"
    return 1
  fi
}

# check_macho PROGRAM CPUS: a Mach-O position-independent executable for each of CPUS (lipo's
# names, in any order: "arm64 x86_64" for a universal program) and no other, that needs only
# libSystem; an arm64 one carries its code signature.
check_macho() {
  local program=$1 cpus archs headers libraries
  local lipo
  lipo=$(command -v llvm-lipo || command -v llvm-lipo-14)
  cpus=$(tr ' ' '\n' <<<"$2" | sort | xargs)
  archs=$("$lipo" -archs "$program" | tr ' ' '\n' | sort | xargs)
  [[ $archs == "$cpus" ]] || { echo "$program: Mach-O for '$archs', not '$cpus'"; return 1; }
  headers=$(llvm-objdump --macho --private-header --arch=all "$program" | grep MH_MAGIC)
  (($(grep -c ' EXECUTE .* PIE' <<<"$headers") == $(wc -w <<<"$cpus"))) ||
    { echo "$program: not a PIE executable for each processor"; return 1; }
  libraries=$(llvm-objdump --macho --dylibs-used --arch=all "$program" |
    grep -v ':$' | awk '{ print $1 }' | sort -u)
  [[ $libraries == /usr/lib/libSystem.B.dylib ]] ||
    { echo "$program needs more than libSystem: $libraries"; return 1; }
  if [[ $cpus == *arm64* ]] &&
    ! grep -q LC_CODE_SIGNATURE <<<"$(llvm-objdump --macho --private-headers --arch=arm64 "$program")"; then
    echo "$program: its arm64 program carries no code signature"
    return 1
  fi
}

# check_skips RESULTS TRAITS RUNS: whether the end-to-end tests of a target (TRAITS and RUNS:
# its row's columns) skipped as tests/skips.txt says, from RESULTS: a line "TEST ran" or
# "TEST skipped" for each test that ran (other suites' tests are not judged). Says each test
# that skipped or ran otherwise.
check_skips() {
  local results=$1 traits=",$2," runs=$3
  [[ $runs == native ]] && traits+="native,"
  awk -v traits="$traits" '
    FNR == NR {
      if ($0 ~ /^[ \t]*(#|$)/) next
      runs = 0
      for (i = 2; i <= NF; i++) if (index(traits, "," $i ",")) runs = 1
      expected[$1] = runs ? "ran" : "skipped"
      next
    }
    $1 ~ /^Program\./ {
      want = ($1 in expected) ? expected[$1] : "ran"
      if ($2 != want) {
        printf "%s %s, but the target'"'"'s traits (%s) say it is to be %s\n", $1, $2,
          substr(traits, 2, length(traits) - 2), want
        wrong++
      }
      judged++
    }
    END {
      if (!judged) { print "no end-to-end test result to judge"; exit 1 }
      if (!wrong) printf "each end-to-end test ran or skipped as the target'"'"'s traits say\n"
      exit wrong > 0
    }' tests/skips.txt "$results"
}

# gtest_results JSON: "TEST ran" or "TEST skipped" for each test of a GoogleTest JSON report.
gtest_results() {
  python3 -c '
import json, sys
for suite in json.load(open(sys.argv[1]))["testsuites"]:
    for test in suite["testsuite"]:
        print(suite["name"] + "." + test["name"], "skipped" if test.get("result") == "SKIPPED" else "ran")
' "$1"
}

# configure DIR OPTION...: configures the build folder DIR (a new one twice: CMake's second
# pass over a new folder changes its cache, which a check kept on that cache (.ci/once) would
# otherwise find changed when a later command configures the folder again with the same
# options).
configure() {
  local dir=$1 new=
  shift
  [[ -e $dir/CMakeCache.txt ]] || new=yes
  cmake -S . -B "$dir" "$@" || return 1
  [[ -z $new ]] || cmake -S . -B "$dir" "$@" >/dev/null
}

# check_defences PROGRAM DIR: .ci/check-hardening on an ELF or Windows PROGRAM and the
# project's own objects built in DIR (they show what a program linked without symbols cannot),
# then, on any, .ci/check-flags on DIR's compiles (the defences that leave no trace in code)
# and .ci/check-runtime. (check-hardening reads no WebAssembly module, which has no native
# code: its sandbox keeps the stack and the code apart from the memory a program can write;
# nor Mach-O.)
check_defences() {
  local program=$1 dir=$2
  case $(head -c 4 "$program" | od -An -c | tr -d ' ') in
    177ELF | MZ*)
      local objects=("$dir"/CMakeFiles/personal_record*.dir/src/*.o*)
      .ci/check-hardening "$program" "${objects[@]}" || return 1
      ;;
  esac
  .ci/check-flags "$dir" || return 1
  .ci/check-runtime "$program"
}

# Wine: one server for the prefix, kept running, so that each Windows program starts at once.
# Without it every program boots Wine anew (the server, services.exe, rpcss.exe, explorer.exe,
# ...) and writes the registry back when it ends: seconds each, for hundreds of programs.
# `wine_server_keep` makes the prefix where there is none (a new machine), then starts the
# server with `wineserver --persistent`, or uses the one that a calling script kept (its pid
# in wine_server, which a started script inherits; lower-case, so that .ci/once's keys leave
# it out). `wine_server_end` stops the server if this script started it. Each fails loudly.
wine_prefix() { echo "${WINEPREFIX:-$HOME/.wine}"; }

# wine_server_of PREFIX: the pid of the server running for PREFIX, if one is. A server works
# in a folder named after its prefix's device and inode (under /tmp/.wine-<uid>, or with
# Debian's Wine under /tmp/wine-XXXXXX), and holds a POSIX lock on the file `lock` there for
# as long as it runs: the lock's holder is the server. (Not its working folder: while it loads
# or saves the registry, that is the prefix itself.)
wine_server_of() {
  local device inode folder lock holder
  read -r device inode < <(stat -c '%d %i' "$1") || return 1
  folder=server-$(printf '%x-%x' "$device" "$inode")
  for lock in /tmp/.wine-"$(id -u)"/"$folder"/lock /tmp/wine-*/"$folder"/lock; do
    read -r device inode < <(stat -c '%d %i' "$lock" 2>/dev/null) || continue
    # (/proc/locks names the file as major:minor:inode, the device's numbers in hex.)
    holder=$(awk -v file="$(printf '%02x:%02x:%d' $(((device >> 8) & 0xfff)) \
      $(((device & 0xff) | ((device >> 12) & 0xfff00))) "$inode")" \
      '$2 == "POSIX" && $6 == file { print $5; exit }' /proc/locks)
    [[ -n $holder ]] && echo "$holder" && return 0
  done
  return 1
}

wine_server_keep() {
  if [[ -n ${wine_server:-} ]]; then
    [[ $(wine_server_of "$(wine_prefix)") == "$wine_server" ]] && return 0
    echo "the Wine server kept for $(wine_prefix) (pid $wine_server) is not running" >&2
    return 1
  fi
  local prefix log
  prefix=$(wine_prefix)
  if [[ ! -e $prefix/system.reg ]]; then
    # (No Mono or Gecko: nothing here uses .NET or HTML, and their installers would ask.)
    log=$(mktemp)
    if ! WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init </dev/null >"$log" 2>&1 ||
      ! wineserver --wait </dev/null || [[ ! -e $prefix/system.reg ]]; then
      cat "$log"
      rm -f "$log"
      echo "Wine could not make its prefix $prefix" >&2
      return 1
    fi
    rm -f "$log"
  fi
  # (A server left by an earlier Wine program, or by a run that was stopped, is ended first:
  # a persistent one would never end by itself.)
  if wine_server_of "$prefix" >/dev/null; then
    wineserver --kill </dev/null || { echo "could not end the Wine server of $prefix" >&2; return 1; }
  fi
  wineserver --persistent </dev/null ||
    { echo "wineserver --persistent failed for $prefix" >&2; return 1; }
  wine_server=$(wine_server_of "$prefix") ||
    { echo "no Wine server runs for $prefix after wineserver --persistent" >&2; return 1; }
  # The first program starts Wine's services (services.exe, winedevice.exe, ...), which the
  # kept server keeps running and which inherit that program's descriptors: started here,
  # with none of a test's pipes, whose reader would otherwise wait for them to close.
  log=$(mktemp)
  if ! WINEDEBUG=-all wine cmd /c exit </dev/null >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "Wine's services did not start under the kept server for $prefix" >&2
    return 1
  fi
  rm -f "$log"
  wine_server_owner=$BASHPID
  export wine_server
}

# wine_server_end: stops the server kept by this script; fails if it stopped before, which
# would have made later programs boot Wine again (each under a server of its own).
wine_server_end() {
  [[ -n ${wine_server:-} && ${wine_server_owner:-} == "$BASHPID" ]] || return 0
  local running
  running=$(wine_server_of "$(wine_prefix)") || running=none
  if [[ $running != "$wine_server" ]]; then
    echo "the Wine server kept since the start (pid $wine_server) had stopped; now: $running" >&2
    return 1
  fi
  wineserver --kill </dev/null || { echo "could not end the Wine server (pid $wine_server)" >&2; return 1; }
  echo "every Windows program ran under one Wine server for $(wine_prefix) (pid $wine_server)"
  unset wine_server wine_server_owner
}

# The pool: `pool_add ON_END LABEL COMMAND...` runs COMMAND in the background, two at a time
# (emulators and configure steps wait a lot; two cores here): with two running, it first
# waits for one and calls `ON_END LABEL STATUS` for it. `pool_drain ON_END` waits for the
# rest.
pool_size=2
declare -A pool_jobs=()
pool_add() {
  local on_end=$1 label=$2
  shift 2
  while ((${#pool_jobs[@]} >= pool_size)); do pool_wait_one "$on_end"; done
  "$@" &
  pool_jobs[$!]=$label
}
pool_wait_one() {
  local pid status label
  wait -n -p pid "${!pool_jobs[@]}" && status=0 || status=$?
  label=${pool_jobs[$pid]}
  unset "pool_jobs[$pid]"
  "$1" "$label" "$status"
}
pool_drain() {
  while ((${#pool_jobs[@]})); do pool_wait_one "$1"; done
}
