// harvex_tls_connect_bench.exe: what a link over TLS costs to make, against a plain one to
// the same server: connect, handshake, the certificate's check and the login (AUTH), then
// one PING, each round on a new connection through the same RedisConnection (so that the
// CA file's chain engine and the credentials are made once, as the sharing worker does).
// The first round, which loads the system's TLS, is shown apart.
//   harvex_tls_connect_bench.exe HOST PLAIN_PORT TLS_PORT CA_FILE USER PASSWORD [ROUNDS]
// Prints the median and the 99th percentile of each, in milliseconds, and the target
// (TLS at most 20 ms). Exit status: 0, 1 when a connection failed, 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wine/bench_clock_win.h"
#include "redis/redis_connection.h"

namespace {

struct Figures {
    double first = 0;
    std::vector<double> rest;
};

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const std::size_t at =
        std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5));
    return v[at];
}

bool Measure(const RedisEndpoint& endpoint, int rounds, Figures& out) {
    RedisConnection connection;
    for (int round = 0; round <= rounds; ++round) {
        const int64_t start = Now();
        if (std::optional<RedisError> failed = connection.Open(endpoint)) {
            std::printf("could not connect: %s\n", failed->text.c_str());
            return false;
        }
        const RedisResult ping = connection.Run({"PING"});
        const double ms = Microseconds(Now() - start) / 1000;
        if (ping.error) {
            std::printf("PING failed: %s\n", ping.error->text.c_str());
            return false;
        }
        connection.Close();
        if (round == 0) {
            out.first = ms;
        } else {
            out.rest.push_back(ms);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: harvex_tls_connect_bench HOST PLAIN_PORT TLS_PORT CA_FILE USER "
                     "PASSWORD [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 7 ? std::max(1, std::atoi(argv[7])) : 200;
    RedisEndpoint plain;
    plain.host = argv[1];
    plain.port = static_cast<uint16_t>(std::atoi(argv[2]));
    plain.user = argv[5];
    plain.password = argv[6];
    RedisEndpoint tls = plain;
    tls.port = static_cast<uint16_t>(std::atoi(argv[3]));
    tls.tls = true;
    tls.tlsOptions.caFile = argv[4];
    Figures p;
    Figures t;
    // Taking turns in blocks, so that the machine's other load weighs on both alike.
    const int block = std::max(1, rounds / 4);
    for (int done = 0; done < rounds; done += block) {
        Figures pb;
        Figures tb;
        if (!Measure(plain, block, pb) || !Measure(tls, block, tb)) {
            return 1;
        }
        if (done == 0) {
            p.first = pb.first;
            t.first = tb.first;
        }
        p.rest.insert(p.rest.end(), pb.rest.begin(), pb.rest.end());
        t.rest.insert(t.rest.end(), tb.rest.begin(), tb.rest.end());
    }
    std::printf("connect and login, then PING (%zu rounds each, ms)\n", p.rest.size());
    std::printf("plain: first %.2f, median %.2f, p99 %.2f\n", p.first, Quantile(p.rest, 0.5),
                Quantile(p.rest, 0.99));
    std::printf(
        "TLS (handshake and certificate check): first %.2f, median %.2f, p99 %.2f "
        "(target 20)\n",
        t.first, Quantile(t.rest, 0.5), Quantile(t.rest, 0.99));
    return 0;
}
