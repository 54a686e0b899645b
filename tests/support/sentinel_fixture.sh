#!/bin/sh
# A replicated Redis for the tests and benchmarks: three data nodes (one master, two
# replicas) and three sentinels that watch them, all on 127.0.0.1 at free ports, with
# ACLs and no persistence. Everything it needs and leaves is in one folder DIR:
#   nodeN/            data node N (1 to 3): redis.conf, users.acl, redis.pid, redis.log, port
#   sentinelN/        sentinel N (1 to 3): sentinel.conf, sentinel.pid, sentinel.log, port
#   sentinels         the sentinels as "127.0.0.1:PORT,..." (the [share] sentinels value)
#   master_name       the name the sentinels know the master by
#   harvex.pass       data nodes: user harvex, the sharing commands on harvex:* keys
#   admin.pass        data nodes: user admin, every command
#   lookup.pass       sentinels: user harvex, SENTINEL get-master-addr-by-name only
#   peer.pass         sentinels: user peer, every command (the sentinels among themselves)
#   replica.pass sentinel.pass   data nodes: the replicas' and the sentinels' own users
# The passwords are made at random by "start"; the default user is off everywhere.
#
# usage: sentinel_fixture.sh start DIR [DOWN_AFTER_MS]
#                                    a fresh folder, six servers started, replicas in sync
#                                    (DOWN_AFTER_MS: the sentinels' down-after-milliseconds,
#                                    1000 unless given)
#        sentinel_fixture.sh stop DIR       every server stopped by its process id
#        sentinel_fixture.sh master DIR     prints the number of the node the sentinels
#                                           name as master
#        sentinel_fixture.sh kill DIR N     data node N killed at once (as a crash)
#        sentinel_fixture.sh up DIR N       data node N started again at its port
#        sentinel_fixture.sh pause DIR N    data node N stopped (SIGSTOP) where it stands,
#                                           so that it falls behind its master
#        sentinel_fixture.sh resume DIR N   and let go on (SIGCONT)
# Each command waits until its servers answer (or are gone) and fails after 20 s.
set -eu
command=${1:?usage: sentinel_fixture.sh start|stop|master|kill|up DIR}
dir=${2:?usage: sentinel_fixture.sh COMMAND DIR}
master_name=harvex-master
wait_seconds=20
. "$(dirname "$0")/server_fixture_common.sh"

hash_of() {
    printf '%s' "$(cat "$dir/$1.pass")" | sha256sum | cut -d' ' -f1
}

node_cli() {
    n=$1
    shift
    REDISCLI_AUTH=$(cat "$dir/admin.pass") redis-cli --no-auth-warning --user admin \
        -h 127.0.0.1 -p "$(cat "$dir/node$n/port")" "$@"
}

sentinel_cli() {
    n=$1
    shift
    REDISCLI_AUTH=$(cat "$dir/peer.pass") redis-cli --no-auth-warning --user peer \
        -h 127.0.0.1 -p "$(cat "$dir/sentinel$n/port")" "$@"
}

write_node_config() {
    n=$1
    port=$2
    replica_of=$3
    d="$dir/node$n"
    cat >"$d/users.acl" <<EOF
user default off
user harvex on #$(hash_of harvex) resetkeys ~harvex:* resetchannels -@all +xadd +xread +xrange +xrevrange +xlen +xinfo|stream +get +set +ping +role +info +wait
user admin on #$(hash_of admin) ~* &* +@all
user replica on #$(hash_of replica) -@all +psync +replconf +ping
user sentinel on #$(hash_of sentinel) allchannels -@all +multi +slaveof +ping +exec +subscribe +config|rewrite +role +publish +info +client|setname +client|kill +script|kill
EOF
    cat >"$d/redis.conf" <<EOF
bind 127.0.0.1
protected-mode yes
port $port
daemonize yes
pidfile $d/redis.pid
logfile $d/redis.log
dir $d
save ""
appendonly no
shutdown-timeout 0
aclfile $d/users.acl
hz 100
min-replicas-to-write 1
min-replicas-max-lag 5
repl-diskless-sync yes
repl-diskless-sync-delay 0
masteruser replica
masterauth $(cat "$dir/replica.pass")
EOF
    if [ -n "$replica_of" ]; then
        echo "replicaof 127.0.0.1 $replica_of" >>"$d/redis.conf"
    fi
    echo "$port" >"$d/port"
}

node_answers() {
    [ "$(node_cli "$1" ping 2>/dev/null)" = PONG ]
}

# Starts data node N from its folder; non-zero when it did not come up.
start_node() {
    rm -f "$dir/node$1/redis.pid" "$dir/node$1/redis.log"
    redis-server "$dir/node$1/redis.conf" </dev/null >/dev/null 2>&1 || return 1
    wait_for "(pid_alive '$dir/node$1/redis.pid' && node_answers $1) || port_taken '$dir/node$1/redis.log'" &&
        ! port_taken "$dir/node$1/redis.log" ||
        { kill_pidfile KILL "$dir/node$1/redis.pid" || true; return 1; }
}

write_sentinel_config() {
    n=$1
    port=$2
    master_port=$3
    down_after=$4
    d="$dir/sentinel$n"
    cat >"$d/sentinel.conf" <<EOF
bind 127.0.0.1
protected-mode yes
port $port
daemonize yes
pidfile $d/sentinel.pid
logfile $d/sentinel.log
dir $d
user default off
user peer on #$(hash_of peer) allchannels +@all
user harvex on #$(hash_of lookup) -@all +sentinel|get-master-addr-by-name +ping
sentinel sentinel-user peer
sentinel sentinel-pass $(cat "$dir/peer.pass")
sentinel monitor $master_name 127.0.0.1 $master_port 2
sentinel auth-user $master_name sentinel
sentinel auth-pass $master_name $(cat "$dir/sentinel.pass")
sentinel down-after-milliseconds $master_name $down_after
sentinel failover-timeout $master_name 10000
sentinel parallel-syncs $master_name 2
EOF
    echo "$port" >"$d/port"
}

sentinel_answers() {
    [ "$(sentinel_cli "$1" ping 2>/dev/null)" = PONG ]
}

start_sentinel() {
    rm -f "$dir/sentinel$1/sentinel.pid" "$dir/sentinel$1/sentinel.log"
    redis-server "$dir/sentinel$1/sentinel.conf" --sentinel </dev/null >/dev/null 2>&1 || return 1
    wait_for "(pid_alive '$dir/sentinel$1/sentinel.pid' && sentinel_answers $1) || port_taken '$dir/sentinel$1/sentinel.log'" &&
        ! port_taken "$dir/sentinel$1/sentinel.log" ||
        { kill_pidfile KILL "$dir/sentinel$1/sentinel.pid" || true; return 1; }
}

# Node N started at a free port: a few tries at random ports (a taken one fails the start).
place_node() {
    for try in 1 2 3 4 5 6 7 8 9 10; do
        write_node_config "$1" "$(random_port)" "$2"
        if start_node "$1"; then
            return 0
        fi
    done
    echo "data node $1 would not start in $dir (see node$1/redis.log)" >&2
    return 1
}

place_sentinel() {
    for try in 1 2 3 4 5 6 7 8 9 10; do
        write_sentinel_config "$1" "$(random_port)" "$2" "$3"
        if start_sentinel "$1"; then
            return 0
        fi
    done
    echo "sentinel $1 would not start in $dir (see sentinel$1/sentinel.log)" >&2
    return 1
}

# Nothing is kept, so nothing is lost by killing them at once (a TERM takes each about
# two seconds).
stop_all() {
    for n in 1 2 3; do
        kill_pidfile KILL "$dir/sentinel$n/sentinel.pid"
    done
    for n in 1 2 3; do
        kill_pidfile KILL "$dir/node$n/redis.pid"
    done
}

master_port() {
    sentinel_cli 1 sentinel get-master-addr-by-name "$master_name" 2>/dev/null | sed -n 2p
}

replicas_in_sync() {
    node_cli 1 info replication 2>/dev/null | grep -q '^connected_slaves:2' &&
        node_cli 2 info replication 2>/dev/null | grep -q '^master_link_status:up' &&
        node_cli 3 info replication 2>/dev/null | grep -q '^master_link_status:up'
}

# Every sentinel knows the two replicas and the two other sentinels.
sentinels_settled() {
    for n in 1 2 3; do
        info=$(sentinel_cli "$n" sentinel master "$master_name" 2>/dev/null | tr '\n' ' ')
        echo "$info" | grep -q 'num-slaves 2 ' || return 1
        echo "$info" | grep -q 'num-other-sentinels 2 ' || return 1
    done
}

case $command in
    start)
        down_after=${3:-1000}
        mkdir -p "$dir"
        dir=$(cd "$dir" && pwd)
        stop_all
        umask 077
        for user in harvex admin lookup peer replica sentinel; do
            password >"$dir/$user.pass"
        done
        for n in 1 2 3; do
            rm -rf "$dir/node$n" "$dir/sentinel$n"
            mkdir -p "$dir/node$n" "$dir/sentinel$n"
        done
        trap 'stop_all' EXIT
        place_node 1 ""
        first=$(cat "$dir/node1/port")
        place_node 2 "$first"
        place_node 3 "$first"
        wait_for replicas_in_sync || { echo "the replicas did not come in sync" >&2; exit 1; }
        for n in 1 2 3; do
            place_sentinel "$n" "$first" "$down_after"
        done
        wait_for sentinels_settled || { echo "the sentinels did not find each other" >&2; exit 1; }
        trap - EXIT
        list=""
        for n in 1 2 3; do
            list="$list${list:+,}127.0.0.1:$(cat "$dir/sentinel$n/port")"
        done
        echo "$list" >"$dir/sentinels"
        echo "$master_name" >"$dir/master_name"
        ;;
    stop)
        stop_all
        ;;
    master)
        port=$(master_port)
        for n in 1 2 3; do
            if [ "$(cat "$dir/node$n/port")" = "$port" ]; then
                echo "$n"
                exit 0
            fi
        done
        echo "no node is master at port '$port'" >&2
        exit 1
        ;;
    kill)
        n=${3:?usage: sentinel_fixture.sh kill DIR N}
        kill_pidfile KILL "$dir/node$n/redis.pid"
        ;;
    pause | resume)
        n=${3:?usage: sentinel_fixture.sh pause|resume DIR N}
        pid_alive "$dir/node$n/redis.pid" || { echo "data node $n does not run" >&2; exit 1; }
        if [ "$command" = pause ]; then signal=STOP; else signal=CONT; fi
        kill "-$signal" "$(cat "$dir/node$n/redis.pid")"
        ;;
    up)
        n=${3:?usage: sentinel_fixture.sh up DIR N}
        pid_alive "$dir/node$n/redis.pid" && exit 0
        start_node "$n" || { echo "data node $n would not start again" >&2; exit 1; }
        ;;
    *)
        echo "unknown command $command" >&2
        exit 2
        ;;
esac
