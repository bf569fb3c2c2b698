#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A released target is its row of cmake/targets.txt and nothing else: in a scratch copy of
# the tooling, one more row released (riscv64, today built and tested but not released)
# reaches the README's table of release files, docs/platforms.md's table and the release's
# list of files, with no line of code changed.
# Usage: tests/target_row_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cmake" "$work/.ci" "$work/packaging"
cp CMakeLists.txt "$work/"
cp .ci/tooling.py .ci/kernel.py "$work/.ci/"
cp packaging/release packaging/carried.py "$work/packaging/"
# The riscv64 row with a release name, an archive and the words for whom it is.
awk '$1 == "riscv64-linux-gnu" { $(NF - 2) = "linux-riscv64"; $(NF - 1) = "tar.gz"; $NF = "Linux_on_64-bit_RISC-V" } { print }' \
  cmake/targets.txt >"$work/cmake/targets.txt"
cmp -s cmake/targets.txt "$work/cmake/targets.txt" && { echo "no riscv64-linux-gnu row to release"; exit 1; }
version=$(.ci/tooling.py version)
file=personal_record-$version-linux-riscv64.tar.gz

failures=0
expect() {  # expect WHAT LINE OUTPUT: OUTPUT holds LINE whole
  if grep -qxF -- "$2" <<<"$3"; then
    echo "$1: takes the new row"
  else
    printf '%s: no line\n  %s\nin\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
expect "the README's table (packaging/release table)" "| \`$file\` | Linux on 64-bit RISC-V |" \
  "$("$work/packaging/release" table)"
expect "docs/platforms.md's table (.ci/tooling.py table)" \
  "| \`riscv64-linux-gnu\` | cross | dynamic PIE | its own; the end-to-end tests on its program | \`qemu-riscv64-static\` | terminal, sigpipe, c-error-texts | - | \`linux-riscv64\` |" \
  "$("$work/.ci/tooling.py" table)"
expect "the release's files (packaging/release files)" "$file" "$("$work/packaging/release" files)"
# (And the project's own table has no such file: the scratch row made it.)
if packaging/release files | grep -qxF "$file"; then
  echo "the project's own release already holds $file: the test shows nothing"
  failures=$((failures + 1))
fi
((failures == 0)) || { echo "$failures of the tables did not take the new row"; exit 1; }
