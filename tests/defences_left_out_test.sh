#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configure's summary of the defences it left out names exactly those the compiler refuses:
# for each compiler given, each compile and link option of cmake/defences.txt that this
# processor takes is put to the compiler itself (with -Werror, as configure tries it), and
# the options it refuses must be the ones configure says it left out.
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

failures=0
for compiler; do
  log=$work/configure-${compiler##*/}.log
  cmake -S "$source" -B "$work/${compiler##*/}" -DCMAKE_CXX_COMPILER="$compiler" \
    -DBUILD_TESTING=OFF --fresh >"$log" 2>&1 || { cat "$log"; exit 1; }
  said=$(sed -n 's/^-- personal_record: defences left out (the toolchain does not take them): //p' "$log" |
    sed 's/ ([^)]*)//g; s/, /\n/g' | grep -E '^-(f|Wl,)' | sort || true)
  expected=$(refused "$compiler" | sort)
  if [[ $said == "$expected" ]]; then
    expected=${expected//$'\n'/ }
    echo "$compiler: configure says it left out what the compiler refuses: ${expected:-nothing}"
  else
    echo "$compiler: configure says it left out [${said//$'\n'/ }], the compiler refuses" \
      "[${expected//$'\n'/ }] (its log: $log)"
    failures=$((failures + 1))
  fi
done
((failures == 0))
