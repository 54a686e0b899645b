#!/usr/bin/env bash
# Takes the pictures in docs/: starts the coordinator on a private Xvfb server in a scratch
# home, lets the demo peer send it some traffic and photographs the window, made wide
# enough for the trace lines (coordinator.png), then opens the preferences
# (preferences.png), the sharing settings (sharing.png), the viewer on the subject list
# with a row selected, made wide enough to read a whole row (viewer.png), and the editor
# on that row (editor.png).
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
trap 'wineserver -k 2>/dev/null || true; rm -rf "$home"' EXIT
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
