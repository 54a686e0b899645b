#!/bin/sh
# Creates (or refreshes) $WINEPREFIX for the tests: no window manager waits, and the
# null display driver when there is no X server.
set -eu
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wineboot -i
reg=$(mktemp --suffix=.reg)
{
  echo 'REGEDIT4'
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]'
  echo '"Managed"="N"'
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\Drivers]'
  if [ -z "${DISPLAY:-}" ]; then
    echo '"Graphics"="null"'
  else
    echo '"Graphics"=-'
  fi
} > "$reg"
wine reg import "$(winepath -w "$reg")"
rm -f "$reg"
wineserver -w
