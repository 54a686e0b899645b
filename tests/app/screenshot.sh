#!/usr/bin/env bash
# Takes the pictures in docs/: starts the coordinator on a private Xvfb server in a scratch
# home, lets the demo peer send it some traffic and photographs the window, made wide
# enough for the trace lines (coordinator.png), then opens the preferences
# (preferences.png), the sharing settings (sharing.png), the viewer on the subject list
# with a row selected, made wide enough to read a whole row (viewer.png), the editor
# on that row (editor.png), the Statistics window (statistics.png) and the Machines
# window (machines.png) of a coordinator sharing through a redis-server of its own, where
# two other machines published: one a moment ago, one long ago.
#   bash tests/app/screenshot.sh   (after the cross build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec bash "$repo/tools/with_xvfb.sh" bash "$0" "$@"
fi
export WINEPREFIX="$repo/build-win/shotprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || sh "$repo/cmake/wine-prefix-init.sh"
sh "$repo/cmake/wine-prefix-fonts.sh"  # Wine draws the caption buttons with Marlett
home=$(mktemp -d)
redis="$home/redis"
trap 'wineserver -k 2>/dev/null || true; sh "$repo/tests/support/redis_fixture.sh" stop "$redis" 2>/dev/null; rm -rf "$home"' EXIT
cd "$home"
# Each window photographed as it shows; the dialogs opened as the user opens them, and
# closed again.
find_window() {  # CAPTION: the id of the window titled CAPTION, once it shows (30 s at most)
  # A search that meets a window as it goes away fails; it is simply made again.
  local found="" tries=0
  while [ -z "$found" ] && [ $tries -lt 60 ]; do
    found=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) || found=""
    [ -n "$found" ] || sleep 0.5
    tries=$((tries + 1))
  done
  [ -n "$found" ] || { echo "no window titled $1" >&2; return 1; }
  echo "$found"
}
shoot() {  # CAPTION FILE
  local found
  found=$(find_window "$1")
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$found")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$repo/docs/$2"
  echo "wrote docs/$2 (${WIDTH}x${HEIGHT})"
}
post() {  # CAPTION ID: the command ID to that window; CAPTION ID ROW: select a list's row;
          # CAPTION size W H: make that window W by H pixels
  find_window "$1" >/dev/null
  wine "$repo/build-win/bin/shot_driver.exe" "$@"
}
mkdir -p "$repo/docs"
# Sharing on, with a redis-server of its own where two other machines published.
sh "$repo/tests/support/redis_fixture.sh" start "$redis"
admin() {
  REDISCLI_AUTH=$(cat "$redis/admin.pass") redis-cli --no-auth-warning --user admin \
    -p "$(cat "$redis/port")" "$@" >/dev/null
}
now=$(($(date +%s) * 1000))
admin XADD harvex:office:adds "$((now - 3 * 3600 * 1000))-0" v 1 g office \
  o ATTIC-PC-0f1e2d3c4b5a6978 s 1 k add l s t "Old holiday pictures (1/2)" p n/a n -1
admin XADD harvex:office:adds "$((now - 20000))-0" v 1 g office o OFFICE-2-0123456789abcdef \
  s 1 k add l s t "Holiday pictures (2/3)" p "Ann <ann@example.org>" n 300
admin XADD harvex:office:advise "$((now - 15000))-0" v 1 g office o OFFICE-2-0123456789abcdef \
  s 1 k advise l f t holiday.part3.rar u "Holiday pictures (3/3)" p n/a pid 4242 ak 7
settings="$WINEPREFIX/drive_c/windows/kvncoord.ini"
cp "$settings" "$home/kvncoord.ini.saved" 2>/dev/null || true
printf '[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=office\r\n' \
  "$(cat "$redis/port")" "$(cat "$redis/harvex.pass")" >"$settings"
wine "$repo/build-win/bin/coordinator.exe" >/dev/null 2>&1 &
find_window "Harvex Coordinator" >/dev/null
wine "$repo/build-win/bin/demo_peer.exe"
post "Harvex Coordinator" size 470 460  # wide enough for the trace lines
sleep 1
shoot "Harvex Coordinator" coordinator.png
post "Harvex Coordinator" 103
shoot "Dupe Checker Preferences" preferences.png
post "Dupe Checker Preferences" 2
post "Harvex Coordinator" 105
shoot "Sharing" sharing.png
post "Sharing" 2
post "Harvex Coordinator" 102
post "Dupe List Viewer" 101 1
post "Dupe List Viewer" size 820 400  # wide enough for a whole row
shoot "Dupe List Viewer" viewer.png
post "Dupe List Viewer" 107
shoot "Dupe Checker Information" editor.png
post "Dupe Checker Information" 2
post "Dupe List Viewer" 1
post "Harvex Coordinator" 121
shoot Statistics statistics.png
post Statistics 1
post "Harvex Coordinator" 120
sleep 1
shoot Machines machines.png
post Machines 1
# The prefix's settings as they were before the sharing ones.
wineserver -k 2>/dev/null || true
if [ -f "$home/kvncoord.ini.saved" ]; then cp "$home/kvncoord.ini.saved" "$settings"; else rm -f "$settings"; fi
