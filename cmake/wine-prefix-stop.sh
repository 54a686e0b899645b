#!/bin/sh
# Ends this prefix's wineserver after the tests. A Wine program that a test leaked (any
# Wine process of the prefix but Wine's own, which run from C:\windows) fails the fixture.
: "${WINEPREFIX:?set WINEPREFIX}"
leaked() {
  for dir in /proc/[0-9]*; do
    case $(readlink "$dir/exe" 2>/dev/null) in
      */wineserver*) continue ;;
      */wine64 | */wine | */wine-preloader | */wine64-preloader) ;;
      *) continue ;;
    esac
    tr '\0' '\n' < "$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    cmd=$(tr '\0' ' ' < "$dir/cmdline" 2>/dev/null)
    case $cmd in
      'C:\windows\'*) ;;
      *) echo "${dir#/proc/} $cmd" ;;
    esac
  done
}
status=0
tries=0
while [ -n "$(leaked)" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 30 ]; then
    echo "wine processes still alive in $WINEPREFIX after the tests: killing them" >&2
    leaked >&2
    status=1
    break
  fi
  sleep 1
done
wineserver -k 2>/dev/null
timeout 30 wineserver -w || status=1
exit $status
