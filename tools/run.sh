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
# its lists and settings, and only then stops Wine. --build-only builds, says where the
# coordinator would run, and stops. HARVEX_BUILD_DIR chooses another build tree.
set -euo pipefail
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
harvex="$build/bin/harvex.exe"

bash "$repo/tools/install-deps.sh"
echo "building coordinator.exe and harvex.exe in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build "$build" --target coordinator harvex close_coordinator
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

# Wine draws a window's caption itself when it is not managed: that is what a display
# without a window manager needs, or the window has no caption and no close box.
managed=N
if [ -n "${DISPLAY:-}" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  managed=Y
fi

if [ ! -d "$WINEPREFIX" ]; then
  echo "making the Wine prefix (only the first start does this; it takes about a minute)"
  sh "$repo/cmake/wine-prefix-init.sh" >>"$log" 2>&1 || { show_log; exit 1; }
fi
{
  sh "$repo/cmake/wine-prefix-fonts.sh"
  # A prefix made without a display has the null display driver; the coordinator needs
  # the real one, which the prefix's server takes up only when it starts again.
  if grep -q '^"Graphics"="null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f
    wineserver -k || true
    wineserver -w
  fi
} >>"$log" 2>&1 </dev/null || { show_log; exit 1; }
# Wine's desktop stays on the display that its first program saw: one still running from
# before (a peer started without a display, say) cannot show the coordinator on an Xvfb
# of ours.
if [ -z "${DISPLAY:-}" ] && ! timeout 5 wineserver -w 2>/dev/null; then
  echo "Wine still runs in this prefix without a display: ending it first"
  { wineserver -k || true; wineserver -w; } >>"$log" 2>&1
fi

# The part that runs on the display: it starts the coordinator, and on TERM (sent by this
# script when it ends) closes it as its user would. It runs in a session of its own, so
# that Ctrl-C in the terminal reaches only this script, never Wine or Xvfb directly. Its
# first Wine program starts the prefix's desktop, which must see the display.
serve='
set -u
private=$1
coordinator=""
stop_wine() {
  echo "stopping Wine"
  if [ -n "$private" ]; then
    wineserver -k >>"$log" 2>&1 || true
  elif ! timeout 10 wineserver -w >>"$log" 2>&1; then
    echo "other Wine programs still run in this prefix: Wine stays for them"
  fi
}
close() {
  trap "" TERM INT HUP
  echo "closing the coordinator as its user would, so that it saves its lists and settings"
  # One that is still starting has no window yet: ask again while its process lives.
  for try in $(seq 20); do
    wine "$closer" >>"$log" 2>&1 </dev/null
    result=$?
    [ "$result" -eq 1 ] && [ -n "$coordinator" ] && kill -0 "$coordinator" 2>/dev/null ||
      break
    sleep 1
  done
  case $result in
    0) echo "the coordinator has closed" ;;
    1) [ -n "$coordinator" ] && echo "the coordinator had ended already" ||
         echo "the coordinator had not started yet" ;;
    *) echo "the coordinator did not close in time: Wine is stopped without its save" >&2
       wineserver -k >>"$log" 2>&1 || true ;;
  esac
  [ -z "$coordinator" ] || wait "$coordinator" 2>/dev/null || true
  stop_wine
  exit 0
}
trap close TERM INT HUP
echo $$ >"$state/serve.pid"
wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d "$managed" /f \
  >>"$log" 2>&1 </dev/null
cd "$home"
wine "$exe" >>"$log" 2>&1 </dev/null &
coordinator=$!
echo "started the coordinator on $DISPLAY (Wine process $coordinator)"
wait "$coordinator"
status=$?
echo "the coordinator ended (exit status $status)"
stop_wine
exit "$status"
'
state=$(mktemp -d)
export home exe closer log state managed
if [ -n "${DISPLAY:-}" ]; then
  echo "starting the coordinator on $DISPLAY"
  setsid bash -c "$serve" serve "" &
else
  echo "no display: starting the coordinator on a private Xvfb server, where it serves"
  echo "peers on this Wine prefix but cannot be seen"
  setsid xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$serve" serve private &
fi
job=$!
echo "peers reach it with, for example:"
echo "  WINEPREFIX=$WINEPREFIX WINEDEBUG=-all wine $harvex status"
echo "Ctrl-C closes it (saving its lists and settings)"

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
[ "$status" -eq 0 ] || show_log
exit "$status"
