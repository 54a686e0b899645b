# Sourced by the shell tests: steps that wait, each with a limit of its own that names
# what it waited for when it runs out. The test defines fail MESSAGE, which counts a
# failure and goes on.

# Runs the command, failed when it outlives its limit (then killed, 5 s after a TERM).
# Returns the command's status: 124 when it ran out of time.
bounded() {  # seconds, what, command...
  local limit=$1 what=$2 status
  shift 2
  timeout --kill-after=5 "$limit" "$@"
  status=$?
  [ "$status" -eq 124 ] || [ "$status" -eq 137 ] || return "$status"
  fail "$what did not end within $limit s"
  return 124
}

# Waits for a child process of this shell to end and returns its status; fails (leaving
# it running, for the test's cleanup to end) when it still runs after the limit.
ends_within() {  # seconds, what, process id
  local deadline=$((SECONDS + $1))
  while kill -0 "$3" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      fail "$2 did not end within $1 s"
      return 124
    fi
    sleep 0.2
  done
  wait "$3" 2>/dev/null
}
