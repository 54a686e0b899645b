#!/usr/bin/env bash
# What tools/with_xvfb.sh promises: servers started at the same moment each get a display
# of their own that works; the command sees the environment it was given, but for
# DISPLAY; its exit status is the script's; the server is gone once the command ends,
# and a Ctrl-C meant for the command leaves the display up until it has ended.
#   with_xvfb_test.sh
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
with="$repo/tools/with_xvfb.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Eight at once: eight displays, each answering, each server gone once its command ended
# (the server's process id is in its display's lock file).
for i in 1 2 3 4 5 6 7 8; do
  timeout 60 bash "$with" sh -c 'xdpyinfo >/dev/null && echo "$DISPLAY" &&
    tr -d " " <"/tmp/.X${DISPLAY#:}-lock"' >"$scratch/$i.out" 2>&1 &
done
wait
displays=$(head -qn1 "$scratch"/[1-8].out | grep '^:[0-9]*$' | sort -u | wc -l)
[ "$displays" -eq 8 ] ||
  fail "eight servers started at once had $displays working displays of their own: $(cat "$scratch"/[1-8].out)"
for i in 1 2 3 4 5 6 7 8; do
  server=$(sed -n 2p "$scratch/$i.out")
  [ -z "$server" ] || ! kill -0 "$server" 2>/dev/null || fail "the server $server still runs after its command"
done

# The command's environment is the caller's, but for DISPLAY, even where the caller
# exports names a script would use for its own (run.sh exports state, for one).
export state=caller dir=caller server=caller number=caller status=caller pid=caller
shell_own='^(DISPLAY|SHLVL|_)='
env | grep -Ev "$shell_own" | sort >"$scratch/outside.env"
bash "$with" sh -c 'env | grep -Ev "$0" | sort' "$shell_own" >"$scratch/inside.env"
diff -u "$scratch/outside.env" "$scratch/inside.env" >"$scratch/env.diff" ||
  fail "the command's environment differs: $(grep '^[-+][^-+]' "$scratch/env.diff")"

# The exit status, and the screen asked for.
bash "$with" -s "-screen 0 640x480x24" sh -c 'xdpyinfo | grep -q "640x480 pixels"; exit $((7 + $?))'
status=$?
[ "$status" -eq 7 ] || fail "the status was $status, not 7 (7 + 1: not the screen asked for)"

# Ctrl-C on a terminal reaches the command, which still has its display while it ends.
cat >"$scratch/slow-to-end.sh" <<'EOF'
trap 'sleep 1; xdpyinfo >/dev/null 2>&1 && echo "display kept" >"$1"; exit 0' INT
echo ready >"$1"
while :; do sleep 0.1; done
EOF
mkfifo "$scratch/keys"
exec 3<>"$scratch/keys"
set -m
script -qfec "bash '$with' bash '$scratch/slow-to-end.sh' '$scratch/ended'" /dev/null \
  <"$scratch/keys" >/dev/null 2>&1 &
terminal=$!
set +m
for _ in $(seq 100); do grep -q ready "$scratch/ended" 2>/dev/null && break; sleep 0.1; done
printf '\003' >&3
for _ in $(seq 100); do kill -0 "$terminal" 2>/dev/null || break; sleep 0.1; done
kill -0 "$terminal" 2>/dev/null && { fail "the command did not end within 10 s of Ctrl-C"; kill -KILL -- -"$terminal"; }
exec 3>&-
grep -q "display kept" "$scratch/ended" 2>/dev/null || fail "the display went before the command had ended"

[ "$failures" -eq 0 ] || exit 1
echo "with_xvfb.sh: displays of their own, the environment, the status, Ctrl-C"
