#!/bin/sh
# Creates (or refreshes) $WINEPREFIX for the tests: no window manager waits, and the
# null display driver when there is no X server. Leaves the prefix's wineserver and
# Wine's own services running for the tests, started with their standard handles on
# /dev/null: a server that a test started would inherit that test's output pipe, and
# ctest would count the test as running until the server ends.
set -eu
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Waits for the prefix's server to end, at most 60 s: a program that keeps running in the
# prefix fails the set-up rather than holding it.
server_ends() {  # what the server had to end after
  timeout 60 wineserver -w ||
    { echo "the Wine server of $WINEPREFIX did not end within 60 s $1" >&2; exit 1; }
}
# A server left by an interrupted run would keep the old display driver.
wineserver -k 2>/dev/null || true
server_ends "of being told to"
wineboot -i || { echo "wineboot -i failed in $WINEPREFIX" >&2; exit 1; }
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
  echo
  # A program that crashes prints its backtrace and ends, rather than waiting on Wine's
  # crash dialog for a click that never comes (and its test for the time-out).
  echo '[HKEY_CURRENT_USER\Software\Wine\WineDbg]'
  echo '"ShowCrashDialog"=dword:00000000'
} > "$reg"
wine reg import "$(winepath -w "$reg")" ||
  { echo "the display and debugger settings could not be imported into $WINEPREFIX" >&2; exit 1; }
rm -f "$reg"
# The display driver is picked when the server starts: let this one end first.
server_ends "after the registry import"
# The server lives on for 60 s after the last Wine program ends, and so do the services
# that the first program starts; the stop fixture ends them at once.
wineserver -p60 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
