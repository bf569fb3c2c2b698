# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# judge WHAT MESSAGE COMMAND..., fail and finish, sourced by the tests of the checks and the
# scripts (a library, not a test): a failure is counted and said, and the test ends by saying
# that every defect was caught, or fails.

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# judge WHAT MESSAGE COMMAND...: runs COMMAND, which must pass when MESSAGE is empty, and
# otherwise fail saying MESSAGE; says which, and leaves what COMMAND said in `output`.
judge() {
  local what=$1 message=$2 checker=${3##*/}
  shift 2
  if output=$("$@" 2>&1); then
    if [[ -z $message ]]; then echo "passed: $what"; else fail "$what: $checker passed it"; fi
  elif [[ -z $message ]]; then
    fail "$what: $checker failed it: $output"
  elif ! grep -qF -- "$message" <<<"$output"; then
    fail "$what: no \"$message\" in: $output"
  else
    echo "caught: $what"
  fi
}

# finish SAYING: prints SAYING and succeeds when nothing failed; fails, counting, otherwise.
finish() {
  if ((failures)); then
    echo "$failures failures"
    return 1
  fi
  echo "$1"
}
