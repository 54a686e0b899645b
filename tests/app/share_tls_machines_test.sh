#!/usr/bin/env bash
# Two coordinators in two Wine prefixes (two machines) sharing over TLS, through a real
# redis-server that speaks TLS only (--port 0) and asks every client for a certificate
# (tls-auth-clients yes): a private CA, the server's certificate and each coordinator's
# PFX made with openssl (tests/support/redis_tls_fixture.sh), set up as the README's "A
# secure link" says.
# - an Add at one answers "duplicate" at the other, both ways;
# - a coordinator whose PFX password is wrong keeps its Adds, and they go out once the
#   password is right;
# - both PFX passwords are kept scrambled at close.
#   share_tls_machines_test.sh BUILD_DIR
set -uo pipefail
if [ -z "${SHARE_TEST_DISPLAY:-}" ]; then
  SHARE_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
scratch=$(mktemp -d)
certs="$scratch/certs"
export HARVEX_KEY_PHRASE="amber meadows beneath snowfalls"
cleanup() {
  for m in a b; do
    WINEPREFIX="$scratch/$m/prefix" wineserver -k 2>/dev/null
  done
  [ -f "$certs/server.pid" ] && kill "$(cat "$certs/server.pid")" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
eventually() {  # holds once the command succeeds, trying for up to 30 s
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# shellcheck source=tools/copy_prefix.sh
. "$repo/tools/copy_prefix.sh"

sh "$repo/tests/support/redis_tls_fixture.sh" certs "$certs" || exit 1
for _ in 1 2 3 4 5 6 7 8 9 10; do
  port=$(( $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % 30000 + 20000 ))
  redis-server --bind 127.0.0.1 --port 0 --tls-port "$port" --tls-cert-file "$certs/good.pem" \
    --tls-key-file "$certs/good.key" --tls-ca-cert-file "$certs/ca.pem" --tls-auth-clients yes \
    --daemonize yes --pidfile "$certs/server.pid" --logfile "$certs/server.log" --dir "$certs" \
    --save "" --appendonly no --aclfile "$certs/users.acl" </dev/null >/dev/null 2>&1 || continue
  eventually redis-cli --tls --cacert "$certs/ca.pem" --cert "$certs/client.pem" \
    --key "$certs/client.key" -h 127.0.0.1 -p "$port" ping >/dev/null 2>&1 && break
done
[ -f "$certs/server.pid" ] || { echo "the TLS redis-server would not start"; exit 1; }

make_machine() {  # machine, PFX password
  local m=$1
  mkdir -p "$scratch/$m/home"
  copy_prefix "$WINEPREFIX" "$scratch/$m/prefix"
  settings "$m" "$2"
}
settings() {  # machine, PFX password
  local m=$1 w
  w() { WINEPREFIX="$scratch/$m/prefix" winepath -w "$1" 2>/dev/null; }
  printf '[share]\r\nenabled=1\r\nhost=127.0.0.1\r\nport=%s\r\nuser=harvex\r\npassword=%s\r\ngroup=tls\r\nconnect_timeout_ms=5000\r\ntls=1\r\ntls_ca_file=%s\r\ntls_server_name=localhost\r\ntls_client_cert=%s\r\ntls_client_cert_password=%s\r\n' \
    "$port" "$(cat "$certs/harvex.pass")" "$(w "$certs/ca.pem")" "$(w "$certs/client.pfx")" "$2" \
    >"$scratch/$m/prefix/drive_c/windows/kvncoord.ini"
}
peer() {  # machine, harvex.exe's words
  local m=$1
  shift
  (cd "$scratch" && WINEPREFIX="$scratch/$m/prefix" timeout 120 wine "$build/bin/harvex.exe" "$@" \
     2>>"$scratch/$m/peer.err" </dev/null) | tr -d '\r'
}
wake_prefix() {  # the prefix's server and services, their handles on /dev/null
  WINEPREFIX="$scratch/$1/prefix" wineserver -p </dev/null >/dev/null 2>&1
  WINEPREFIX="$scratch/$1/prefix" wine cmd /c exit </dev/null >/dev/null 2>&1
}
start() {
  local m=$1
  wake_prefix "$m"
  (cd "$scratch/$m/home" &&
     WINEPREFIX="$scratch/$m/prefix" exec wine "$build/bin/coordinator.exe" \
       >>"$scratch/$m/wine.log" 2>&1 </dev/null) &
  echo $! >"$scratch/$m/coordinator.pid"
  eventually connected "$m" || fail "the coordinator of $m did not start"
}
connected() {
  [ "$(peer "$1" status)" = connected ]
}
close() {
  local m=$1
  WINEPREFIX="$scratch/$m/prefix" timeout 60 wine "$build/bin/close_coordinator.exe" \
    >>"$scratch/$m/wine.log" 2>&1 </dev/null || fail "the coordinator of $m did not close"
  wait "$(cat "$scratch/$m/coordinator.pid")" 2>/dev/null
}
answers() {  # machine, expected answer, test words
  local m=$1 expected=$2
  shift 2
  [ "$(peer "$m" test "$@")" = "$expected" ]
}
make_machine a "$(cat "$certs/client.pass")"
make_machine b "wrong password"
start a
start b

peer a add subject "over tls from a" >/dev/null
eventually answers a duplicate subject "over tls from a" || fail "a did not take its own Add"
# b cannot read its PFX: its Add waits in its outbox, and goes out once the password is right.
peer b add subject "held at b" >/dev/null
eventually answers b duplicate subject "held at b" || fail "b did not take its own Add"
close b
settings b "$(cat "$certs/client.pass")"
start b
eventually answers b duplicate subject "over tls from a" || fail "a's Add did not reach b over TLS"
eventually answers a duplicate subject "held at b" || fail "b's held Add did not reach a over TLS"
peer b add file "from-b.part01.rar" >/dev/null
eventually answers a duplicate file "from-b.part01.rar" || fail "b's Add did not reach a over TLS"

close a
close b
for m in a b; do
  grep -q '^tls_client_cert_password=scrambled:' "$scratch/$m/prefix/drive_c/windows/kvncoord.ini" ||
    fail "the PFX password of $m was not kept scrambled"
done

[ "$failures" -eq 0 ] || {
  for m in a b; do echo "--- $m peers said:"; tail -5 "$scratch/$m/peer.err"; done
  exit 1
}
echo "two coordinators share their lists over TLS with client certificates"
