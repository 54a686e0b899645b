#!/usr/bin/env python3
"""Floods a sharing group's streams as many other coordinators would: RATE entries a
second for SECONDS, half advice (from more processes than a coordinator holds advice of)
and half Adds, from ORIGINS made-up origins, XADDed over one pipelined connection. Prints
"flooded N in S s".

    share_flooder.py PORT PASSWORD GROUP RATE SECONDS [ORIGINS]
"""
import socket
import sys
import time


def command(*words):
    out = [b"*%d\r\n" % len(words)]
    for w in words:
        w = w if isinstance(w, bytes) else str(w).encode()
        out.append(b"$%d\r\n%s\r\n" % (len(w), w))
    return b"".join(out)


def entry(group, origin, sequence, kind, n):
    fields = ["v", "1", "g", group, "o", origin, "s", sequence, "k", kind, "l", "s"]
    if kind == "add":
        fields += ["t", "flood %s %d" % (origin, n), "p", "flooder@example.com", "n", n % 5000]
    else:
        fields += ["t", "flood name %d" % n, "u", "flood subject %d" % (n % 997),
                   "p", "flooder@example.com", "pid", 1 + n % 65536, "ak", n % 7]
    stream = "adds" if kind == "add" else "advise"
    return command("XADD", "harvex:%s:%s" % (group, stream), "MAXLEN", "~", "100000", "*",
                   *fields)


def main():
    port, password, group = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rate, seconds = int(sys.argv[4]), float(sys.argv[5])
    # Origins of this run's own: a later run's sequences start again from 1.
    run = int(time.time() * 1000) & 0xFFFFFFFFFF
    origins = ["flood%02d-%010x%06x" % (i, run, i) for i in range(
        int(sys.argv[6]) if len(sys.argv) > 6 else 50)]
    link = socket.create_connection(("127.0.0.1", port), timeout=30)
    link.sendall(command("AUTH", "harvex", password))
    link.recv(100)
    link.setblocking(False)
    sequences = {(o, k): 0 for o in origins for k in ("add", "advise")}
    start = time.monotonic()
    sent = 0
    total = int(rate * seconds)
    step = max(1, rate // 100)  # a batch every 10 ms
    while sent < total:
        due = start + sent / rate
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        batch = []
        for _ in range(min(step, total - sent)):
            origin = origins[sent % len(origins)]
            kind = "add" if sent % 2 == 0 else "advise"
            sequences[(origin, kind)] += 1
            batch.append(entry(group, origin, sequences[(origin, kind)], kind, sent))
            sent += 1
        data = b"".join(batch)
        while data:
            try:
                data = data[link.send(data):]
            except BlockingIOError:
                time.sleep(0.001)
            try:
                while link.recv(1 << 16):
                    pass
            except BlockingIOError:
                pass
    print("flooded %d in %.2f s" % (sent, time.monotonic() - start))


main()
