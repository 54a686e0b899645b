# Shell functions that the test servers' fixture scripts share (sourced, not run): a free
# port to try, random passwords, waiting with a limit, knowing whether a process runs and
# stopping one by its process id.
# The script that sources it sets wait_seconds (how long wait_for waits at the most).

# Whether process PID runs (a killed one whose parent has not yet reaped it does not: a
# daemonised server's parent is the system's first process, which may reap late).
running_pid() {
    kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" != Z ]
}

# Whether the process whose id is in PIDFILE runs.
pid_alive() {
    [ -f "$1" ] && running_pid "$(cat "$1")"
}

# Waits up to wait_seconds for CONDITION (a shell command) to hold.
wait_for() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        if [ "$tries" -ge $((wait_seconds * 10)) ]; then
            return 1
        fi
        sleep 0.1
    done
}

# Kills the process whose id is in PIDFILE with SIGNAL and waits until it is gone.
kill_pidfile() {
    if pid_alive "$2"; then
        pid=$(cat "$2")
        kill "-$1" "$pid" 2>/dev/null || true
        wait_for '! running_pid "$pid"' || { echo "process $pid did not stop" >&2; return 1; }
    fi
    rm -f "$2"
}

# A port to try: at random below the system's range of ports for outgoing connections
# (which a client of any program may hold at any time), from 10000 up.
random_port() {
    low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 0)
    if [ "${low:-0}" -gt 12000 ] 2>/dev/null; then
        span=$((low - 10000))
    else
        span=0
    fi
    if [ "$span" -gt 0 ]; then
        echo $(( $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % span + 10000 ))
    else
        echo $(( $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % 30000 + 20000 ))
    fi
}

# Whether the server that logs to LOG gave up because its port is taken, in the lines
# after the first SKIP ones (those of its earlier runs; all of them when not given).
port_taken() {
    tail -n "+$((${2:-0} + 1))" "$1" 2>/dev/null |
        grep -q -e 'Address already in use' -e 'Could not create server TCP listening socket'
}

password() {
    od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}
