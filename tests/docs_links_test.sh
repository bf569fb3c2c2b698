#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/docs --links against small document trees that each hold one defect: a link to a file
# that is not there, a link to a missing file behind an anchor, an index that leaves a document
# out. A good tree, with links outside, anchors and links up a folder, passes. Then .ci/docs
# --rows against documents whose example row of cmake/targets.txt has a cell too few, or shows
# an unchanged row otherwise than it stands; a good example passes. Then .ci/docs --table
# against made tables edited by hand, emptied, or without their markers; and .ci/docs --names
# against documents naming a file, a preset, an option and a build target that the project
# does not have; and .ci/docs --figures against bench/run's figures edited by hand, without
# their end mark, with their start mark changed, or missing; and .ci/docs --steps and --paste
# on .ci/run's closing table.
# Usage: tests/docs_links_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/judge.sh

# tree NAME: a good tree in $work/NAME: a top document and docs/ with its index.
tree() {
  local root=$work/$1
  mkdir -p "$root/docs"
  printf '# Top\n\nSee [the index](docs/README.md), [install](docs/install.md#the-version) and [a site](https://example.org/x.md).\n' >"$root/TOP.md"
  printf '# Index\n\n- [install.md](install.md)\n- [tests.md](tests.md)\n' >"$root/docs/README.md"
  printf '# Install\n\nUp: [top](../TOP.md). Mail: [us](mailto:a@example.org).\n' >"$root/docs/install.md"
  printf '# Tests\n\nSee [install](install.md).\n' >"$root/docs/tests.md"
  echo "$root"
}
check() {  # check ROOT: .ci/docs --links on that tree
  .ci/docs --links "$1/docs/README.md" "$1/TOP.md" "$1"/docs/*.md
}

root=$(tree good)
judge "a good tree" "" check "$root"

root=$(tree missing)
sed -i 's/(install.md)/(instal.md)/' "$root/docs/tests.md" "$root/docs/README.md"
judge "a link to a file that is not there" "tests.md: instal.md: no such file" check "$root"

root=$(tree anchored)
sed -i 's|docs/install.md#the-version|docs/installing.md#the-version|' "$root/TOP.md"
judge "a missing file behind an anchor" "TOP.md: docs/installing.md: no such file" check "$root"

root=$(tree unindexed)
printf '# CI\n' >"$root/docs/ci.md"
judge "an index that leaves a document out" "README.md: does not link to ci.md" check "$root"

# rows NAME ADDED: a document showing the table's last row unchanged, then the row ADDED.
rows() {
  local last
  last=$(grep -v '^#' cmake/targets.txt | grep . | tail -n 1)
  local fence='```'
  printf '# Adding a target\n\n  %sdiff\n   %s\n  +%s\n  %s\n' "$fence" "$last" "$2" "$fence" \
    >"$work/$1.md"
  echo "$work/$1.md"
}
# (A new cross row, a cell for each of the table's columns: its target, then the cells of the
# table's powerpc-linux-gnu row.)
columns=$(.ci/tooling.py columns | wc -w)
good_row="sparc64-linux-gnu$(grep '^powerpc-linux-gnu ' cmake/targets.txt | sed 's/^[^|]*|/ |/; s/  */ /g')"
judge "a good example row" "" .ci/docs --rows "$(rows good "$good_row")"
judge "an example row a cell short" \
  "md:5: $((columns - 1)) cells, where cmake/targets.txt has $columns columns" \
  .ci/docs --rows "$(rows short "${good_row% | *}")"
document=$(rows stale "$good_row")
# (The table's last row shown with its target renamed: a row the table does not have.)
cp "$document" "$work/unchanged.md"
sed -i '4s/^   \([^ ]*\)/   \1-renamed/' "$document"
cmp -s "$document" "$work/unchanged.md" && fail "the stale row fixture changed nothing"
judge "an unchanged row that is not the table's" "md:4: not a row of cmake/targets.txt as it stands" \
  .ci/docs --rows "$document"

# made NAME [TABLE]: a document with the platforms table between its markers (TABLE instead,
# where given).
made() {
  # shellcheck disable=SC2016 # (the backquotes are the marker's own, not a command)
  local marker='<!-- made from cmake/targets.txt by `.ci/tooling.py table` -->'
  printf '# Platforms\n\n%s\n%s\n<!-- end -->\n' "$marker" "${2-$(.ci/tooling.py table)}" \
    >"$work/$1.md"
  echo "$work/$1.md"
}
table() { .ci/docs --table "$1" ".ci/tooling.py table" cmake/targets.txt; }
judge "a made table as made" "" table "$(made good)"
judge "a made table with a cell changed by hand" "its table is not what" \
  table "$(made edited "$(.ci/tooling.py table | sed '3s/| cross |/| zig |/')")"
judge "a made table's markers with no table between" "its table is not what" \
  table "$(made empty "")"
printf '# Platforms\n\nno table\n' >"$work/unmarked.md"
judge "a document without the markers" "its table is not what" table "$work/unmarked.md"

# names NAME TEXT: a document whose text is TEXT, each @ in it Markdown's backquote.
names() {
  local tick='`'
  printf '# Names\n\n%s\n' "${2//@/$tick}" >"$work/$1.md"
  echo "$work/$1.md"
}
judge "names the project has" "" .ci/docs --names "$(names good \
  'Run @tests/docs_links_test.sh@, read @docs/ci.md#a-second-run@ and @src/*.cpp@, boot
  @tests/boot_init@ (built from its source), or @cmake --workflow --preset test@.')"
judge "a file the project does not have" "names tests/no_such_test.sh" \
  .ci/docs --names "$(names file 'Run @tests/no_such_test.sh@.')"
judge "a preset CMakePresets.json does not have" "names the preset nightly" \
  .ci/docs --names "$(names preset 'Run @cmake --workflow --preset nightly@.')"
judge "an option and a target the build has" "" .ci/docs --names "$(names build \
  'Configure with @-DPERSONAL_RECORD_CONFINE=OFF@, then @cmake --build build --target uninstall@.')"
judge "an option the build does not have" "names the option PERSONAL_RECORD_TURBO" \
  .ci/docs --names "$(names option 'Configure with @-DPERSONAL_RECORD_TURBO=ON@.')"
judge "a target the build does not have" "names the target docs" \
  .ci/docs --names "$(names target 'Run @cmake --build build --target docs@.')"

# The figures bench/run made, in docs/performance.md: as made, with one figure changed by
# hand, and without their end mark.
judge "figures as made" "" .ci/docs --figures docs/performance.md
sed '/^| glibc | personal_record |/s/| [0-9,]* |/| 1,234 |/' docs/performance.md >"$work/figures.md"
cmp -s docs/performance.md "$work/figures.md" && fail "the figures fixture changed nothing"
judge "a made figure changed by hand" "were changed since" .ci/docs --figures "$work/figures.md"
grep -vxF '<!-- end of what bench/run made -->' docs/performance.md >"$work/unended.md"
judge "made figures without their end mark" "has no end mark" .ci/docs --figures "$work/unended.md"
sed 's/^<!-- made by bench\/run --markdown:/<!-- made by bench\/run --markdown: /' docs/performance.md \
  >"$work/remarked.md"
cmp -s docs/performance.md "$work/remarked.md" && fail "the start mark fixture changed nothing"
judge "made figures whose start mark was changed" "not in the form" \
  .ci/docs --figures "$work/remarked.md"
judge "a document that shows no made figures" "shows no block of made figures" \
  .ci/docs --figures "$(names none 'No figures here.')"

# .ci/docs --steps: .ci/run's closing table, from a run's log, as a block of made figures; it
# passes --figures, and one of its figures changed by hand, or its end mark taken from another
# command, does not. --paste puts such a block in place of a document's older one, and refuses
# one edited by hand.
log=$work/run.log
printf '=== a step (at 0 s)\nall checks passed\n\n| step | seconds | mean load | checks (.ci/once) |\n|---|---|---|---|\n| a step | 12 | 1.00 | 1 run, 0 kept |\n| the whole run | 13 | 1.00 | 1 run, 0 kept |\n' >"$log"
judge "a log without a closing table" "no closing table" .ci/docs --steps "$work/unended.md"
judge "a log's closing table" "" .ci/docs --steps "$log" --commit 0123456 --processors 2 --day 2031-01-05
.ci/docs --steps "$log" --commit 0123456 --processors 2 --day 2031-01-05 >"$work/steps.md"
grep -qxF '| a step | 12 | 1.00 | 1 run, 0 kept |' "$work/steps.md" ||
  fail "the block of steps does not hold the log's table"
grep -qF 'at 0123456, on ' "$work/steps.md" || fail "the block of steps does not name its commit"
grep -qF '2 of its ' "$work/steps.md" || fail "the block of steps does not say its processors"
judge "a block of steps as made" "" .ci/docs --figures "$work/steps.md"
sed 's/^| a step | 12 |/| a step | 2 |/' "$work/steps.md" >"$work/steps-edited.md"
cmp -s "$work/steps.md" "$work/steps-edited.md" && fail "the steps fixture changed nothing"
judge "a block of steps with a figure changed by hand" "were changed since" \
  .ci/docs --figures "$work/steps-edited.md"
sed 's/^<!-- end of what .* made -->$/<!-- end of what bench\/run made -->/' "$work/steps.md" \
  >"$work/steps-misended.md"
cmp -s "$work/steps.md" "$work/steps-misended.md" && fail "the end mark fixture changed nothing"
judge "a block of steps with bench/run's end mark" "the end mark is not that of .ci/docs --steps" \
  .ci/docs --figures "$work/steps-misended.md"
printf '# Contributing\n\nBefore.\n\n%s\nAfter.\n' "$(sed 's/| 12 |/| 99 |/' "$log" |
  .ci/docs --steps /dev/stdin --commit 0123456 --processors 2 --day 2031-01-05)" >"$work/doc.md"
judge "a document with an older block of steps" "" .ci/docs --figures "$work/doc.md"
judge "an older block of steps replaced" "" .ci/docs --paste "$work/doc.md" "$work/steps.md"
judge "the document with the new block" "" .ci/docs --figures "$work/doc.md"
if ! grep -qxF '| a step | 12 | 1.00 | 1 run, 0 kept |' "$work/doc.md" ||
  grep -q '| 99 |' "$work/doc.md" || ! grep -qx 'Before.' "$work/doc.md" ||
  ! grep -qx 'After.' "$work/doc.md"; then
  fail "--paste did not put the new block, alone, in place of the old one"
fi
judge "a block edited by hand, pasted" "not a block of figures as a command made it" \
  .ci/docs --paste "$work/doc.md" "$work/steps-edited.md"

finish "every broken link, example row, made table that differs, edited figure and stale name was caught"
