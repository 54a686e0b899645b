#!/usr/bin/env bash
# Takes the pictures in docs/: starts the coordinator on a private Xvfb server in a scratch
# home, lets the demo peer send it some traffic and photographs the window
# (coordinator.png), then opens the preferences (preferences.png), the sharing settings
# (sharing.png), the viewer on the
# subject list with a row selected (viewer.png) and the editor on that row (editor.png).
#   bash tests/app/screenshot.sh   (after the cross build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
export WINEPREFIX="$repo/build-win/shotprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || sh "$repo/cmake/wine-prefix-init.sh"
sh "$repo/cmake/wine-prefix-fonts.sh"  # Wine draws the caption buttons with Marlett
home=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$home"' EXIT
cd "$home"
wine "$repo/build-win/bin/coordinator.exe" >/dev/null 2>&1 &
win=$(timeout 30 xdotool search --sync --name '^Harvex Coordinator$' | head -1)
wine "$repo/build-win/bin/demo_peer.exe"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
mkdir -p "$repo/docs"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$repo/docs/coordinator.png"
echo "wrote docs/coordinator.png (${WIDTH}x${HEIGHT})"

# The dialogs, each opened as the user opens it and photographed, then closed again.
shoot() {  # CAPTION FILE
  local found
  found=$(timeout 30 xdotool search --sync --name "^$1\$" | head -1)
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$found")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$repo/docs/$2"
  echo "wrote docs/$2 (${WIDTH}x${HEIGHT})"
}
post() {  # CAPTION ID: the command ID to that window; CAPTION ID ROW: select a list's row
  timeout 30 xdotool search --sync --name "^$1\$" >/dev/null
  wine "$repo/build-win/bin/shot_driver.exe" "$@"
}
post "Harvex Coordinator" 103
shoot "Dupe Checker Preferences" preferences.png
post "Dupe Checker Preferences" 2
post "Harvex Coordinator" 105
shoot "Sharing" sharing.png
post "Sharing" 2
post "Harvex Coordinator" 102
post "Dupe List Viewer" 101 1
shoot "Dupe List Viewer" viewer.png
post "Dupe List Viewer" 107
shoot "Dupe Checker Information" editor.png
post "Dupe Checker Information" 2
post "Dupe List Viewer" 1
