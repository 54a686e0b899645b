#!/usr/bin/env bash
# The sharing demo: two coordinators on this one machine that share their lists and advice
# through a local redis-server, as two machines would. It builds the programs, starts a
# redis-server on 127.0.0.1 only (a free port, a user and password of its own, no
# persistence: the same set-up as the tests'), and two coordinators, each in a Wine prefix
# of its own (two wineservers: to the coordinators and their peers, two machines) with a
# home of its own, then prints a harvex.exe line for each. Ctrl-C closes both
# coordinators the way their user does and stops the server.
#   bash tools/share-demo.sh [--check] [DEMO_DIR]
# DEMO_DIR holds both prefixes, both homes and the server's folder (build-win/share-demo by
# default); the first run makes the prefixes, which takes a minute or two. --check adds a
# subject at the first coordinator, waits until the second answers "duplicate" and ends.
# HARVEX_BUILD_DIR chooses another build tree; HARVEX_PREFIX_TEMPLATE names a prefix to
# copy in place of making the two new.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
check=""
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
[ $# -le 1 ] || { echo "usage: bash tools/share-demo.sh [--check] [DEMO_DIR]" >&2; exit 2; }
build=$(realpath -m "${HARVEX_BUILD_DIR:-$repo/build-win}")
dir=$(realpath -m "${1:-$build/share-demo}")

if [ -z "${DISPLAY:-}" ]; then
  echo "no display: the coordinators run on a private Xvfb server, where they serve peers"
  echo "but cannot be seen"
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" ${check:+--check} "$dir"
fi

bash "$repo/tools/install-deps.sh"
echo "building coordinator.exe and harvex.exe in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-posix.cmake" >/dev/null
cmake --build "$build" --target coordinator harvex close_coordinator >/dev/null
exe="$build/bin/coordinator.exe"
harvex="$build/bin/harvex.exe"
closer="$build/bin/close_coordinator.exe"
fixture="$repo/tests/support/redis_fixture.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$dir"
log="$dir/wine.log"
: >"$log"

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"

started=()
finish() {
  trap '' INT TERM HUP
  for m in "${started[@]}"; do
    echo "closing coordinator $m as its user would"
    WINEPREFIX="$dir/$m/prefix" timeout 60 wine "$closer" >>"$log" 2>&1 </dev/null ||
      echo "coordinator $m did not close in time" >&2
    WINEPREFIX="$dir/$m/prefix" wineserver -k >>"$log" 2>&1 || true
  done
  echo "stopping redis-server"
  sh "$fixture" stop "$dir/redis" 2>/dev/null || true
}
trap finish EXIT

echo "starting redis-server on 127.0.0.1"
sh "$fixture" start "$dir/redis"
port=$(cat "$dir/redis/port")
echo "redis-server listens on 127.0.0.1:$port (user harvex; its folder: $dir/redis)"

for m in a b; do
  prefix="$dir/$m/prefix"
  mkdir -p "$dir/$m/home"
  if [ ! -d "$prefix" ]; then
    echo "making the Wine prefix of coordinator $m (only the first run does this)"
    if [ -n "${HARVEX_PREFIX_TEMPLATE:-}" ]; then
      copy_prefix "$HARVEX_PREFIX_TEMPLATE" "$prefix"
    elif [ "$m" = b ] && [ -d "$dir/a/prefix" ]; then
      WINEPREFIX="$dir/a/prefix" wineserver -w
      copy_prefix "$dir/a/prefix" "$prefix"
    else
      WINEPREFIX="$prefix" sh "$repo/cmake/wine-prefix-init.sh" >>"$log" 2>&1
      WINEPREFIX="$prefix" sh "$repo/cmake/wine-prefix-fonts.sh" >>"$log" 2>&1
    fi
  fi
  # The server's password is new each run: the settings are written afresh.
  printf '[dupe]\r\nsave=1\r\n[dupe_file]\r\nsave=1\r\n[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=demo\r\n' \
    "$port" "$(cat "$dir/redis/harvex.pass")" >"$prefix/drive_c/windows/kvncoord.ini"
  # The prefix's server and Wine's services start with their standard handles on the log,
  # so that no peer's output pipe stays open behind them.
  WINEPREFIX="$prefix" wineserver -p </dev/null >>"$log" 2>&1
  WINEPREFIX="$prefix" wine cmd /c exit </dev/null >>"$log" 2>&1
  (cd "$dir/$m/home" && WINEPREFIX="$prefix" exec wine "$exe" >>"$log" 2>&1 </dev/null) &
  started+=("$m")
done

peer() {  # machine, harvex.exe's words
  local m=$1
  shift
  WINEPREFIX="$dir/$m/prefix" timeout 60 wine "$harvex" "$@" 2>>"$log" </dev/null | tr -d '\r'
}
for m in a b; do
  for _ in $(seq 120); do
    [ "$(peer "$m" status)" = connected ] && break
    sleep 0.5
  done
  [ "$(peer "$m" status)" = connected ] || { echo "coordinator $m did not start (see $log)" >&2; exit 1; }
done
echo "two coordinators share through redis-server: a (home $dir/a/home) and b (home $dir/b/home)"
echo "peers of a:"
echo "  WINEPREFIX=$dir/a/prefix WINEDEBUG=-all wine $harvex add subject \"Holiday pictures (1/3)\""
echo "peers of b (after the line above, this says duplicate):"
echo "  WINEPREFIX=$dir/b/prefix WINEDEBUG=-all wine $harvex test subject \"Holiday pictures (1/3)\""

if [ -n "$check" ]; then
  subject="demo check $$ $RANDOM"
  peer a add subject "$subject" >/dev/null
  for _ in $(seq 100); do
    [ "$(peer b test subject "$subject")" = duplicate ] && { echo "demo: b knows a's Add"; exit 0; }
    sleep 0.2
  done
  echo "demo: b did not learn a's Add (see $log)" >&2
  exit 1
fi
echo "Ctrl-C closes both coordinators and stops the server"
sleep infinity &
wait $! || true
