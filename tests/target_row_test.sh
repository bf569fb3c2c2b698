#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A released target is its row of cmake/targets.txt and nothing else: in a scratch clone of the
# project, one more row released (the first built and tested but not released, whichever it
# is) reaches the README's table of release files (with what a dynamic program needs, read
# from it), docs/platforms.md's table and the release's list of files, with no line of code
# changed.
# Usage: tests/target_row_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q . "$work/clone"
# The first row not released (today built and tested, not released), through the tooling's
# own reader, given a release name, an archive and the words for whom it is.
read -r target processor < <(python3 - "$work/clone/cmake/targets.txt" <<'EOF'
import sys
sys.path.insert(0, ".ci")
import tooling
names = tooling.columns()
row = next(r for r in tooling.rows("release=-", "linked=!pe") if r["toolchain"] == "cross")
cells = {**row, "release": f"linux-{row['target'].split('-')[0]}", "archive": "tar.gz",
         "for": "Linux on this processor"}
with open(tooling.TABLE) as table, open(sys.argv[1], "w") as scratch:
    for line in table:
        released = line.split(" | ")[0].strip() == row["target"]
        scratch.write(tooling.table_line(cells[name] for name in names) + "\n" if released else line)
print(row["target"], row["target"].split("-")[0])
EOF
)
[[ -n $target ]] || { echo "no row left to release"; exit 1; }
echo "releasing $target in a scratch clone"
# (Programs this build has, the scratch clone's table reads; it builds those it does not.)
for folder in build-package build-package-* "build-ports/$target"; do
  if [[ -e $folder/personal_record ]]; then
    mkdir -p "$(dirname "$work/clone/$folder")"
    ln -s "$PWD/$folder" "$work/clone/$folder"
  fi
done
version=$(.ci/tooling.py version)
file=personal_record-$version-linux-$processor.tar.gz

failures=0
expect() {  # expect WHAT LINE OUTPUT: OUTPUT holds LINE whole
  if grep -qxF -- "$2" <<<"$3"; then
    echo "$1: takes the new row"
  else
    printf '%s: no line\n  %s\nin\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
linked=$(.ci/tooling.py cells linked "target=$target")
readme_line=$(cd "$work/clone" && packaging/release table | grep -F "| \`$file\` |")
prefix="| \`$file\` | Linux on this processor"
if [[ $linked == dynamic && $readme_line == "$prefix (it needs glibc "*" and its loader, \`"*"\`) |" ]] ||
  [[ $linked != dynamic && $readme_line == "$prefix |" ]]; then
  echo "the README's table (packaging/release table): takes the new row: $readme_line"
else
  echo "the README's table (packaging/release table): not the new row: $readme_line"
  failures=$((failures + 1))
fi
# (docs/platforms.md's line of the row: the project's own, its release cell the new name.)
platforms_line=$(.ci/tooling.py table | grep -F "| \`$target\` |")
expect "docs/platforms.md's table (.ci/tooling.py table)" \
  "${platforms_line%| - |}| \`linux-$processor\` |" "$("$work/clone/.ci/tooling.py" table)"
expect "the release's files (packaging/release files)" "$file" \
  "$("$work/clone/packaging/release" files)"
# (And the project's own table has no such file: the scratch row made it.)
if packaging/release files | grep -qxF "$file"; then
  echo "the project's own release already holds $file: the test shows nothing"
  failures=$((failures + 1))
fi
((failures == 0)) || { echo "$failures of the tables did not take the new row"; exit 1; }
