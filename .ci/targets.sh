# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the CI's shell scripts share, sourced by them from the project's root: the names of
# .ci/tooling.py (the targets, the version, the checks that a program is what its row says,
# the Wine server kept for a run) as shell functions, and a pool that runs jobs two at a time.
# (Shell, for the scripts that run commands one after another and source it; the work is
# tooling.py's, which the release program imports.)

# The targets: `target_columns` names the columns in order, so that
# `read -r "${target_columns[@]}"` reads a row; `target_rows [COLUMN=VALUE | COLUMN=!VALUE]...`
# prints the rows with (or without) those values. (The table is read once here, so that a
# fault in it stops the sourcing script, not just the loop a row is read in.)
target_columns_line=$(.ci/tooling.py columns) && .ci/tooling.py rows >/dev/null || return 1
# shellcheck disable=SC2034 # (read by the scripts that source this)
read -r -a target_columns <<<"$target_columns_line"
target_rows() { .ci/tooling.py rows "$@"; }
project_version() { .ci/tooling.py version; }

# cause LOG: the first failure in LOG (.ci/first-failure), and where the whole of it is.
cause() {
  .ci/first-failure "$1"
  echo "(the whole log: $1)"
}

# The checks (.ci/tooling.py says what each proves): each says what is wrong and fails.
check_linked() { .ci/tooling.py check-linked "$@"; }      # PROGRAM TARGET LINKED
check_macho() { .ci/tooling.py check-macho "$@"; }        # PROGRAM CPUS
check_defences() { .ci/tooling.py check-defences "$@"; }  # PROGRAM BUILD_DIR
check_skips() { .ci/tooling.py check-skips "$@"; }        # RESULTS TRAITS RUNS
gtest_results() { .ci/tooling.py gtest-results "$@"; }    # JSON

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

# The Wine server kept for a whole run (.ci/tooling.py). `wine_server_keep` uses the one a
# calling script kept (its pid in wine_server, which a started script inherits; lower-case, so
# that .ci/once's keys leave it out), or starts one; `wine_server_end` stops the server if this
# script started it, and fails if it had stopped before. Each fails loudly.
wine_prefix() { echo "${WINEPREFIX:-$HOME/.wine}"; }
wine_server_of() { .ci/tooling.py wine-server of "$1"; }
wine_server_keep() {
  if [[ -n ${wine_server:-} ]]; then
    .ci/tooling.py wine-server check "$wine_server" >&2
    return
  fi
  wine_server=$(.ci/tooling.py wine-server start) || { echo "$wine_server" >&2; return 1; }
  wine_server_owner=$BASHPID
  export wine_server
}
wine_server_end() {
  [[ -n ${wine_server:-} && ${wine_server_owner:-} == "$BASHPID" ]] || return 0
  .ci/tooling.py wine-server end "$wine_server" || return 1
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
