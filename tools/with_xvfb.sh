#!/usr/bin/env bash
# Runs a command on an Xvfb server of its own, on a display number the server itself
# picks among the free ones (-displayfd), so that servers started at the same moment
# never reach for one number. The server listens on its Unix socket only and runs in a
# session of its own, so that a Ctrl-C meant for the command leaves the display up while
# the command closes its windows; it is ended by its process id when the command ends.
#   bash tools/with_xvfb.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT...]
# The default screen is 1024x768 at 24 bits. The exit status is the command's, or 1 when
# the server did not start (within 30 s).
set -uo pipefail
server_args=(-screen 0 1024x768x24)
if [ "${1:-}" = -s ]; then
  read -ra server_args <<<"$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: bash tools/with_xvfb.sh [-s \"SERVER ARGUMENTS\"] COMMAND..." >&2; exit 2; }
state=$(mktemp -d)
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server" 2>/dev/null
  fi
  rm -rf "$state"
}
trap stop_server EXIT
# The command gets Ctrl-C from its terminal; this script waits for it to end all the same.
trap ':' INT
mkfifo "$state/display"
setsid Xvfb -displayfd 3 -nolisten tcp "${server_args[@]}" \
  3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
server=$!
number=""
read -r -t 30 number <"$state/display"
if [ -z "$number" ]; then
  echo "with_xvfb: Xvfb did not start within 30 s:" >&2
  cat "$state/xvfb.log" >&2
  exit 1
fi
# In the foreground, so that the command keeps Ctrl-C as a terminal sends it.
DISPLAY=":$number" "$@"
exit $?
