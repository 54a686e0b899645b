#!/bin/sh
# A real redis-server for the tests, on 127.0.0.1 only, at a free port, with an ACL file
# and no persistence (no snapshots, no append-only file) unless a test asks for one.
# Everything it needs and leaves is in one folder DIR:
#   port            the port it listens on
#   redis.pid       the server's process id (while it runs)
#   harvex.pass     password of user harvex: the stream commands on harvex:* keys, GET
#                   and SET there (for the epoch key) and PING, nothing else
#   reader.pass     password of user reader: as harvex, but without XADD (a refused
#                   command)
#   admin.pass      password of user admin: every command, for the tests' own work
#   users.acl redis.conf redis.log dump.rdb
# The passwords are made at random by "start"; the default user is off.
#
# usage: redis_fixture.sh start DIR     a fresh folder, a free port, the server started
#        redis_fixture.sh stop DIR      the server stopped by its process id
#        redis_fixture.sh down DIR      the server killed at once (as a crash), data lost
#        redis_fixture.sh up DIR        started again at the same port (loads dump.rdb
#                                       when there is one); nothing when it runs
#        redis_fixture.sh restart DIR keep|drop
#                                       killed and started again with its data (saved
#                                       first) or without
# Each command waits until the server answers (or is gone) and fails after 15 s.
#
# "start" also leaves a small supervisor running beside the server ("serve", stopped with
# it by "stop"), so that a test that cannot run this script itself (one under Wine) can
# ask for down, up or restart: it writes the command's words to DIR/request.tmp, renames
# it to DIR/request, and waits for DIR/answer, which holds the command's exit code.
set -eu
command=${1:?usage: redis_fixture.sh start|stop|down|up|restart DIR}
dir=${2:?usage: redis_fixture.sh COMMAND DIR}
wait_seconds=15
. "$(dirname "$0")/server_fixture_common.sh"

running() {
    pid_alive "$dir/redis.pid"
}

admin() {
    REDISCLI_AUTH=$(cat "$dir/admin.pass") redis-cli --no-auth-warning --user admin \
        -h 127.0.0.1 -p "$(cat "$dir/port")" "$@"
}

answers() {
    [ "$(admin ping 2>/dev/null)" = PONG ]
}

# Kills the server with SIGNAL and waits until it is gone.
kill_server() {
    kill_pidfile "$1" "$dir/redis.pid" || exit 1
}

# Starts the server; returns non-zero when it did not come up (the port taken, say).
start_server() {
    rm -f "$dir/redis.pid"
    logged=$(cat "$dir/redis.log" 2>/dev/null | wc -l)
    redis-server "$dir/redis.conf" </dev/null >/dev/null 2>&1 || return 1
    wait_for '(running && answers) || port_taken "$dir/redis.log" "$logged"' &&
        ! port_taken "$dir/redis.log" "$logged" || { kill_server KILL; return 1; }
}

stop_supervisor() {
    if [ -f "$dir/serve.pid" ]; then
        pid=$(cat "$dir/serve.pid")
        rm -f "$dir/serve.pid"
        kill "$pid" 2>/dev/null || true
    fi
}

write_config() {
    cat >"$dir/users.acl" <<EOF
user default off
user harvex on #$(printf '%s' "$(cat "$dir/harvex.pass")" | sha256sum | cut -d' ' -f1) resetkeys ~harvex:* resetchannels -@all +xadd +xread +xrange +xrevrange +xlen +xinfo|stream +get +set +ping +role +wait
user reader on #$(printf '%s' "$(cat "$dir/reader.pass")" | sha256sum | cut -d' ' -f1) resetkeys ~harvex:* resetchannels -@all +xread +xrange +xrevrange +xlen +xinfo|stream +get +set +ping +role +wait
user admin on #$(printf '%s' "$(cat "$dir/admin.pass")" | sha256sum | cut -d' ' -f1) ~* &* +@all
EOF
    cat >"$dir/redis.conf" <<EOF
bind 127.0.0.1
protected-mode yes
port $(cat "$dir/port")
daemonize yes
pidfile $dir/redis.pid
logfile $dir/redis.log
dir $dir
dbfilename dump.rdb
save ""
appendonly no
aclfile $dir/users.acl
EOF
}

case $command in
    start)
        mkdir -p "$dir"
        dir=$(cd "$dir" && pwd)
        stop_supervisor
        kill_server TERM
        rm -f "$dir/dump.rdb"
        umask 077
        for user in harvex reader admin; do
            password >"$dir/$user.pass"
        done
        # A free port: a few tries at random ports; a taken one makes the start fail.
        for try in 1 2 3 4 5 6 7 8 9 10; do
            port=$(random_port)
            echo "$port" >"$dir/port"
            write_config
            if start_server; then
                rm -f "$dir/request" "$dir/answer"
                nohup sh "$0" serve "$dir" </dev/null >"$dir/serve.log" 2>&1 &
                echo $! >"$dir/serve.pid"
                exit 0
            fi
        done
        echo "redis-server would not start in $dir (see redis.log)" >&2
        exit 1
        ;;
    stop)
        stop_supervisor
        kill_server TERM
        ;;
    serve)
        # Runs until "stop" removes serve.pid (or kills it); one request at a time.
        while [ -f "$dir/serve.pid" ]; do
            if [ -f "$dir/request" ]; then
                words=$(cat "$dir/request")
                rm -f "$dir/request"
                # shellcheck disable=SC2086
                set -- $words
                if sh "$0" "$1" "$dir" ${2:-}; then rc=0; else rc=$?; fi
                echo "$rc" >"$dir/answer.tmp"
                mv "$dir/answer.tmp" "$dir/answer"
            fi
            sleep 0.05
        done
        ;;
    down)
        kill_server KILL
        ;;
    up)
        dir=$(cd "$dir" && pwd)
        running && exit 0
        start_server || { echo "redis-server would not start again in $dir" >&2; exit 1; }
        ;;
    restart)
        mode=${3:?usage: redis_fixture.sh restart DIR keep|drop}
        dir=$(cd "$dir" && pwd)
        if [ "$mode" = keep ]; then
            admin save >/dev/null
        fi
        kill_server KILL
        [ "$mode" = keep ] || rm -f "$dir/dump.rdb"
        start_server || { echo "redis-server would not start again in $dir" >&2; exit 1; }
        ;;
    *)
        echo "unknown command $command" >&2
        exit 2
        ;;
esac
