#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configure's summary of the defences it left out names each one the compiler refuses: for
# each compiler given, each compile and link option of cmake/defences.txt is put to the
# compiler itself (with -Werror, as configure tries it); each it refuses must be named,
# either as left out (tried and refused) or as one the table has its toolchain do without,
# and each named as left out must be refused.
# Usage: defences_left_out_test.sh <source folder> <scratch folder> <C++ compiler>...
set -euo pipefail
source=$1
work=$2
shift 2
mkdir -p "$work"
program=$work/program.cpp
echo 'int main() {}' >"$program"

# The options configure tries here (x86-64 Linux): the table's, less those another
# processor's (-mbranch-protection), the preprocessor's and position independence's.
mapfile -t options < <("$source/.ci/check-flags" --options | grep -E '^-(f|Wl,)' | grep -vxE -- '-fPIE')
((${#options[@]} > 0)) || { echo "cmake/defences.txt gave no option to try"; exit 1; }

# refused COMPILER: each option COMPILER does not take without a word.
refused() {
  local option
  for option in "${options[@]}"; do
    if [[ $option == -Wl,* ]]; then
      "$1" -Werror -Wl,--fatal-warnings "$option" "$program" -o "$work/a.out" 2>/dev/null ||
        echo "$option"
    else
      "$1" -Werror "$option" -c "$program" -o "$work/a.o" 2>/dev/null || echo "$option"
    fi
  done
}

# options LINE_START LOG: the options named on configure's line that starts so (each item's
# first word; a row of several options names them all), one a line, sorted.
named() {
  sed -n "s|^-- personal_record: $1||p" "$2" | sed 's/ ([^)]*)//g; s/, /\n/g; s/ /\n/g' |
    grep -E '^-(f|Wl,)' | sort -u || true
}

failures=0
for compiler; do
  log=$work/configure-${compiler##*/}.log
  cmake -S "$source" -B "$work/${compiler##*/}" -DCMAKE_CXX_COMPILER="$compiler" \
    -DBUILD_TESTING=OFF --fresh >"$log" 2>&1 || { cat "$log"; exit 1; }
  # What configure tried and the compiler refused; and what the table has the compiler's
  # toolchain do without, where it names that toolchain.
  left_out=$(named 'defences left out (the toolchain does not take them): ' "$log")
  done_without=$(named 'defences the toolchain [a-z]* does without (cmake/defences.txt): ' "$log")
  refused=$(refused "$compiler" | sort)
  unsaid=$(comm -23 <(echo "$refused") <(sort -u <<<"$left_out"$'\n'"$done_without"))
  taken=$(comm -23 <(echo "$left_out") <(echo "$refused"))
  if [[ -z ${unsaid//$'\n'/} && -z ${taken//$'\n'/} ]]; then
    echo "$compiler: configure names each option it refuses: ${refused//$'\n'/ }"
  else
    [[ -z ${unsaid//$'\n'/} ]] ||
      echo "$compiler: refuses ${unsaid//$'\n'/ }, which configure does not say it left out"
    [[ -z ${taken//$'\n'/} ]] ||
      echo "$compiler: takes ${taken//$'\n'/ }, which configure says it does not"
    echo "(configure's log: $log)"
    failures=$((failures + 1))
  fi
done
((failures == 0))
