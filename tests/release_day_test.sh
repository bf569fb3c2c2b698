#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release's day comes from CHANGELOG.md's newest entry: its date as Debian's change log
# writes it must be the one date(1) gives for that day, and an entry of another version, or
# one without a day, stops configure.
# Usage: release_day_test.sh <source folder> <scratch folder>
set -euo pipefail
source=$1
work=$2
mkdir -p "$work"
failures=0

# release_day CHANGELOG VERSION: the module's two lines, or its error.
release_day() {
  cmake -DCHANGELOG="$1" -DVERSION="$2" -P "$source/cmake/release_day.cmake" 2>&1
}
changelog_of() {  # changelog_of ENTRY: a changelog whose newest entry is ENTRY
  printf '# Changelog\n\nSome words.\n\n%s\n\nThe release.\n\n## [0.9.0] - 2026-01-01\n' "$1" \
    >"$work/CHANGELOG.md"
  echo "$work/CHANGELOG.md"
}

# Leap days, the turn of a century, January and February (the year before for the weekday),
# single-digit months and days.
for day in 2026-12-15 2024-02-29 2000-02-29 2100-03-01 2000-01-01 1999-12-31 2027-08-09; do
  expected=$(LC_ALL=C date -u -R -d "$day")
  got=$(release_day "$(changelog_of "## [1.2.3] - $day")" 1.2.3)
  if [[ $got != "$day"$'\n'"$expected" ]]; then
    echo "FAIL: $day: gave \"$got\", date(1) says \"$expected\""
    ((failures += 1))
  fi
done

# entry | what the error must say
while IFS='|' read -r entry message; do
  if got=$(release_day "$(changelog_of "$entry")" 1.2.3); then
    echo "FAIL: \"$entry\" was taken as version 1.2.3's entry: $got"
    ((failures += 1))
  elif got=$(tr -s ' \n' ' ' <<<"$got") && [[ $got != *"$message"* ]]; then  # (CMake wraps)
    echo "FAIL: \"$entry\": the error does not say \"$message\": $got"
    ((failures += 1))
  fi
done <<'CASES'
## [1.2.4] - 2026-12-15|newest entry is "## [1.2.4] - 2026-12-15", not version 1.2.3's
## [1.2.3]|not version 1.2.3's
## [1.2.3] - 15 Dec 2026|not version 1.2.3's
## [1.2.3] - 2026-13-01|has no such day: 2026-13-01
## [1.2.3] - 2026-12-00|has no such day: 2026-12-00
## [1.2.3.4] - 2026-12-15|not version 1.2.3's
CASES

# Changes not yet released may stand above the release's entry.
printf '# Changelog\n\n## [Unreleased]\n\n- More.\n\n## [1.2.3] - 2026-12-15\n' >"$work/CHANGELOG.md"
if ! got=$(release_day "$work/CHANGELOG.md" 1.2.3) || [[ $got != 2026-12-15$'\n'* ]]; then
  echo "FAIL: an Unreleased entry above the release's hid it: $got"
  ((failures += 1))
fi

((failures == 0)) || { echo "$failures of the release day's cases failed"; exit 1; }
echo "the release day is CHANGELOG.md's, as date(1) writes it"
