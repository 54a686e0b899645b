#!/bin/sh
# Real redis-servers speaking TLS for the tests, on 127.0.0.1 only, each at a free port,
# with certificates that openssl makes afresh at every start. Everything is in one folder
# DIR:
#   ca.pem            the CA that signs the good certificates (its key ca.key)
#   other-ca.pem      a second CA, which signs the "other" server's certificate
#   client.pfx        a client certificate and key signed by ca.pem, its password in
#                     client.pass; wrong.pfx is not a PFX at all
#   harvex.pass       password of user harvex (as in redis_fixture.sh); admin.pass: admin
#   NAME.port         the TLS port of server NAME; NAME.admin-port its plain port, for the
#                     tests' own look at it (how many commands it took), on 127.0.0.1
# The servers, each with a certificate that holds localhost and 127.0.0.1 unless said:
#   good        signed by ca.pem, no plain port at all (--port 0)
#   other       signed by other-ca.pem
#   expired     signed by ca.pem, valid from 2020-01-01 to 2020-01-02
#   wrongname   signed by ca.pem, holds only elsewhere.example and 10.9.9.9
#   clientauth  signed by ca.pem, and asks every client for a certificate signed by it
#
# usage: redis_tls_fixture.sh start DIR | stop DIR | certs DIR
# "start" waits until every server answers and fails after 15 s each; "certs" only makes
# the certificates, the passwords and users.acl (for a server of the caller's own).
set -eu
command=${1:?usage: redis_tls_fixture.sh start|stop DIR}
dir=${2:?usage: redis_tls_fixture.sh COMMAND DIR}
servers="good other expired wrongname clientauth"

stop_all() {
    pids=""
    for name in $servers; do
        pidfile="$dir/$name.pid"
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        pids="$pids $pid"
        rm -f "$pidfile"
    done
    for pid in $pids; do
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 150 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
    done
}

password() {
    od -An -tx1 -N16 /dev/urandom | tr -d ' \n'
}

# A key and a certificate request for NAME with the subjectAltNames SAN.
request() {  # name, common name, san
    openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/$1.key" -out "$dir/$1.csr" \
        -subj "/CN=$2" -addext "subjectAltName=$3" 2>/dev/null
}

# Signs NAME's request with CA (ca or other-ca), for DAYS days or between START and END.
sign() {  # name, ca, usage, start, end
    cat >"$dir/ca.cnf" <<CNF
[ca]
default_ca = fixture
[fixture]
database = $dir/ca.index
new_certs_dir = $dir
serial = $dir/ca.serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
x509_extensions = usage
[anything]
commonName = supplied
[usage]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = $3
CNF
    : >"$dir/ca.index"
    [ -f "$dir/ca.serial" ] || echo 1000 >"$dir/ca.serial"
    openssl ca -batch -config "$dir/ca.cnf" -cert "$dir/$2.pem" -keyfile "$dir/$2.key" \
        -in "$dir/$1.csr" -out "$dir/$1.pem" -startdate "$4" -enddate "$5" -notext \
        >/dev/null 2>&1
}

make_certificates() {
    for ca in ca other-ca; do
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/$ca.key" -out "$dir/$ca.pem" \
            -days 30 -subj "/CN=Harvex test $ca" 2>/dev/null
    done
    now=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
    later=$(date -u -d '+30 days' +%Y%m%d%H%M%SZ)
    names="DNS:localhost,IP:127.0.0.1"
    request good localhost "$names"
    sign good ca serverAuth "$now" "$later"
    request other localhost "$names"
    sign other other-ca serverAuth "$now" "$later"
    request expired localhost "$names"
    sign expired ca serverAuth 20200101000000Z 20200102000000Z
    request wrongname elsewhere.example "DNS:elsewhere.example,IP:10.9.9.9"
    sign wrongname ca serverAuth "$now" "$later"
    cp "$dir/good.key" "$dir/clientauth.key"
    cp "$dir/good.pem" "$dir/clientauth.pem"
    request client harvex-coordinator "DNS:harvex-coordinator"
    sign client ca clientAuth "$now" "$later"
    password >"$dir/client.pass"
    # Algorithms that every Schannel reads (GnuTLS under Wine as well).
    openssl pkcs12 -export -inkey "$dir/client.key" -in "$dir/client.pem" \
        -out "$dir/client.pfx" -passout "file:$dir/client.pass" \
        -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 2>/dev/null
    echo "not a PFX file" >"$dir/wrong.pfx"
}

# A port to try, as redis_fixture.sh picks one: at random below the system's range of
# ports for outgoing connections (which a client of any program may hold at any time).
free_port() {
    low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 0)
    if [ "${low:-0}" -gt 12000 ] 2>/dev/null; then
        echo $(( $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % (low - 10000) + 10000 ))
    else
        echo $(( $(od -An -tu2 -N2 /dev/urandom | tr -d ' ') % 30000 + 20000 ))
    fi
}

write_acl() {
    hash() { printf '%s' "$(cat "$dir/$1.pass")" | sha256sum | cut -d' ' -f1; }
    cat >"$dir/users.acl" <<ACL
user default off
user harvex on #$(hash harvex) resetkeys ~harvex:* resetchannels -@all +xadd +xread +xrange +xrevrange +xlen +xinfo|stream +get +set +ping
user admin on #$(hash admin) ~* &* +@all
ACL
}

# Starts server NAME; non-zero when it did not come up (a port taken, say).
start_server() {  # name
    name=$1
    tls_port=$(free_port)
    admin_port=0
    [ "$name" = good ] || admin_port=$(free_port)
    auth_clients=no
    [ "$name" = clientauth ] && auth_clients=yes
    redis-server --bind 127.0.0.1 --protected-mode yes --port "$admin_port" \
        --tls-port "$tls_port" --tls-cert-file "$dir/$name.pem" --tls-key-file "$dir/$name.key" \
        --tls-ca-cert-file "$dir/ca.pem" --tls-auth-clients "$auth_clients" \
        --daemonize yes --pidfile "$dir/$name.pid" --logfile "$dir/$name.log" --dir "$dir" \
        --dbfilename "$name.rdb" --save "" --appendonly no --aclfile "$dir/users.acl" \
        </dev/null >/dev/null 2>&1 || return 1
    tries=0
    until REDISCLI_AUTH=$(cat "$dir/admin.pass") redis-cli --no-auth-warning --user admin \
            --tls --cacert "$dir/ca.pem" --cert "$dir/client.pem" --key "$dir/client.key" \
            -h 127.0.0.1 -p "$tls_port" --insecure ping 2>/dev/null | grep -q PONG; do
        tries=$((tries + 1))
        if [ "$tries" -ge 150 ] || ! { [ -f "$dir/$name.pid" ] || [ "$tries" -lt 20 ]; }; then
            [ -f "$dir/$name.pid" ] && kill "$(cat "$dir/$name.pid")" 2>/dev/null
            rm -f "$dir/$name.pid"
            return 1
        fi
        sleep 0.1
    done
    echo "$tls_port" >"$dir/$name.port"
    echo "$admin_port" >"$dir/$name.admin-port"
}

case $command in
    start | certs)
        mkdir -p "$dir"
        dir=$(cd "$dir" && pwd)
        stop_all
        umask 077
        rm -f "$dir"/*.pem "$dir"/*.key "$dir"/*.csr "$dir"/*.pfx "$dir"/ca.* "$dir"/*.port
        make_certificates
        for user in harvex admin; do
            password >"$dir/$user.pass"
        done
        write_acl
        [ "$command" = start ] || exit 0
        for name in $servers; do
            started=no
            for try in 1 2 3 4 5 6 7 8 9 10; do
                if start_server "$name"; then
                    started=yes
                    break
                fi
            done
            if [ "$started" = no ]; then
                echo "redis-server $name would not start in $dir (see $name.log)" >&2
                stop_all
                exit 1
            fi
        done
        ;;
    stop)
        dir=$(cd "$dir" && pwd)
        stop_all
        ;;
    *)
        echo "unknown command $command" >&2
        exit 2
        ;;
esac
