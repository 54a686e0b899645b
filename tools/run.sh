#!/usr/bin/env bash
# Builds the coordinator and the command-line peer harvex.exe, and starts the coordinator
# under Wine.
#   bash tools/run.sh [--build-only] [HOME_DIR]
# HOME_DIR is the coordinator's home: its list files and daily logs go there, and "Launch
# new Harvex" starts the harvex.exe found there. Without it the home is
# ${XDG_DATA_HOME:-~/.local/share}/harvex-coordinator, outside the source tree.
# The Wine prefix is build-win/runprefix (HARVEX_PREFIX chooses another, such as the one
# your Harvex instances run in); the settings file kvncoord.ini lives in its C:\windows.
# Wine's own messages go to build-win/run-wine.log.
# The coordinator shows on $DISPLAY, or on a private Xvfb server when there is none. Ctrl-C
# (and any other end of this script) closes it the way its user does, so that it saves
# its lists and settings. The script never ends a Wine program it did not start: when a
# coordinator already runs in the prefix it says where and stops, and Wine programs of
# the prefix that keep the coordinator from a display are named with what to do.
# --build-only builds, says where the coordinator would run, and stops. HARVEX_BUILD_DIR
# chooses another build tree. HARVEX_WINE_WAIT is how long (in seconds, 30 by default) the
# script waits for Wine programs of the prefix that keep the coordinator from its display
# to end on their own.
# Exit status: 0 once the coordinator has closed (or after --build-only); 1 when a step
# failed (the build, the prefix, the coordinator's window); 2 for a usage error; 3 when
# another coordinator runs in the prefix; 4 when the coordinator could not create its
# mailslots for another reason; 5 when other Wine programs of the prefix keep the
# coordinator from its display.
set -euo pipefail
# Output that nobody reads any more (a `| tee` ended by the same Ctrl-C) must not end the
# script before it has closed the coordinator: writes then fail, and the script goes on.
trap '' PIPE
repo=$(cd "$(dirname "$0")/.." && pwd)

build_only=""
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
if [ $# -gt 1 ]; then
  echo "usage: bash tools/run.sh [--build-only] [HOME_DIR]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  [ -d "$1" ] || { echo "no such directory: $1" >&2; exit 1; }
  home=$(realpath "$1")
else
  data="${XDG_DATA_HOME:-${HOME:?set HOME or name a HOME_DIR}/.local/share}"
  home="$data/harvex-coordinator"
  mkdir -p "$home"
  home=$(realpath "$home")
fi
build=$(realpath -m "${HARVEX_BUILD_DIR:-$repo/build-win}")
export WINEPREFIX=$(realpath -m "${HARVEX_PREFIX:-$build/runprefix}")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log="$build/run-wine.log"
exe="$build/bin/coordinator.exe"
closer="$build/bin/close_coordinator.exe"
finder="$build/bin/find_coordinator.exe"
harvex="$build/bin/harvex.exe"
peer_command="WINEPREFIX=$WINEPREFIX WINEDEBUG=-all wine $harvex status"

bash "$repo/tools/install-deps.sh"
echo "building coordinator.exe and harvex.exe in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build "$build" --target coordinator harvex close_coordinator find_coordinator
echo "home: $home"
echo "  (list files dupesubj.lst and dupefile.lst, daily logs newsMMDD.log; put harvex.exe"
echo "  here for \"Launch new Harvex\")"
echo "Wine prefix: $WINEPREFIX (settings in drive_c/windows/kvncoord.ini)"
if [ -n "$build_only" ]; then
  echo "built $exe and $harvex"
  exit 0
fi

: >"$log"
show_log() {
  echo "the last lines of $log:" >&2
  tail -n 20 "$log" >&2
}

source "$repo/tools/wine_prefix_programs.sh"

# A coordinator that runs already keeps its mailslots: a second one could serve nobody.
if wine_runs; then
  programs=$(wine_programs)
  if grep -q ' coordinator$' <<<"$programs"; then
    pid=$(awk '$4 == "coordinator" { print $1; exit }' <<<"$programs")
    echo "another coordinator already runs in this Wine prefix and holds its mailslots:" >&2
    echo "  $(describe coordinator "$programs"), home $(readlink "/proc/$pid/cwd" 2>/dev/null)" >&2
    echo "Use that one: its window is on its display, and peers reach it with" >&2
    echo "  $peer_command" >&2
    echo "To start one here instead, close it first (its close box, or Ctrl-C in the" >&2
    echo "terminal of the run.sh that started it)." >&2
    exit 3
  fi
fi

# Wine draws a window's caption itself when it is not managed: that is what a display
# without a window manager needs, or the window has no caption and no close box.
managed=N
if [ -n "${DISPLAY:-}" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  managed=Y
fi

# tools/run_serve.sh runs on the display: it readies the prefix with its first Wine
# program there, starts the coordinator and says once it serves, and closes it as its
# user would on TERM. It runs in a session of its own, so that Ctrl-C in the terminal
# reaches only this script, never Wine or Xvfb directly.
state=$(mktemp -d)
wine_wait=${HARVEX_WINE_WAIT:-30}
export home exe closer finder log state managed repo peer_command wine_wait
if [ -n "${DISPLAY:-}" ]; then
  echo "starting on $DISPLAY"
  setsid bash "$repo/tools/run_serve.sh" "" &
else
  echo "no display: the coordinator runs on a private Xvfb server, where it serves peers"
  echo "on this Wine prefix but cannot be seen"
  setsid bash "$repo/tools/with_xvfb.sh" bash "$repo/tools/run_serve.sh" private &
fi
job=$!

ending=""
finish() {
  [ -z "$ending" ] || return 0
  ending=1
  trap '' INT TERM HUP
  # Tell the serving part to close, once it is there to be told.
  for try in $(seq 100); do
    [ -s "$state/serve.pid" ] || ! kill -0 "$job" 2>/dev/null && break
    sleep 0.1
  done
  [ ! -s "$state/serve.pid" ] || kill -TERM "$(cat "$state/serve.pid")" 2>/dev/null || true
  wait "$job"
  local status=$?
  rm -rf "$state"
  exit "$status"
}
trap finish INT TERM HUP EXIT
set +e
wait "$job"
status=$?
ending=1
rm -rf "$state"
[ "$status" -eq 0 ] || [ "$status" -eq 3 ] || [ "$status" -eq 5 ] || show_log
exit "$status"
