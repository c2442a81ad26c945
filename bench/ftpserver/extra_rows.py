#!/usr/bin/env python3
"""Benchmark rows the shared kit does not measure, for several servers in one run:

  mlsd_10k_ms        MLSD of the kit's 10,000-entry folder (small10k) with ftplib, ms
  curl200_get_s      200 files of 4 KiB (small4k) downloaded by one curl process (-K list), s
  curl200_get_pasv_s the same with --disable-epsv (PASV), s
  curl200_put_s      200 files of 4 KiB uploaded by one curl process into upload/, s

Writes JSON lines in the kit's form (server, fig, unit, samples, ok, refused, failed, tag), so
that the kit's summarize.py makes the table, and prints RESULT lines like ftpbench.py.
Rounds alternate between the servers. Everything goes to 127.0.0.1; every wait is bounded.

  extra_rows.py --servers ours:2130,vsftpd:2121,pure-ftpd:2122 --rounds 3 --json OUT.jsonl
"""
import argparse
import ftplib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SMALL_N = 200


def session(port, user, password, timeout):
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=timeout)
    f.login(user, password)
    return f


def offers_mlst(port, user, password, timeout):
    try:
        f = session(port, user, password, timeout)
    except ftplib.all_errors:
        return False
    try:
        resp = f.sendcmd("FEAT")
    except ftplib.error_perm:
        return False
    finally:
        try:
            f.quit()
        except Exception:
            f.close()
    return any(line.strip().upper().startswith("MLST") for line in resp.splitlines())


def mlsd_once(port, user, password, timeout, folder):
    f = session(port, user, password, timeout)
    try:
        t0 = time.perf_counter()
        n = sum(1 for _ in f.mlsd(folder))
        ms = (time.perf_counter() - t0) * 1000
    finally:
        f.quit()
    if n < 10000:
        raise RuntimeError("MLSD gave %d entries" % n)
    return ms


def curl_list(port, user, password, timeout, names, outdir, upload_from=None, extra=()):
    """One curl process for all names; returns seconds."""
    cfg = os.path.join(outdir, "list.txt")
    with open(cfg, "w") as f:
        for name in names:
            if upload_from:
                f.write('upload-file = "%s"\nurl = "ftp://127.0.0.1:%d/upload/%s"\n'
                        % (upload_from, port, os.path.basename(name)))
            else:
                f.write('url = "ftp://127.0.0.1:%d/%s"\noutput = "%s/%s"\n'
                        % (port, name, outdir, os.path.basename(name)))
    t0 = time.perf_counter()
    r = subprocess.run(["curl", "-sS", "-u", "%s:%s" % (user, password), *extra, "-K", cfg],
                       capture_output=True, timeout=timeout)
    seconds = time.perf_counter() - t0
    if r.returncode != 0:
        raise RuntimeError("curl %d: %s" % (r.returncode, r.stderr.decode(errors="replace")[:200]))
    if not upload_from:
        for name in names:
            if os.path.getsize(os.path.join(outdir, os.path.basename(name))) != 4096:
                raise RuntimeError("short file " + name)
    return seconds


def remove_uploads(port, user, password, timeout, names):
    try:
        f = session(port, user, password, timeout)
    except ftplib.all_errors:
        return
    try:
        for name in names:
            try:
                f.delete("upload/" + os.path.basename(name))
            except ftplib.all_errors:
                pass
    finally:
        f.quit()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--servers", required=True, help="label:port,label:port,...")
    p.add_argument("--user", default="ftpbench")
    p.add_argument("--password", default="benchpass")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--runs", type=int, default=3, help="runs per figure per round")
    p.add_argument("--timeout", type=float, default=120.0)
    p.add_argument("--json", required=True)
    a = p.parse_args()
    servers = [(s.split(":")[0], int(s.split(":")[1])) for s in a.servers.split(",")]
    names = ["small4k/k%04d.bin" % i for i in range(SMALL_N)]
    work = tempfile.mkdtemp(prefix="ftpbench-extra-")
    upload = os.path.join(work, "up.bin")
    with open(upload, "wb") as f:
        f.write(os.urandom(4096))
    mlst = {label: offers_mlst(port, a.user, a.password, a.timeout) for label, port in servers}
    out = open(a.json, "a")
    try:
        for r in range(1, a.rounds + 1):
            for i in range(len(servers)):
                label, port = servers[(i + r) % len(servers)]
                figs = {
                    "mlsd_10k_ms": ("ms", (lambda: mlsd_once(port, a.user, a.password, a.timeout, "small10k"))
                                    if mlst[label] else None),
                    "curl200_get_s": ("s", lambda: curl_list(port, a.user, a.password, a.timeout, names, work)),
                    "curl200_get_pasv_s": ("s", lambda: curl_list(port, a.user, a.password, a.timeout, names, work,
                                                                  extra=("--disable-epsv",))),
                    "curl200_put_s": ("s", lambda: curl_list(port, a.user, a.password, a.timeout,
                                                             ["c%d_%04d.bin" % (r, k) for k in range(SMALL_N)],
                                                             work, upload_from=upload)),
                }
                for fig, (unit, body) in figs.items():
                    samples, ok, failed, reasons = [], 0, 0, []
                    for _ in range(a.runs if body else 0):
                        try:
                            samples.append(body())
                            ok += 1
                        except Exception as e:   # recorded, never fatal
                            failed += 1
                            reasons.append(str(e))
                        if fig == "curl200_put_s":
                            remove_uploads(port, a.user, a.password, a.timeout,
                                           ["c%d_%04d.bin" % (r, k) for k in range(SMALL_N)])
                    rec = {"server": label, "fig": fig, "unit": unit, "samples": samples, "ok": ok,
                           "refused": 0, "failed": failed, "tag": "r%d" % r}
                    out.write(json.dumps(rec) + "\n")
                    out.flush()
                    if samples:
                        print("RESULT server=%s fig=%s median=%.3f min=%.3f max=%.3f unit=%s n=%d ok=%d failed=%d"
                              % (label, fig, statistics.median(samples), min(samples), max(samples), unit,
                                 len(samples), ok, failed), flush=True)
                    else:
                        why = "not offered (no MLST in FEAT)" if not body else "; ".join(reasons[:2])
                        print("RESULT server=%s fig=%s median=NA unit=%s n=0 ok=%d failed=%d (%s)"
                              % (label, fig, unit, ok, failed, why), flush=True)
    finally:
        out.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
