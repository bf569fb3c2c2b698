#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/once's kept passes, in a scratch clone of the project's commit with a cache of its own:
# a check that passed is not run again with the same inputs, and runs again when any input
# changes (a commit that changes a file, a change not committed, a build folder's
# configuration, a key the caller names, an environment variable the builds read, the command
# line), or when it failed before.
# Usage: tests/once_test.sh
set -euo pipefail
source_root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$source_root/tests/judge.sh"
if ! git -C "$source_root" rev-parse --git-dir >/dev/null 2>&1; then
  echo "skipped: the source is no git clone (a source archive), and passes are kept by commit"
  exit 77
fi
git clone -q "$source_root" "$work/clone"
cd "$work/clone"
git config user.email test@example.org
git config user.name test
export XDG_CACHE_HOME=$work/cache
unset PERSONAL_RECORD_RERUN
source .ci/once

# (The check runs in a pipeline, a shell of its own: each run is a line of a file.)
check() { echo run >>"$work/runs"; echo "checked"; }
failing() { return 1; }
runs() { if [[ -f $work/runs ]]; then wc -l <"$work/runs"; else echo 0; fi; }
# expect WHAT RUNS [ARG...]: `once` of ARGS ran the check RUNS more times
expect() {
  local what=$1 wanted=$2 before
  before=$(runs)
  shift 2
  once "$@" >/dev/null
  if (($(runs) - before == wanted)); then
    echo "$what: ran $wanted"
  else
    fail "$what: ran $(($(runs) - before)) times, not $wanted"
  fi
}
expect "a first run" 1 "a check" -- check
expect "the same inputs again" 0 "a check" -- check
expect "another command line" 1 "a check" -- check again
# (A commit of the same tree is the same inputs; one that changes a file is not.)
git commit -q --allow-empty -m "the same tree"
expect "a commit of the same tree" 0 "a check" -- check
echo change >>README.md
git commit -q -am "another tree"
expect "a commit that changes a file" 1 "a check" -- check
echo more >>README.md
expect "a change not committed" 1 "a check" -- check
expect "the same change again (never kept)" 1 "a check" -- check
git checkout -q README.md
mkdir -p build-x
echo "A:STRING=1" >build-x/CMakeCache.txt
expect "with a build folder" 1 "a check" --build build-x -- check
expect "the same build folder again" 0 "a check" --build build-x -- check
echo "A:STRING=2" >build-x/CMakeCache.txt
expect "a build folder configured otherwise" 1 "a check" --build build-x -- check
expect "with a key the caller names" 1 "a check" --key one -- check
expect "the same key again" 0 "a check" --key one -- check
expect "another key" 1 "a check" --key two -- check
for options in "--bogus x" "--key"; do
  # shellcheck disable=SC2086 # (each option and its value, as words)
  if once "a check" $options -- check >/dev/null 2>&1; then
    fail "once took: $options --"
  else
    echo "once refused: $options --"
  fi
done
# The log .ci/run counts its steps' checks by: a line for each check run, or kept.
export once_log=$work/once.log
: >"$once_log"
once "a logged check" -- check >/dev/null
once "a logged check" -- check >/dev/null
if [[ $(<"$once_log") == $'ran a logged check\nkept a logged check' ]]; then
  echo "the log: the check ran, then was kept"
else
  fail "the log says: $(<"$once_log")"
fi
unset once_log
PERSONAL_RECORD_SOMETHING=1 expect "an environment variable the builds read" 1 "a check" -- check
PERSONAL_RECORD_RERUN=1 expect "PERSONAL_RECORD_RERUN" 1 "a check" -- check
if once "a failing check" -- failing >/dev/null || once "a failing check" -- failing >/dev/null; then
  fail "a failing check passed"
else
  echo "a failing check: not kept"
fi
finish "a kept pass holds for its inputs alone"
