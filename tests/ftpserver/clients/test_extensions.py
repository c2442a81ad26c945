"""The commands beyond RFC 959 that clients look for in FEAT: OPTS, MLSD/MLST, MFMT and
MDTM with a time, HASH, EPSV/EPRT and IPv6 on [::1]; with curl, lftp and ftplib."""

import calendar
import ftplib
import hashlib
import os
import re
import socket
import tempfile
import time

import oruftp
from oruftp import ServerTest, sha256

OPEN = b"150 Opening data channel for directory list\r\n"
DONE = b"226 Transfer complete.\r\n"
BAD = b"501 Error in parameters.\r\n"
MISSING = b"550 No such file or directory.\r\n"
DENIED = b"553 Permission denied.\r\n"
KOREAN = "한글 파일.txt"


def read_feat(c):
    """FEAT's feature lines (without their leading blank)."""
    first = c.cmd("FEAT")
    assert first == b"211-Features:\r\n", first
    features = []
    for _ in range(100):
        line = c.line()
        if line == b"211 End\r\n":
            return features
        assert line.startswith(b" ") and line.endswith(b"\r\n"), line
        features.append(line[1:-2].decode())
    raise AssertionError("FEAT did not end")


def utc_stamp(seconds):
    return time.strftime("%Y%m%d%H%M%S", time.gmtime(seconds))


def epsv(c):
    got = c.cmd("EPSV")
    m = re.match(rb"229 Entering Extended Passive Mode \(\|\|\|(\d+)\|\)\r\n$", got)
    assert m, got
    return int(m.group(1))


def ipv6_available():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Features(ServerTest):
    def test_feat_lists_what_is_served(self):
        srv = self.make_server()
        with srv.ctrl() as c:
            # Before login as well (basic-ftp sends OPTS UTF8 ON first); the session stays.
            before = read_feat(c)
            c.expect("OPTS UTF8 ON", "200 Always in UTF8 mode.\r\n")
            c.expect("OPTS UTF8", "200 Always in UTF8 mode.\r\n")
            c.expect("OPTS UTF8 OFF", "501 Option not understood.\r\n")
            c.expect("CLNT curl", "500 Command not understood.\r\n")
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
            after = read_feat(c)
        self.assertEqual(before, after)
        for feature in ("EPRT", "EPSV", "MDTM", "MFMT", "PASV", "REST STREAM", "SIZE", "UTF8", "TVFS",
                        "MLST type*;size*;modify*;perm*;UNIX.mode*;", "HASH SHA-1;SHA-256*;SHA-512;MD5"):
            self.assertIn(feature, after)
        # Nothing offered that is not served.
        self.assertFalse([f for f in after if f.startswith(("LANG", "SITE", "MODE", "STRU"))])

    def test_opts_choices_stay_with_the_session(self):
        srv = self.make_server()
        srv.put("a.txt", b"abc")
        with srv.login() as c:
            c.expect("OPTS HASH", "200 SHA-256\r\n")
            c.expect("OPTS HASH sha-512", "200 SHA-512\r\n")
            c.expect("OPTS HASH CRC32", "501 Option not understood.\r\n")
            self.assertIn("HASH SHA-1;SHA-256;SHA-512*;MD5", read_feat(c))
            c.expect("OPTS MLST size;Type;nonsense;", "200 MLST OPTS size;type;\r\n")
            self.assertIn("MLST type*;size*;modify;perm;UNIX.mode;", read_feat(c))
            self.assertEqual([c.cmd("MLST a.txt"), c.line(), c.line()],
                             [b"250-Listing a.txt\r\n", b" type=file;size=3; a.txt\r\n", b"250 End\r\n"])
            c.expect("OPTS BOGUS 1", "501 Option not understood.\r\n")
        with srv.login() as c:   # a new session starts with the defaults
            c.expect("OPTS HASH", "200 SHA-256\r\n")


class MachineListing(ServerTest):
    def setUp(self):
        self.srv = srv = self.make_server()
        srv.put("a.txt", b"a" * 10)
        srv.put(KOREAN, b"k" * 7)
        srv.put("sub/inner.txt", b"inner")
        os.chmod(srv.path("a.txt"), 0o640)
        os.utime(srv.path("a.txt"), (1262304000, 1262304000))   # 2010-01-01 00:00:00 UTC
        os.symlink("a.txt", srv.path("link.txt"))
        os.symlink(srv.outside, srv.path("out"))                 # leads out: left out

    def expected(self, name):
        st = os.stat(self.srv.path(name))
        facts = {"type": "dir" if os.path.isdir(self.srv.path(name)) else "file",
                 "modify": utc_stamp(st.st_mtime), "unix.mode": "%04o" % (st.st_mode & 0o7777)}
        if facts["type"] == "file":
            facts["size"] = str(st.st_size)
        return facts

    def test_mlsd_with_ftplib(self):
        f = self.srv.ftplib()
        try:
            entries = dict(f.mlsd())
        finally:
            f.quit()
        self.assertEqual(sorted(entries), sorted(["a.txt", KOREAN, "sub", "link.txt"]))
        for name, facts in entries.items():
            want = self.expected(name)
            self.assertEqual({k: v for k, v in facts.items() if k != "perm"}, want, name)
        self.assertEqual(entries["a.txt"]["modify"], "20100101000000")
        self.assertEqual(entries["a.txt"]["perm"], "adfrw")
        self.assertEqual(entries["sub"]["perm"], "cdeflmp")

    def test_mlsd_raw_and_mlst(self):
        with self.srv.login() as c:
            first, data, final = c.transfer("MLSD sub")
            self.assertEqual((first, final), (OPEN, DONE))
            self.assertRegex(data, rb"^type=file;size=5;modify=\d{14};perm=adfrw;UNIX\.mode=0\d{3}; inner\.txt\r\n$")
            got = [c.cmd("MLST " + KOREAN), c.line(), c.line()]
            self.assertEqual(got[0], ("250-Listing %s\r\n" % KOREAN).encode())
            self.assertTrue(got[1].startswith(b" type=file;size=7;"), got[1])
            self.assertTrue(got[1].endswith((" %s\r\n" % KOREAN).encode()), got[1])
            self.assertEqual(got[2], b"250 End\r\n")
            self.assertEqual(c.cmd("MLST"), b"250-Listing /\r\n")
            self.assertTrue(c.line().startswith(b" type=dir;"))
            self.assertEqual(c.line(), b"250 End\r\n")
            c.expect("MLST missing", MISSING.decode())
            c.expect("MLST ../outside", BAD.decode())

    def test_lftp_mirror_uses_mlsd_times(self):
        local = tempfile.mkdtemp(prefix="mirror-", dir=self.srv.base)
        # lftp turns names into the locale's characters: a UTF-8 locale keeps them.
        saved = os.environ.get("LC_ALL")
        os.environ["LC_ALL"] = "C.UTF-8"
        try:
            r = oruftp.lftp(self.srv.port, "mirror / %s" % local, use_feat=True)
        finally:
            os.environ["LC_ALL"] = saved if saved is not None else ""
            if saved is None:
                del os.environ["LC_ALL"]
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in ("a.txt", KOREAN, "sub/inner.txt"):
            self.assertEqual(open(os.path.join(local, name), "rb").read(), self.srv.read(name))
        # The exact time came with MLSD: lftp sets it on the copy.
        self.assertEqual(int(os.stat(os.path.join(local, "a.txt")).st_mtime), 1262304000)
        self.srv.wait_output(r"^MLSD", timeout=10)


class FileTimes(ServerTest):
    def test_mfmt_and_mdtm_set_the_time(self):
        srv = self.make_server()
        srv.put("a.txt", b"abc")
        srv.put("20210304050607 b.txt", b"named like a time")
        os.mkdir(srv.path("dir"))
        with srv.login() as c:
            c.expect("MFMT 20200102030405 a.txt", "213 Modify=20200102030405; a.txt\r\n")
            self.assertEqual(os.stat(srv.path("a.txt")).st_mtime, calendar.timegm((2020, 1, 2, 3, 4, 5)))
            c.expect("MDTM a.txt", "213 20200102030405\r\n")
            # ncftp's form: MDTM with a time before the name.
            c.expect("MDTM 19991231235958 a.txt", "213 File modification time set.\r\n")
            c.expect("MDTM a.txt", "213 19991231235958\r\n")
            # A file whose name looks like that form is asked about, not changed.
            stamp = utc_stamp(os.stat(srv.path("20210304050607 b.txt")).st_mtime)
            c.expect("MDTM 20210304050607 b.txt", "213 %s\r\n" % stamp)
            c.expect("MFMT 20200102030405.250 dir", "213 Modify=20200102030405; dir\r\n")
            # A time far ahead: the reply tells the time the file system kept.
            got = c.cmd("MFMT 99991231235959 a.txt")
            kept = time.strftime("%Y%m%d%H%M%S", time.gmtime(os.stat(srv.path("a.txt")).st_mtime))
            self.assertEqual(got, ("213 Modify=%s; a.txt\r\n" % kept).encode())
            self.assertAlmostEqual(os.stat(srv.path("dir")).st_mtime, calendar.timegm((2020, 1, 2, 3, 4, 5)) + 0.25)
            for line, reply in [("MFMT 20201332000000 a.txt", BAD), ("MFMT 2020 a.txt", BAD),
                                ("MFMT 20200102030405", BAD), ("MFMT", BAD),
                                ("MFMT 20200102030405 missing", MISSING),
                                ("MFMT 20200102030405 ../outside", BAD),
                                ("MDTM 20200102030405 missing", MISSING)]:
                with self.subTest(line=line):
                    c.expect(line, reply.decode())

    def test_times_need_the_right_to_change_files(self):
        srv = self.make_server(perms="DU")   # upload, but no overwrite
        srv.put("a.txt", b"abc")
        before = os.stat(srv.path("a.txt")).st_mtime
        with srv.login() as c:
            c.expect("MFMT 20200102030405 a.txt", DENIED.decode())
            c.expect("MDTM 20200102030405 a.txt", DENIED.decode())
        self.assertEqual(os.stat(srv.path("a.txt")).st_mtime, before)

    def test_site_utime(self):
        srv = self.make_server()
        srv.put("a b.txt", b"abc")
        with srv.login() as c:
            c.expect("SITE UTIME 20200102030405 a b.txt", "213 File modification time set.\r\n")
            c.expect("MDTM a b.txt", "213 20200102030405\r\n")
            c.expect("SITE UTIME a b.txt 20010101000000 20110101000000 20010101000000 UTC",
                     "213 File modification time set.\r\n")
            c.expect("MDTM a b.txt", "213 20110101000000\r\n")
            c.expect("SITE UTIME a b.txt 1 2 3 UTC", BAD.decode())
            c.expect("SITE UTIME", BAD.decode())
            c.expect("SITE XYZZY 1", "500 Command not understood.\r\n")

    def test_lftp_mirror_up_keeps_times(self):
        srv = self.make_server()
        local = tempfile.mkdtemp(prefix="up-", dir=srv.base)
        for name, when in (("one.txt", 1000000000), ("two.bin", 1500000000)):
            with open(os.path.join(local, name), "wb") as f:
                f.write(os.urandom(300))
            os.utime(os.path.join(local, name), (when, when))
        r = oruftp.lftp(srv.port, "mkdir -p /up; mirror -R %s /up" % local, use_feat=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, when in (("one.txt", 1000000000), ("two.bin", 1500000000)):
            self.assertEqual(srv.read("up/" + name), open(os.path.join(local, name), "rb").read())
            self.assertEqual(int(os.stat(srv.path("up", name)).st_mtime), when, name)
        srv.wait_output(r"^MFMT \d{14} one\.txt", timeout=10)


class Hash(ServerTest):
    def test_hash_of_files(self):
        srv = self.make_server()
        data = os.urandom(3 << 20)
        srv.put("big.bin", data)
        srv.put(KOREAN, b"")
        os.mkdir(srv.path("dir"))
        with srv.login() as c:
            c.expect("HASH big.bin", "213 SHA-256 0-%d %s big.bin\r\n" % (len(data), sha256(data)))
            c.expect("HASH " + KOREAN, "213 SHA-256 0-0 %s %s\r\n" % (sha256(b""), KOREAN))
            c.expect("OPTS HASH MD5", "200 MD5\r\n")
            c.expect("HASH big.bin", "213 MD5 0-%d %s big.bin\r\n" % (len(data), hashlib.md5(data).hexdigest()))
            c.expect("HASH missing", MISSING.decode())
            c.expect("HASH dir", "550 not a file.\r\n")
            c.expect("HASH ../outside", BAD.decode())
            c.expect("HASH", BAD.decode())
            c.expect("NOOP", "200 OK.\r\n")

    def test_hash_needs_the_download_right(self):
        srv = self.make_server(perms="U")
        srv.put("a.txt", b"abc")
        with srv.login() as c:
            c.expect("HASH a.txt", DENIED.decode())


class ExtendedPorts(ServerTest):
    def test_epsv_and_eprt_on_ipv4(self):
        srv = self.make_server()
        srv.put("a.txt", b"0123456789")
        with srv.login() as c:
            port = epsv(c)
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                self.assertEqual(c.cmd("RETR a.txt")[:4], b"150 ")
                self.assertEqual(oruftp.recv_all(s), b"0123456789")
            self.assertEqual(c.line(), DONE)
            with socket.socket() as listener:
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                lport = listener.getsockname()[1]
                c.expect("EPRT |1|127.0.0.1|%d|" % lport, "200 EPRT command successful.\r\n")
                self.assertEqual(c.cmd("NLST"), OPEN)
                conn, _ = listener.accept()
                with conn:
                    self.assertEqual(oruftp.recv_all(conn), b"a.txt\r\n")
            self.assertEqual(c.line(), DONE)
            for line, reply in [("EPRT |1|10.0.0.1|2000|", "502 Illegal EPRT request.\r\n"),   # another host
                                ("EPRT |1|127.0.0.1|80|", "502 Illegal EPRT request.\r\n"),    # below 1024
                                ("EPRT |2|::1|2000|", "502 Illegal EPRT request.\r\n"),        # not the peer
                                ("EPRT |3|x|2000|", "522 Network protocol not supported, use (1,2)\r\n"),
                                ("EPRT 127,0,0,1,7,208", BAD.decode()),
                                ("EPSV 2", "522 Network protocol not supported, use (1,2)\r\n"),
                                ("EPSV x", BAD.decode())]:
                with self.subTest(line=line):
                    c.expect(line, reply)
            # EPSV ALL: from now on only EPSV sets up data connections.
            c.expect("EPSV ALL", "200 EPSV ALL ok.\r\n")
            c.expect("PASV", "503 Only EPSV after EPSV ALL.\r\n")
            c.expect("PORT 127,0,0,1,7,208", "503 Only EPSV after EPSV ALL.\r\n")
            epsv(c)

    def test_every_offer_is_a_fresh_port_of_the_range(self):
        # Below the kernel's ephemeral ports, where other tests' connections take theirs.
        base = 20000 + os.getpid() % 10000
        srv = self.make_server(conf=["PASSIVE-PORTS=%d-%d" % (base, base + 3)])
        with srv.login() as c:
            ports = [c.pasv()[1] if i % 2 else epsv(c) for i in range(8)]
        for p in ports:
            self.assertTrue(base <= p <= base + 3, ports)
        # One after the other, never the port just offered.
        self.assertTrue(all(a != b for a, b in zip(ports, ports[1:])), ports)

    def test_forgotten_offers_give_their_ports_back(self):
        # A range of two ports, two sessions that offer one each and never use them.
        base = 20000 + (os.getpid() + 5000) % 10000
        srv = self.make_server(conf=["PASSIVE-PORTS=%d-%d" % (base, base + 1)])
        with srv.login() as a, srv.login() as b, srv.login() as c:
            a.pasv()
            b.pasv()
            c.expect("PASV", "425 Can't open passive connection.\r\n")
            # A session's next offer releases its previous one: the range is not exhausted.
            self.assertTrue(base <= a.pasv()[1] <= base + 1)
            # Offers no transfer used give their ports back after a few seconds.
            deadline = time.monotonic() + 20
            while True:
                got = c.cmd("PASV")
                if got.startswith(b"227 "):
                    break
                self.assertEqual(got, b"425 Can't open passive connection.\r\n")
                self.assertLess(time.monotonic(), deadline, "no port came back")
                c.sock.settimeout(0.5)
                try:   # waits on the server for half a second between tries
                    self.assertEqual(c.sock.recv(1, socket.MSG_PEEK), b"")
                except socket.timeout:
                    pass
                c.sock.settimeout(10)

    def test_log_names_every_command_with_its_reply(self):
        srv = self.make_server()
        with srv.login() as c:
            host, port = c.pasv()
            with socket.create_connection((host, port), timeout=10) as s:
                self.assertEqual(c.cmd("LIST"), OPEN)
                oruftp.recv_all(s)
            self.assertEqual(c.line(), DONE)
            c.send("FEAT x\r\n")
            c.sock.sendall(b"")
            read_feat_reply = [c.line() for _ in range(2)]
            self.assertEqual(read_feat_reply[0], b"211-Features:\r\n")
            while c.line() != b"211 End\r\n":
                pass
            c.expect("EPSV 7", "522 Network protocol not supported, use (1,2)\r\n")
        srv.wait_output(r"^PASV$")
        out = srv.output()
        self.assertRegex(out, r"PASV\n227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)\r\n")
        self.assertIn("LIST\n150 Opening data channel for directory list\r\n226 Transfer complete.\r\n", out)
        self.assertIn("EPSV 7\n522 Network protocol not supported, use (1,2)\r\n", out)
        self.assertIn("FEAT x\n211-Features:\r\n", out)
        self.assertIn("PASS %s\n230 User bob logged in.\r\n" % ("*" * len(oruftp.PASSWORD)), out)
        self.assertNotIn(oruftp.PASSWORD, out)
        self.assertNotIn("PORT \n", out)


class Ipv6(ServerTest):
    def setUp(self):
        if not ipv6_available():
            self.skipTest("no IPv6 loopback")
        self.srv = srv = self.make_server()
        self.data = os.urandom(200000)
        srv.put("dir/a.bin", self.data)
        self.url = "ftp://[::1]:%d" % srv.port

    def test_raw_session_on_ipv6(self):
        with self.srv.ctrl(host="::1") as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
            c.expect("PASV", "425 Can't open passive connection.\r\n")   # 227 cannot name it
            c.expect("PORT 127,0,0,1,7,208", "502 Illegal PORT request.\r\n")
            c.expect("EPSV 1", "522 Network protocol not supported, use (1,2)\r\n")
            c.expect("EPRT |1|127.0.0.1|2000|", "502 Illegal EPRT request.\r\n")
            port = epsv(c)
            with socket.create_connection(("::1", port), timeout=10) as s:
                self.assertEqual(c.cmd("MLSD dir"), OPEN)
                self.assertIn(b"; a.bin\r\n", oruftp.recv_all(s))
            self.assertEqual(c.line(), DONE)

    def test_curl_passive_and_active(self):
        for extra in ([], ["-P", "-"]):   # EPSV; EPRT
            with self.subTest(active=bool(extra)):
                r = oruftp.run(["curl", "-sS", "-u", "bob:" + oruftp.PASSWORD] + extra + [self.url + "/dir/a.bin"])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sha256(r.stdout), sha256(self.data))
                name = "up%d.bin" % len(extra)
                r = oruftp.run(["curl", "-sS", "-u", "bob:" + oruftp.PASSWORD] + extra
                               + ["-T", "-", self.url + "/" + name], input=self.data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sha256(self.srv.read(name)), sha256(self.data))
        self.srv.wait_output(r"connected\(IP : ::1\)", timeout=10)

    def test_ftplib_passive_and_active(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                f = ftplib.FTP()
                f.connect("::1", self.srv.port, timeout=20)
                f.login("bob", oruftp.PASSWORD)
                f.set_pasv(passive)
                chunks = []
                f.retrbinary("RETR dir/a.bin", chunks.append)
                self.assertEqual(sha256(b"".join(chunks)), sha256(self.data))
                self.assertEqual([name for name, _ in f.mlsd("dir")], ["a.bin"])
                f.quit()

    def test_lftp(self):
        local = tempfile.mkdtemp(prefix="lftp6-", dir=self.srv.base)
        script = ("set net:max-retries 1; set net:timeout 10; set cmd:fail-exit yes; set ftp:ssl-allow no; "
                  "cls -l dir; get dir/a.bin -o %s/a.bin; bye" % local)
        r = oruftp.run(["lftp", "-u", "bob,%s" % oruftp.PASSWORD, "-p", str(self.srv.port), "-e", script, "::1"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"a.bin", r.stdout)
        self.assertEqual(sha256(open(os.path.join(local, "a.bin"), "rb").read()), sha256(self.data))


class CurlManyFiles(ServerTest):
    def test_one_connection_for_many_files(self):
        # curl takes every file of a -K list over one control connection, a fresh passive
        # port each (the benchmark measures how fast).
        srv = self.make_server()
        files = {"f%02d.bin" % i: os.urandom(1000 + i) for i in range(20)}
        for name, data in files.items():
            srv.put(name, data)
        out = tempfile.mkdtemp(prefix="many-", dir=srv.base)
        config = os.path.join(srv.base, "list.txt")
        with open(config, "w") as f:
            for name in files:
                f.write('url = "ftp://127.0.0.1:%d/%s"\noutput = "%s/%s"\n' % (srv.port, name, out, name))
        for epsv_flag in ([], ["--disable-epsv"]):
            r = oruftp.run(["curl", "-sS", "-v", "-u", "bob:" + oruftp.PASSWORD] + epsv_flag + ["-K", config])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr.count(b"Re-using existing connection"), len(files) - 1)
            for name, data in files.items():
                self.assertEqual(open(os.path.join(out, name), "rb").read(), data)


if __name__ == "__main__":
    oruftp.main()
