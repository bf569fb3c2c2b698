#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The kept Wine server (.ci/targets.sh), on a prefix of its own made here as on a new machine:
# programs started while it is kept reach that one server, a script started by the keeper
# uses it, and the end fails when it stopped in between (the next program then booted Wine
# under a server of its own), or when the server a script was handed is gone.
# A program's output and errors must close when it ends: Wine's services, which the kept
# server keeps, must not hold them (a test reading them would wait for the services forever).
# Usage: tests/wine_server_test.sh   (needs Debian's wine; .ci/run installs it)
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/targets.sh
source tests/judge.sh
work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$work/prefix
unset wine_server wine_server_owner
stand_in_folder=
trap 'if wine_server_of "$WINEPREFIX" >/dev/null; then wineserver --kill; fi
  rm -rf "$work" ${stand_in_folder:+"$stand_in_folder"}' EXIT

server_now() { wine_server_of "$WINEPREFIX" || echo none; }

# A server is found by the lock it holds in its folder, wherever it works: while it loads or
# saves the registry it works in the prefix itself (a stand-in here, locking as a server does).
# A folder whose server has ended (its lock held by no one) names no server.
mkdir "$work/stand-in-prefix"
stand_in_folder=$(mktemp -d /tmp/wine-XXXXXX)
read -r device inode < <(stat -c '%d %i' "$work/stand-in-prefix")
lock=$stand_in_folder/server-$(printf '%x-%x' "$device" "$inode")/lock
mkdir "$(dirname "$lock")"
touch "$lock"
[[ -z $(wine_server_of "$work/stand-in-prefix") ]] ||
  fail "a folder whose lock no one holds named a server"
mkfifo "$work/stand-in.wait" "$work/stand-in.out"
(cd "$work/stand-in-prefix" && exec python3 -c '
import fcntl, os, sys
lock = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB, 1)
print("locked", flush=True)
sys.stdin.read()' "$lock" <"$work/stand-in.wait" >"$work/stand-in.out") &
stand_in=$!
exec {hold}>"$work/stand-in.wait"  # (the stand-in holds its lock until this closes)
read -r said <"$work/stand-in.out" || said=
[[ $said == locked ]] || fail "the stand-in server did not take its lock"
if [[ $(wine_server_of "$work/stand-in-prefix") == "$stand_in" ]]; then
  echo "passed: a server working in its prefix is found by its lock"
else
  fail "a server working in its prefix (pid $stand_in) was not found: $(wine_server_of "$work/stand-in-prefix" || echo none)"
fi
exec {hold}>&-
wait "$stand_in" || true

# The prefix is made, the server kept, and two programs and a script run under it.
wine_server_keep >"$work/keep.log" 2>&1 || { cat "$work/keep.log"; fail "no server was kept"; }
kept=${wine_server:-}
# (A wait for the end of the output that only a hang reaches.)
wine cmd /c echo x </dev/null 2>&1 | timeout 300 cat >/dev/null ||
  fail "a program's output stayed open after it ended: Wine's services hold it"
wine cmd /c exit </dev/null >/dev/null
[[ $(server_now) == "$kept" ]] || fail "the programs did not run under the kept server $kept"
# A server that is not kept ends a few seconds after its last program; the kept one is still
# there when a wait for its end gives up.
if timeout 10 wineserver --wait; then
  fail "the server ended after the last program: it was not kept"
fi
handed=$(bash -c 'source .ci/targets.sh; wine_server_keep && echo "$wine_server"')
[[ $handed == "$kept" ]] || fail "a started script kept server $handed, not its caller's $kept"
if wine_server_end >"$work/end.log" 2>&1; then
  echo "passed: two programs and a started script under one server ($kept)"
else
  fail "the end failed though the server ran throughout:"
  cat "$work/end.log"
fi
[[ $(server_now) == none ]] || fail "the end left server $(server_now) running"

# Defect: the kept server stops, and the next program boots a server of its own.
wine_server_keep >/dev/null
kept=$wine_server
wineserver --kill
wine cmd /c exit </dev/null >/dev/null
# (in this shell: the end is for the script that kept the server)
if wine_server_end >"$work/end.log" 2>&1; then
  fail "the end passed a run whose server stopped (now $(server_now), kept $kept)"
elif output=$(<"$work/end.log") && [[ $output != *"had stopped"* ]]; then
  fail "the end failed without saying the server had stopped: $output"
else
  echo "caught: the kept server stopped during the run"
fi
wineserver --wait

# Defect: a script is handed a server that is gone.
if output=$(wine_server=$kept bash -c 'source .ci/targets.sh; wine_server_keep' 2>&1); then
  fail "a script handed a server that is gone went on"
elif [[ $output != *"is not running"* ]]; then
  fail "a script handed a server that is gone did not say so: $output"
else
  echo "caught: a script handed a server that is gone"
fi

finish "the kept Wine server: one for every program, and a stop in between is caught"
