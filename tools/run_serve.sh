#!/usr/bin/env bash
# The part of tools/run.sh that runs on the display, started by it with its settings in
# the environment:   run_serve.sh ""|private   (private: on an Xvfb server of its own)
# It readies the prefix (making it the first time) with its first Wine program on that
# display, so that the prefix's desktop, which keeps the display of the program that
# started it, is there; starts the coordinator and says once it serves; and on TERM
# (sent by run.sh when it ends) closes it as its user would. It never ends a Wine
# program it did not start. Each Wine step it waits for has a limit of its own.
set -u
source "$repo/tools/wine_prefix_programs.sh"
private=$1
coordinator=""
coordinator_id=""
say() { echo "$@" 2>/dev/null || echo "$@" >>"$log"; }
# Waits a while for the Wine programs of the prefix to end on their own; never ends one.
stop_wine() {
  say "waiting for Wine to end in this prefix"
  if ! timeout 10 wineserver -w >>"$log" 2>&1; then
    programs=$(wine_programs)
    others=$(describe program "$programs")
    say "other Wine programs still run in this prefix${others:+: $others}: Wine stays for them"
  fi
}
# Whether the coordinator we started serves: its window is there and its mailslots take
# records, and it is the one coordinator of the prefix. Sets coordinator_id.
serves() {
  local id
  id=$(timeout --kill-after=5 30 wine "$finder" 2>>"$log" </dev/null)
  id=${id//$'\r'/}
  [ -n "$id" ] || return 1
  grep -qi "another harvex coordinator\|cannot create its mailslot" "$state/coordinator.err" && return 1
  [ "$(wine_programs | grep -c " coordinator$")" -eq 1 ] || return 1
  coordinator_id=$id
}
close() {
  trap "" TERM INT HUP
  [ -n "$coordinator" ] || { say "the coordinator had not started yet"; stop_wine; exit 0; }
  say "closing the coordinator as its user would, so that it saves its lists and settings"
  # One that is still starting does not serve yet: ask again while its process lives.
  for try in $(seq 20); do
    kill -0 "$coordinator" 2>/dev/null || break
    [ -n "$coordinator_id" ] || serves || { sleep 1; continue; }
    timeout --kill-after=5 60 wine "$closer" "$coordinator_id" >>"$log" 2>&1 </dev/null
    result=$?
    break
  done
  if [ "${result:-none}" = 0 ]; then
    # Its Windows process has ended; its Linux process follows a moment later.
    wait "$coordinator" 2>/dev/null
    say "the coordinator has closed"
  elif ! kill -0 "$coordinator" 2>/dev/null; then
    say "the coordinator had ended already"
  elif [ -z "$coordinator_id" ]; then
    say "the coordinator never served: ending it (it has nothing to save)"
    kill -KILL "$coordinator" 2>/dev/null
  else
    say "the coordinator did not close in time (close_coordinator: ${result:-none}): ending it without its save" >&2
    kill -KILL "$coordinator" 2>/dev/null
  fi
  wait "$coordinator" 2>/dev/null
  stop_wine
  exit 0
}
trap close TERM INT HUP
echo $$ >"$state/serve.pid"
# Readies the prefix: made the first time, then the settings this script relies on.
ready_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "making the Wine prefix (only the first start does this; it takes about a minute)"
    timeout --kill-after=5 300 wineboot -i >>"$log" 2>&1 </dev/null || return 1
  fi
  timeout --kill-after=5 60 wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d "$managed" /f \
    >>"$log" 2>&1 </dev/null || return 1
  # A program started in the prefix without a display (a peer in a terminal without one)
  # starts the desktop without one: with the null driver beside X11 the coordinator can
  # still make its window there (serving unseen) rather than fail.
  case $(graphics_setting) in
    ""|null) timeout --kill-after=5 60 wine reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics \
               /d "x11,null" /f >>"$log" 2>&1 </dev/null || return 1 ;;
  esac
  sh "$repo/cmake/wine-prefix-fonts.sh" >>"$log" 2>&1
}
# Whether the prefix's desktop lets the coordinator make its window where it should.
desktop_fits() {
  local display
  display=$(desktop_display "$1")
  [ -z "$display" ] && return 0            # none yet: ours will start it
  [ "$display" = "$DISPLAY" ] && return 0  # it is on our display
  if [ "$display" = "-" ]; then
    # Started without a display: with the null driver the coordinator serves unseen,
    # which is all a private server offers anyway.
    [ -n "$private" ] && [[ $(graphics_setting) == *null* ]]
    return
  fi
  [ -n "$private" ]  # on another display: it shows there, fine when ours is private
}
ready_prefix || { say "the Wine prefix could not be readied"; exit 1; }
programs=$(wine_programs)
if ! desktop_fits "$programs"; then
  say "Wine programs of this prefix started its desktop $( [ "$(desktop_display "$programs")" = - ] &&
       echo "without a display" || echo "on display $(desktop_display "$programs")"):"
  say "  $(describe program "$programs")"
  say "waiting up to $wine_wait s for them to end (this script never ends them)"
  # In the background, so that a Ctrl-C meanwhile is seen at once.
  timeout "$wine_wait" wineserver -w >>"$log" 2>&1 &
  if wait $!; then
    ready_prefix || { say "the Wine prefix could not be readied"; exit 1; }
    programs=$(wine_programs)
  fi
  if ! desktop_fits "$programs"; then
    say "they still run: the coordinator could not make its window on $DISPLAY, because"
    say "Wine keeps the display of the program that started the prefix desktop."
    say "End them (or let them end), then start this script again; start peers after the"
    say "coordinator serves, or on the same display."
    exit 5
  fi
fi
if [ "$(desktop_display "$programs")" = "-" ]; then
  say "the prefix desktop was started without a display by $(describe program "$programs"):"
  say "the coordinator runs on Wine's null display driver, serving peers unseen"
fi
cd "$home"
: >"$state/coordinator.err"
wine "$exe" >>"$log" 2>"$state/coordinator.err" </dev/null &
coordinator=$!
say "starting the coordinator on $DISPLAY (Linux process $coordinator)"
told=""
while kill -0 "$coordinator" 2>/dev/null; do
  if [ -z "$coordinator_id" ] && serves; then
    say "the coordinator serves (Windows process $coordinator_id); peers reach it with, for example:"
    say "  $peer_command"
    say "Ctrl-C closes it (saving its lists and settings)"
  fi
  if [ -z "$told" ] && grep -qi "another harvex coordinator" "$state/coordinator.err"; then
    told=1
    say "another coordinator holds the mailslots of this Wine prefix: this one cannot serve"
    if [ -n "$private" ]; then
      say "ending it: its message box is on a private display that nobody can answer"
      kill -KILL "$coordinator" 2>/dev/null
    else
      say "(answer its message box on $DISPLAY)"
    fi
  fi
  [ -z "$coordinator_id" ] || break
  sleep 0.5
done
wait "$coordinator"
status=$?
cat "$state/coordinator.err" >>"$log"
[ -z "$told" ] || status=3
case $status in
  0) say "the coordinator has closed" ;;
  3) say "the coordinator ended: another coordinator holds the mailslots of this prefix" ;;
  *) if [ -s "$state/coordinator.err" ]; then
       say "the coordinator ended (exit status $status):"
       sed "s/^/  /" "$state/coordinator.err" 2>/dev/null
     else
       say "the coordinator ended (exit status $status)"
     fi ;;
esac
stop_wine
exit "$status"
