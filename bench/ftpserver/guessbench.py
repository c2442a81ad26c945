#!/usr/bin/env python3
"""Password guessing against a running server, and what it costs everybody else.

  guessbench.py --port PORT --user NAME --password GOOD [--seconds 20] [--guessers 40]

Phase 1: GUESSERS threads from one address (127.0.0.1) connect, send USER NAME and a wrong
PASS, wait for the verdict and start again, for SECONDS; meanwhile a logged-in witness
session from 127.0.0.2 sends NOOP every 20 ms. Prints the verdicts per second (replies to
PASS: the tries the server actually checked), the refused connections, and the NOOP
latencies (median, 99th percentile, maximum).
Phase 2 (--spread): the same with every guesser on an address of its own (127.0.1.x).
Phase 3 (--tls-flood P): P processes of 4 threads each connect, send AUTH TLS, take the TLS
handshake and drop the connection, again and again, for SECONDS, once all from one address
(127.0.0.1) and once each thread from an address of its own (127.0.4.x); the same witness
measures NOOP meanwhile. Prints the handshakes per second and the NOOP latencies.
Phase 4: the time of one failed PASS after a known and after an unknown name, each from a
fresh address (127.0.2.x / 127.0.3.x), so that only the hash (not the brake) differs.
Only loopback; every loop is bounded by time.
"""

import argparse
import multiprocessing
import socket
import ssl
import statistics
import threading
import time


def line(sock, buf):
    while b"\n" not in buf[0]:
        chunk = sock.recv(4096)
        if not chunk:
            return b""
        buf[0] += chunk
    out, buf[0] = buf[0].split(b"\n", 1)
    return out + b"\n"


def connect(port, source, timeout=30):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    buf = [b""]
    return s, buf, line(s, buf)


def cmd(s, buf, text):
    s.sendall(text.encode() + b"\r\n")
    return line(s, buf)


def witness(port, user, password, stop, pipe):
    latencies = []
    s, buf, _ = connect(port, "127.0.0.2")
    with s:
        cmd(s, buf, "USER " + user)
        if cmd(s, buf, "PASS " + password).startswith(b"230"):
            while time.monotonic() < stop:
                t0 = time.perf_counter()
                cmd(s, buf, "NOOP")
                latencies.append((time.perf_counter() - t0) * 1000)
                time.sleep(0.02)   # the probe's own pace, not a synchronisation
    pipe.send(latencies)


def guessing(args, sources):
    stop = time.monotonic() + args.seconds
    verdicts = []
    refused = [0]
    lock = threading.Lock()

    def guesser(source):
        n = 0
        while time.monotonic() < stop:
            try:
                s, buf, greet = connect(args.port, source)
            except OSError:
                with lock:
                    refused[0] += 1
                continue
            with s:
                if not greet.startswith(b"220"):
                    with lock:
                        refused[0] += 1
                    continue
                try:
                    cmd(s, buf, "USER " + args.user)
                    reply = cmd(s, buf, "PASS wrong%d" % n)
                except OSError:
                    continue
                n += 1
                if reply:
                    with lock:
                        verdicts.append(time.monotonic())

    # The witness runs in a process of its own: the guessers' threads would otherwise
    # hold it up on the interpreter lock and its latencies would be the client's.
    parent, child = multiprocessing.Pipe()
    w = multiprocessing.Process(target=witness, args=(args.port, args.user, args.password, stop, child))

    threads = [threading.Thread(target=guesser, args=(sources[i % len(sources)],), daemon=True)
               for i in range(args.guessers)]
    start = time.monotonic()
    w.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join(args.seconds + 60)
    lat = sorted(parent.recv()) if parent.poll(args.seconds + 60) else []
    w.join(10)
    elapsed = time.monotonic() - start
    p99 = lat[int(len(lat) * 0.99) - 1] if lat else float("nan")
    return {
        "tries_per_s": len(verdicts) / elapsed,
        "tries": len(verdicts),
        "refused": refused[0],
        "noop_median_ms": statistics.median(lat) if lat else float("nan"),
        "noop_p99_ms": p99,
        "noop_max_ms": lat[-1] if lat else float("nan"),
        "noops": len(lat),
    }


def tls_flooder(port, sources, stop, pipe):
    """One process: a thread per source address, each taking handshakes until stop."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    counts = {"handshakes": 0, "refused": 0}
    lock = threading.Lock()

    def flood(source):
        while time.monotonic() < stop:
            try:
                s, buf, greet = connect(port, source, timeout=10)
            except OSError:
                with lock:
                    counts["refused"] += 1
                continue
            with s:
                try:
                    if not greet.startswith(b"220") or not cmd(s, buf, "AUTH TLS").startswith(b"234"):
                        with lock:
                            counts["refused"] += 1
                        continue
                    with ctx.wrap_socket(s, do_handshake_on_connect=True):
                        pass
                except (OSError, ssl.SSLError):
                    continue
                with lock:
                    counts["handshakes"] += 1

    threads = [threading.Thread(target=flood, args=(src,), daemon=True) for src in sources]
    for t in threads:
        t.start()
    for t in threads:
        t.join(max(0, stop - time.monotonic()) + 30)
    pipe.send(counts)


def tls_flood(args, spread):
    stop = time.monotonic() + args.seconds
    parent, child = multiprocessing.Pipe()
    w = multiprocessing.Process(target=witness, args=(args.port, args.user, args.password, stop, child))
    procs = []
    pipes = []
    for p in range(args.tls_flood):
        sources = ["127.0.4.%d" % (p * 4 + i + 1) if spread else "127.0.0.1" for i in range(4)]
        a, b = multiprocessing.Pipe()
        procs.append(multiprocessing.Process(target=tls_flooder, args=(args.port, sources, stop, b)))
        pipes.append(a)
    start = time.monotonic()
    w.start()
    for p in procs:
        p.start()
    totals = {"handshakes": 0, "refused": 0}
    for a in pipes:
        if a.poll(args.seconds + 60):
            for k, v in a.recv().items():
                totals[k] += v
    for p in procs:
        p.join(10)
    lat = sorted(parent.recv()) if parent.poll(args.seconds + 60) else []
    w.join(10)
    elapsed = time.monotonic() - start
    p99 = lat[int(len(lat) * 0.99) - 1] if lat else float("nan")
    return {
        "handshakes_per_s": totals["handshakes"] / elapsed,
        "refused": totals["refused"],
        "noop_median_ms": statistics.median(lat) if lat else float("nan"),
        "noop_p99_ms": p99,
        "noop_max_ms": lat[-1] if lat else float("nan"),
        "noops": len(lat),
    }


def failure_time(port, name, source):
    s, buf, _ = connect(port, source)
    with s:
        cmd(s, buf, "USER " + name)
        t0 = time.perf_counter()
        cmd(s, buf, "PASS wrong")
        return (time.perf_counter() - t0) * 1000


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--seconds", type=float, default=20)
    p.add_argument("--guessers", type=int, default=40)
    p.add_argument("--spread", action="store_true", help="also run phase 2 (one address per guesser)")
    p.add_argument("--timing-n", type=int, default=15)
    p.add_argument("--tls-flood", type=int, default=0, metavar="P",
                   help="also run phase 3 with P flooding processes (4 threads each)")
    p.add_argument("--no-guess", action="store_true", help="skip phases 1 and 2")
    a = p.parse_args()

    for spread in ((False, True) if a.tls_flood else ()):
        r = tls_flood(a, spread)
        print("RESULT tls_flood_%s handshakes_per_s=%.1f refused_connections=%d "
              "noop_median_ms=%.3f noop_p99_ms=%.3f noop_max_ms=%.3f noops=%d" % (
                  "spread" if spread else "one_address", r["handshakes_per_s"], r["refused"],
                  r["noop_median_ms"], r["noop_p99_ms"], r["noop_max_ms"], r["noops"]))
    if a.no_guess:
        return

    r = guessing(a, ["127.0.0.1"])
    print("RESULT guess_one_address tries_per_s=%.2f tries=%d refused_connections=%d "
          "noop_median_ms=%.3f noop_p99_ms=%.3f noop_max_ms=%.3f noops=%d" % (
              r["tries_per_s"], r["tries"], r["refused"], r["noop_median_ms"], r["noop_p99_ms"],
              r["noop_max_ms"], r["noops"]))
    if a.spread:
        r = guessing(a, ["127.0.1.%d" % (i + 1) for i in range(a.guessers)])
        print("RESULT guess_spread tries_per_s=%.2f tries=%d refused_connections=%d "
              "noop_median_ms=%.3f noop_p99_ms=%.3f noop_max_ms=%.3f noops=%d" % (
                  r["tries_per_s"], r["tries"], r["refused"], r["noop_median_ms"], r["noop_p99_ms"],
                  r["noop_max_ms"], r["noops"]))
    known = [failure_time(a.port, a.user, "127.0.2.%d" % (i + 1)) for i in range(a.timing_n)]
    unknown = [failure_time(a.port, "nobody-%d" % i, "127.0.3.%d" % (i + 1)) for i in range(a.timing_n)]
    print("RESULT pass_failure_ms known_median=%.2f unknown_median=%.2f difference=%.2f" % (
        statistics.median(known), statistics.median(unknown),
        statistics.median(known) - statistics.median(unknown)))


if __name__ == "__main__":
    main()
