#!/bin/sh
# Waits for this prefix's wineserver to end; kills what a test leaked.
: "${WINEPREFIX:?set WINEPREFIX}"
if ! timeout 30 wineserver -w; then
  echo "wine processes still alive in $WINEPREFIX after the tests: killing them" >&2
  wineserver -k
  exit 1
fi
