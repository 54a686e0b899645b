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
# default); the first run makes the prefixes (with Wine's fonts), which takes a minute or
# two. The prefixes are the demo's own: whatever still runs in them when the demo starts
# (a coordinator or peer of an earlier run) is closed or ended first, and said. --check
# adds a subject at the first coordinator, waits until the second answers "duplicate"
# and ends. HARVEX_BUILD_DIR chooses another build tree.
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
  exec bash "$repo/tools/with_xvfb.sh" bash "$0" ${check:+--check} "$dir"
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
# Every step says nothing on success; one that fails says where, and where Wine's
# messages are.
trap 'echo "share-demo: the step at line $LINENO failed (Wine'"'"'s messages: $log)" >&2' ERR

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"
# shellcheck source=tools/wine_prefix_programs.sh
. "$repo/tools/wine_prefix_programs.sh"

# Ends what still runs in the demo's prefix of machine m: its coordinator closed as its
# user would (so that it saves), then the rest with the prefix's server. Never waits for
# a program to end on its own.
end_leftovers() {  # machine
  local m=$1 programs
  export WINEPREFIX="$dir/$m/prefix"
  if wine_runs; then
    programs=$(wine_programs)
    if grep -q ' coordinator$' <<<"$programs"; then
      echo "closing the coordinator that an earlier demo left running in prefix $m"
      timeout --kill-after=5 60 wine "$closer" >>"$log" 2>&1 </dev/null ||
        echo "it did not close within 60 s: ending it" >&2
    fi
    programs=$(wine_programs)
    if grep -q ' program$' <<<"$programs"; then
      echo "ending what still runs in prefix $m: $(describe program "$programs")"
    fi
    wineserver -k >>"$log" 2>&1 || true
    timeout 30 wineserver -w >>"$log" 2>&1 ||
      { echo "the Wine server of prefix $m did not end within 30 s" >&2; return 1; }
  fi
  unset WINEPREFIX
}

# Makes the prefix of machine m, unless an earlier run made it whole: a's with Wine's
# fonts, b's as a copy of a's (taken while nothing runs there) with a machine id of its
# own, as a second machine has.
make_prefix() {  # machine
  local m=$1 prefix="$dir/$1/prefix" made="$dir/$1/prefix.made"
  [ -f "$made" ] && [ -f "$prefix/system.reg" ] && return 0
  echo "making the Wine prefix of coordinator $m (only the first run does this)"
  rm -rf "$prefix"
  if [ "$m" = b ] && [ -f "$dir/a/prefix.made" ]; then
    copy_prefix "$dir/a/prefix" "$prefix"
    WINEPREFIX="$prefix" wine reg add 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid \
      /d "$(cat /proc/sys/kernel/random/uuid)" /f >>"$log" 2>&1 </dev/null
  else
    WINEPREFIX="$prefix" sh "$repo/cmake/wine-prefix-init.sh" >>"$log" 2>&1 </dev/null
    WINEPREFIX="$prefix" sh "$repo/cmake/wine-prefix-fonts.sh" >>"$log" 2>&1
  fi
  # Its server (left running by the set-up) ends here, so that the registry is on disk
  # before a copy is taken and the next start picks this display.
  WINEPREFIX="$prefix" wineserver -k >>"$log" 2>&1 || true
  WINEPREFIX="$prefix" timeout 30 wineserver -w >>"$log" 2>&1 ||
    { echo "the Wine server of the new prefix $m did not end within 30 s" >&2; return 1; }
  : >"$made"
}

started=()
finish() {
  trap '' INT TERM HUP
  for m in "${started[@]}"; do
    echo "closing coordinator $m as its user would"
    WINEPREFIX="$dir/$m/prefix" timeout --kill-after=5 60 wine "$closer" >>"$log" 2>&1 </dev/null ||
      echo "coordinator $m did not close in time" >&2
    WINEPREFIX="$dir/$m/prefix" wineserver -k >>"$log" 2>&1 || true
  done
  echo "stopping redis-server"
  sh "$fixture" stop "$dir/redis" 2>/dev/null || true
}
trap finish EXIT

for m in a b; do
  mkdir -p "$dir/$m/home"
  end_leftovers "$m"
done
for m in a b; do
  make_prefix "$m"
done

echo "starting redis-server on 127.0.0.1"
sh "$fixture" stop "$dir/redis" 2>/dev/null || true  # one an interrupted run left
sh "$fixture" start "$dir/redis"
port=$(cat "$dir/redis/port")
echo "redis-server listens on 127.0.0.1:$port (user harvex; its folder: $dir/redis)"

for m in a b; do
  prefix="$dir/$m/prefix"
  # The server's password is new each run: the settings are written afresh.
  printf '[dupe]\r\nsave=1\r\n[dupe_file]\r\nsave=1\r\n[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=demo\r\n' \
    "$port" "$(cat "$dir/redis/harvex.pass")" >"$prefix/drive_c/windows/kvncoord.ini"
  # The prefix's server and Wine's services start here, on this display, with their
  # standard handles on the log, so that no peer's output pipe stays open behind them.
  # (Nothing runs in the prefix now: the server is a new one.)
  WINEPREFIX="$prefix" wineserver -p </dev/null >>"$log" 2>&1
  WINEPREFIX="$prefix" wine cmd /c exit </dev/null >>"$log" 2>&1
  (cd "$dir/$m/home" && WINEPREFIX="$prefix" exec wine "$exe" >>"$log" 2>&1 </dev/null) &
  echo $! >"$dir/$m/coordinator.pid"
  started+=("$m")
done

peer() {  # machine, harvex.exe's words
  local m=$1
  shift
  WINEPREFIX="$dir/$m/prefix" timeout 60 wine "$harvex" "$@" 2>>"$log" </dev/null | tr -d '\r'
}
for m in a b; do
  # Up to 120 s for the coordinator to serve, while its process lives.
  deadline=$((SECONDS + 120))
  until [ "$(peer "$m" status)" = connected ]; do
    if ! kill -0 "$(cat "$dir/$m/coordinator.pid")" 2>/dev/null; then
      echo "coordinator $m ended before it served (see $log)" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "coordinator $m did not serve within 120 s (see $log)" >&2
      exit 1
    fi
    sleep 0.5
  done
done
echo "two coordinators share through redis-server: a (home $dir/a/home) and b (home $dir/b/home)"
echo "peers of a:"
echo "  WINEPREFIX=$dir/a/prefix WINEDEBUG=-all wine $harvex add subject \"Holiday pictures (1/3)\""
echo "peers of b (after the line above, this says duplicate):"
echo "  WINEPREFIX=$dir/b/prefix WINEDEBUG=-all wine $harvex test subject \"Holiday pictures (1/3)\""

if [ -n "$check" ]; then
  subject="demo check $$ $RANDOM"
  peer a add subject "$subject" >/dev/null
  # Up to 60 s for a's Add to reach b.
  deadline=$((SECONDS + 60))
  until [ "$(peer b test subject "$subject")" = duplicate ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "demo: b did not learn a's Add within 60 s (see $log)" >&2
      exit 1
    fi
    sleep 0.2
  done
  echo "demo: b knows a's Add"
  exit 0
fi
echo "Ctrl-C closes both coordinators and stops the server"
sleep infinity &
wait $! || true
