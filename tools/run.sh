#!/usr/bin/env bash
# Builds the Win32 coordinator and starts it under Wine.
#   bash tools/run.sh [HOME_DIR]
# HOME_DIR (default: the current directory) is the coordinator's home: its list files,
# daily log and harvex.exe are looked for there. The coordinator shows on $DISPLAY; with no
# display it runs on a private Xvfb server, where it serves peers but cannot be seen.
set -euo pipefail
home=$(realpath "${1:-$PWD}")
[ -d "$home" ] || { echo "no such directory: $home" >&2; exit 1; }
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash tools/install-deps.sh
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build build-win --target coordinator

export WINEPREFIX="$repo/build-win/runprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exe="$repo/build-win/bin/coordinator.exe"

if [ -n "${DISPLAY:-}" ]; then
  [ -d "$WINEPREFIX" ] || sh cmake/wine-prefix-init.sh
  # On a real display let the window manager decorate and move the window.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null
  wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
  wineserver -w
  echo "starting the coordinator on $DISPLAY in $home"
  cd "$home"
  exec wine "$exe"
fi

echo "no display: starting the coordinator on a private Xvfb server (not visible) in $home"
echo "peers on this Wine prefix ($WINEPREFIX) can use it; Ctrl-C ends it"
export home exe
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -e
  [ -d "$WINEPREFIX" ] || sh cmake/wine-prefix-init.sh
  wine reg delete "HKCU\\Software\\Wine\\Drivers" /v Graphics /f >/dev/null 2>&1 || true
  wineserver -w
  trap "wineserver -k 2>/dev/null || true" EXIT
  cd "$home"
  wine "$exe"
'
