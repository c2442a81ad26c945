#!/usr/bin/env python3
"""The client-matrix cells the shared kit's clientmatrix.sh has no column for: FEAT, OPTS
UTF8, MLSD, MFMT, EPSV, EPRT and IPv6 on [::1], with curl, lftp and Python's ftplib, for
several servers side by side. Prints a markdown table (pass / FAIL: reason / no: not offered).

  extra_matrix.py --servers ours:2130,vsftpd:2121,pure-ftpd:2122 [--user ftpbench --password benchpass]

Uses the kit's data (/dev/shm/ftpbench: small4k, upload). Loopback only; every client run has
a time limit.
"""
import argparse
import ftplib
import hashlib
import os
import subprocess
import sys
import tempfile

DATA = os.environ.get("DATA", "/dev/shm/ftpbench")
FILE = "small4k/k0000.bin"


def digest(data):
    return hashlib.sha256(data).hexdigest()


def local_file():
    with open(os.path.join(DATA, FILE), "rb") as f:
        return f.read()


def ftp(host, port, user, password):
    f = ftplib.FTP()
    f.connect(host, port, timeout=20)
    f.login(user, password)
    return f


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=60, **kw)


class Cells:
    def __init__(self, a, port):
        self.a, self.port = a, port
        self.auth = "%s:%s" % (a.user, a.password)

    def feat(self):
        f = ftp("127.0.0.1", self.port, self.a.user, self.a.password)
        try:
            lines = [l.strip() for l in f.sendcmd("FEAT").splitlines()[1:-1]]
        finally:
            f.quit()
        self.features = {l.split(" ")[0].upper() for l in lines}
        return "pass (%s)" % " ".join(sorted(self.features))

    def opts_utf8(self):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.port, timeout=20)
        try:
            resp = f.sendcmd("OPTS UTF8 ON")   # before login, as basic-ftp sends it
        finally:
            f.close()
        return "pass (%s)" % resp[:3]

    def mlsd(self):
        if "MLST" not in self.features:
            return "no"
        f = ftp("127.0.0.1", self.port, self.a.user, self.a.password)
        try:
            entries = dict(f.mlsd("small4k"))
        finally:
            f.quit()
        facts = entries.get("k0000.bin", {})
        if facts.get("size") != "4096" or facts.get("type") != "file":
            return "FAIL: facts %r" % facts
        return "pass"

    def lftp_mlsd(self):
        if "MLST" not in self.features:
            return "no"
        with tempfile.NamedTemporaryFile(prefix="lftp-debug-") as dbg:
            r = run(["lftp", "-u", "%s,%s" % (self.a.user, self.a.password), "-p", str(self.port), "-e",
                     "set ftp:ssl-allow no; set net:max-retries 1; set cmd:fail-exit yes; "
                     "debug -o %s 5; cls -1 small4k/; bye" % dbg.name, "127.0.0.1"])
            used = b"---> MLSD" in open(dbg.name, "rb").read()
        if r.returncode != 0 or b"k0000.bin" not in r.stdout:
            return "FAIL: %s" % r.stderr.decode(errors="replace")[-100:]
        return "pass" if used else "FAIL: lftp did not use MLSD"

    def mfmt(self):
        if "MFMT" not in self.features:
            return "no"
        name = "upload/mfmt-%d.bin" % os.getpid()
        f = ftp("127.0.0.1", self.port, self.a.user, self.a.password)
        try:
            f.storbinary("STOR " + name, __import__("io").BytesIO(b"x" * 10))
            resp = f.sendcmd("MFMT 20200102030405 " + name)
            back = f.sendcmd("MDTM " + name)
            f.delete(name)
        finally:
            f.quit()
        return "pass (%s)" % resp[:3] if back.endswith("20200102030405") else "FAIL: MDTM %s" % back

    def curl(self, host, extra, label):
        r = run(["curl", "-sS", "-u", self.auth, *extra, "ftp://%s:%d/%s" % (host, self.port, FILE)])
        if r.returncode != 0:
            return "FAIL: %s" % r.stderr.decode(errors="replace").strip()[:80]
        return "pass" if digest(r.stdout) == digest(local_file()) else "FAIL: %s data" % label

    def curl_epsv(self):
        return self.curl("127.0.0.1", [], "EPSV")

    def curl_eprt(self):
        return self.curl("127.0.0.1", ["-P", "127.0.0.1"], "EPRT")

    def curl_ipv6(self):
        return self.curl("[::1]", [], "IPv6")

    def curl_ipv6_active(self):
        return self.curl("[::1]", ["-P", "-"], "IPv6 EPRT")

    def ftplib_ipv6(self):
        f = ftp("::1", self.port, self.a.user, self.a.password)
        try:
            chunks = []
            f.retrbinary("RETR " + FILE, chunks.append)
        finally:
            f.quit()
        return "pass" if digest(b"".join(chunks)) == digest(local_file()) else "FAIL: data"

    def lftp_ipv6(self):
        out = tempfile.mktemp(prefix="lftp6-")
        r = run(["lftp", "-u", "%s,%s" % (self.a.user, self.a.password), "-p", str(self.port), "-e",
                 "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; set cmd:fail-exit yes; "
                 "get %s -o %s; bye" % (FILE, out), "::1"])
        try:
            if r.returncode != 0:
                return "FAIL: %s" % r.stderr.decode(errors="replace").strip()[-80:]
            with open(out, "rb") as f:
                return "pass" if digest(f.read()) == digest(local_file()) else "FAIL: data"
        finally:
            if os.path.exists(out):
                os.unlink(out)


CELLS = [("FEAT", "feat"), ("OPTS UTF8 ON before login", "opts_utf8"), ("MLSD (ftplib)", "mlsd"),
         ("MLSD/MLST (lftp)", "lftp_mlsd"), ("MFMT", "mfmt"), ("EPSV (curl)", "curl_epsv"),
         ("EPRT (curl -P)", "curl_eprt"), ("IPv6 [::1] EPSV (curl)", "curl_ipv6"),
         ("IPv6 [::1] EPRT (curl -P -)", "curl_ipv6_active"), ("IPv6 [::1] (ftplib)", "ftplib_ipv6"),
         ("IPv6 [::1] (lftp)", "lftp_ipv6")]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--servers", required=True)
    p.add_argument("--user", default="ftpbench")
    p.add_argument("--password", default="benchpass")
    a = p.parse_args()
    servers = [(s.split(":")[0], int(s.split(":")[1])) for s in a.servers.split(",")]
    table = {}
    for label, port in servers:
        cells = Cells(a, port)
        cells.features = set()
        for name, method in CELLS:
            try:
                table[(label, name)] = getattr(cells, method)()
            except Exception as e:   # a refusal or a dead end is a cell, never the end of the run
                table[(label, name)] = "FAIL: %s" % str(e).strip()[:80]
    print("| cell | " + " | ".join(l for l, _ in servers) + " |")
    print("|---|" + "---|" * len(servers))
    for name, _ in CELLS:
        print("| %s | %s |" % (name, " | ".join(table[(l, name)].replace("|", "/") for l, _ in servers)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
