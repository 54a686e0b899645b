#!/usr/bin/env bash
# Runs a command on an Xvfb server of its own, on a display number the server itself
# picks among the free ones (-displayfd), so that servers started at the same moment
# never reach for one number. The server listens on its Unix socket only and runs in a
# session of its own, so that a Ctrl-C meant for the command leaves the display up while
# the command closes its windows; it is ended by its process id when the command ends.
#   bash tools/with_xvfb.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT...]
# The default screen is 1024x768 at 24 bits. The exit status is the command's, or 1 when
# the server did not start (within 30 s). Its own variables are named xvfb_*, so that
# none of the command's environment is changed.
set -uo pipefail
xvfb_args=(-screen 0 1024x768x24)
if [ "${1:-}" = -s ]; then
  read -ra xvfb_args <<<"$2"
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: bash tools/with_xvfb.sh [-s \"SERVER ARGUMENTS\"] COMMAND..." >&2; exit 2; }
xvfb_dir=$(mktemp -d)
xvfb_pid=""
xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$xvfb_dir"
}
trap xvfb_stop EXIT
# The command gets Ctrl-C from its terminal; this script waits for it to end all the same.
trap ':' INT
mkfifo "$xvfb_dir/display"
setsid Xvfb -displayfd 3 -nolisten tcp "${xvfb_args[@]}" \
  3>"$xvfb_dir/display" </dev/null >"$xvfb_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
xvfb_display=""
read -r -t 30 xvfb_display <"$xvfb_dir/display"
if [ -z "$xvfb_display" ]; then
  echo "with_xvfb: Xvfb did not start within 30 s:" >&2
  cat "$xvfb_dir/xvfb.log" >&2
  exit 1
fi
# In the foreground, so that the command keeps Ctrl-C as a terminal sends it.
DISPLAY=":$xvfb_display" "$@"
exit $?
