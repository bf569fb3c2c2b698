# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the checkers' tests (*_checker_test.sh, which source this) share: a failure is
# counted and said, and the test ends by saying that every defect was caught, or fails.

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# finish SAYING: prints SAYING and succeeds when nothing failed; fails, counting, otherwise.
finish() {
  if ((failures)); then
    echo "$failures failures"
    return 1
  fi
  echo "$1"
}
