# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the shell scripts (.ci/run, the tests of the checks) share, sourced from the project's
# root: .ci/tooling.py's targets, version, checks and kept Wine server, by shell names. (The
# work is tooling.py's; this only names it for scripts that run commands one after another.)

# The targets: `target_cells COLUMN [COLUMN=VALUE | COLUMN=!VALUE]...` prints that column's
# cell of each row with (or without) those values. (The table is read once here, so that a
# fault in it stops the sourcing script, not just the loop a row is read in.)
.ci/tooling.py rows >/dev/null || return 1
target_cells() { .ci/tooling.py cells "$@"; }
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
