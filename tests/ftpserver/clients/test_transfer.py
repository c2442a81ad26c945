"""RETR, STOR and APPE with and without REST, passive and active, checked by checksum;
permissions; 64-bit sizes; transfers that break; ABOR."""

import io
import os
import socket

import oruftp
from oruftp import ServerTest, sha256

DONE = b"226 Transfer complete.\r\n"
BAD = b"501 Error in parameters.\r\n"
DENIED = b"553 Permission denied.\r\n"
BROKEN = b"451 Transmition error occured.\r\n"
ABORTED = b"426 Connection closed; transfer aborted.\r\n"
ABOR_DONE = b"226 Abort successful.\r\n"
ABOR_IDLE = "225 No transfer to abort.\r\n"


def payload(n, seed=1):
    """n bytes of reproducible, incompressible-looking data."""
    out = bytearray()
    block = seed.to_bytes(8, "little")
    while len(out) < n:
        block = oruftp.hashlib.sha256(block).digest()
        out += block
    return bytes(out[:n])


def retr(f, name, rest=None):
    buf = io.BytesIO()
    f.retrbinary("RETR " + name, buf.write, rest=rest)
    return buf.getvalue()


class Download(ServerTest):
    SIZES = (0, 1, 2047, 2048, 2049, 1 << 20, 3 * (1 << 20) + 17)

    def setUp(self):
        self.srv = self.make_server()
        self.files = {"f%d.bin" % n: payload(n, n) for n in self.SIZES}
        for name, data in self.files.items():
            self.srv.put(name, data)
        self.srv.put("dir/in dir.txt", b"blank in the name\n")

    def test_retr_replies(self):
        with self.srv.login() as c:
            first, data, final = c.transfer("RETR f2049.bin")
            self.assertEqual(first, b"150 Opening BINARY mode data connection for 'f2049.bin' (2049 bytes).\r\n")
            self.assertEqual((sha256(data), final), (sha256(self.files["f2049.bin"]), DONE))
            c.expect("REST 100", "350 Resume request successful.\r\n")
            first, data, final = c.transfer("RETR /f2049.bin")
            # The 150 reply gives the whole size; the data start at the offset.
            self.assertEqual(first, b"150 Opening BINARY mode data connection for '/f2049.bin' (2049 bytes).\r\n")
            self.assertEqual((data, final), (self.files["f2049.bin"][100:], DONE))
            # The offset is used once.
            first, data, final = c.transfer("RETR f2049.bin")
            self.assertEqual(len(data), 2049)
            first, data, _ = c.transfer("RETR dir")
            self.assertEqual(first, b"550 not a file.\r\n")
            for name in ("missing", "no/such/dir.txt"):
                first, data, final = c.transfer("RETR " + name)
                self.assertEqual((first, final), (b"550 No such file or directory.\r\n", None))
            first, data, final = c.transfer("RETR dir/in dir.txt")
            self.assertEqual((data, final), (b"blank in the name\n", DONE))
        with self.srv.login() as c:
            c.expect("RETR f1.bin", BAD.decode())  # no data connection configured
            c.expect("STOR up.bin", BAD.decode())

    def test_list_clears_restart_offset(self):
        with self.srv.login() as c:
            c.expect("REST 5", "350 Resume request successful.\r\n")
            c.transfer("LIST")
            _, data, _ = c.transfer("RETR f2048.bin")
            self.assertEqual(data, self.files["f2048.bin"])

    def test_ftplib_passive_and_active_with_rest(self):
        for passive in (True, False):
            f = self.srv.ftplib(passive=passive)
            for name, data in self.files.items():
                with self.subTest(passive=passive, name=name):
                    self.assertEqual(sha256(retr(f, name)), sha256(data))
                    if len(data) > 10:
                        off = len(data) * 2 // 3
                        self.assertEqual(sha256(retr(f, name, rest=off)), sha256(data[off:]))
            f.quit()

    def test_curl_and_lftp_downloads(self):
        big = "f%d.bin" % self.SIZES[-1]
        want = self.files[big]
        url = "ftp://bob:%s@127.0.0.1:%d/%s" % (oruftp.PASSWORD, self.srv.port, big)
        out = os.path.join(self.srv.base, "curl.out")
        for extra in ([], ["--ftp-port", "127.0.0.1", "--disable-eprt"]):
            with self.subTest(client="curl", active=bool(extra)):
                r = oruftp.run(["curl", "-sS", "--max-time", "30", "-o", out] + extra + [url])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(out), sha256(want))
                # Resume a partial download (REST).
                with open(out, "r+b") as f:
                    f.truncate(12345)
                r = oruftp.run(["curl", "-sS", "--max-time", "30", "-C", "-", "-o", out] + extra + [url])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(out), sha256(want))
        for passive in (True, False):
            with self.subTest(client="lftp", passive=passive):
                lout = os.path.join(self.srv.base, "lftp-%s.out" % passive)
                with open(lout, "wb") as f:
                    f.write(want[:777777])
                r = oruftp.lftp(self.srv.port, "get -c %s -o %s" % (big, lout), passive)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(lout), sha256(want))

    def test_wget_downloads(self):
        big = "f%d.bin" % self.SIZES[-1]
        out = os.path.join(self.srv.base, "wget.out")
        url = "ftp://bob:%s@127.0.0.1:%d/%s" % (oruftp.PASSWORD, self.srv.port, big)
        for extra in ([], ["--no-passive-ftp"]):
            with self.subTest(active=bool(extra)):
                with open(out, "wb") as f:
                    f.write(self.files[big][:54321])   # resumed with REST
                r = oruftp.run(["wget", "-q", "-c", "-T", "20", "-t", "1", "-O", out] + extra + [url])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(out), sha256(self.files[big]))
        # A recursive fetch parses the LIST lines.
        dest = os.path.join(self.srv.base, "mirror")
        r = oruftp.run(["wget", "-q", "-r", "-nH", "-T", "20", "-t", "1", "-P", dest,
                        "ftp://bob:%s@127.0.0.1:%d/dir/" % (oruftp.PASSWORD, self.srv.port)])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(dest, "dir", "in dir.txt"), "rb") as f:
            self.assertEqual(f.read(), b"blank in the name\n")

    def test_no_download_permission(self):
        srv = self.make_server(perms="UOE")
        srv.put("f.txt", b"data")
        with srv.login() as c:
            first, data, _ = c.transfer("RETR f.txt")
            self.assertEqual((first, data), (DENIED, b""))

    def test_file_above_4_gib(self):
        size = 5 * (1 << 30) + 3
        path = self.srv.path("huge.bin")
        with open(path, "wb") as f:
            f.truncate(size - 10)
            f.seek(size - 10)
            f.write(b"END-MARKER")
        with self.srv.login() as c:
            c.expect("SIZE huge.bin", "213 %d\r\n" % size)
            c.expect("REST %d" % (size - 10), "350 Resume request successful.\r\n")
            first, data, final = c.transfer("RETR huge.bin")
            self.assertEqual(first, b"150 Opening BINARY mode data connection for 'huge.bin' (%d bytes).\r\n" % size)
            self.assertEqual((data, final), (b"END-MARKER", DONE))
            for command in ("LIST huge.bin", "LIST huge*"):   # a plain file lists itself
                _, listing, _ = c.transfer(command)
                self.assertIn(b" %13d " % size, listing)

    def test_client_resets_download(self):
        self.srv.put("big.bin", b"\0" * (64 << 20))
        with self.srv.login() as c:
            s = c.data(rcvbuf=4096)
            self.assertTrue(c.cmd("RETR big.bin").startswith(b"150 "))
            self.assertTrue(s.recv(4096))
            oruftp.reset_close(s)
            # The write failure is reported, never as a completed transfer.
            self.assertEqual(c.line(), BROKEN)
            c.expect("NOOP", "200 OK.\r\n")

    def test_abor_during_download(self):
        self.srv.put("big.bin", b"\0" * (64 << 20))
        with self.srv.login() as c:
            s = c.data(rcvbuf=4096)
            self.assertTrue(c.cmd("RETR big.bin").startswith(b"150 "))
            self.assertTrue(s.recv(4096))
            c.send("ABOR\r\n")
            # The transfer is cancelled promptly: its data connection closes.
            s.settimeout(5)
            self.assertTrue(oruftp.data_ends(s))
            s.close()
            # RFC 959: the aborted transfer's 426, then ABOR's 226; the session serves on.
            c.send("NOOP\r\n")
            self.assertEqual([c.line(5) for _ in range(3)], [ABORTED, ABOR_DONE, b"200 OK.\r\n"])

    def test_abor_with_urgent_telnet_sequence(self):
        # How ftplib and the BSD ftp client abort: IAC IP IAC, then DM as urgent (out-of-band)
        # data, which leaves the normal stream as "\xff\xf4\xffABOR\r\n".
        self.srv.put("big.bin", b"\0" * (64 << 20))
        with self.srv.login() as c:
            s = c.data(rcvbuf=4096)
            self.assertTrue(c.cmd("RETR big.bin").startswith(b"150 "))
            self.assertTrue(s.recv(4096))
            c.sock.sendall(b"\xff\xf4\xff")
            c.sock.send(b"\xf2", socket.MSG_OOB)
            c.sock.sendall(b"ABOR\r\n")
            s.settimeout(5)
            self.assertTrue(oruftp.data_ends(s))
            s.close()
            self.assertEqual([c.line(5), c.line(5)], [ABORTED, ABOR_DONE])
            c.expect("NOOP", "200 OK.\r\n")

    def test_one_transfer_per_session(self):
        self.srv.put("big.bin", b"\0" * (64 << 20))
        with self.srv.login() as c:
            s = c.data(rcvbuf=4096)
            self.assertTrue(c.cmd("RETR big.bin").startswith(b"150 "))
            for command in ("NLST", "STOR x.bin", "RETR big.bin"):
                with self.subTest(command=command):
                    c.expect(command, "491 Download in progress.\r\n")
            c.expect("NOOP", "200 OK.\r\n")   # other commands are served meanwhile
            self.assertEqual(len(oruftp.recv_all(s)), 64 << 20)
            s.close()
            self.assertEqual(c.line(), DONE)
        self.assertFalse(os.path.exists(self.srv.path("x.bin")))

    def test_data_connection_that_never_comes(self):
        with self.srv.login() as c:
            c.pasv()
            c.send("RETR f1.bin\r\n")
            # Nobody connects. The session is still served and ABOR ends the wait: the
            # transfer had not begun, so ABOR alone answers (225).
            c.expect("ABOR", ABOR_IDLE)
            c.expect("NOOP", "200 OK.\r\n")
            c.pasv()
            c.send("STOR never.bin\r\n")
            c.expect("NOOP", "200 OK.\r\n")      # served while the upload waits
            c.expect("ABOR", ABOR_IDLE)
            # Nothing was received: the upload leaves no file behind.
            self.assertFalse(os.path.exists(self.srv.path("never.bin")))
            c.expect("QUIT", "221 Bye.\r\n")
            self.assertTrue(c.closed(5))

    def test_active_target_that_refuses(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]  # bound, never listening: connections are refused
            with self.srv.login() as c:
                c.expect("PORT 127,0,0,1,%d,%d" % divmod(port, 256), "200 PORT command successful.\r\n")
                c.send("RETR f1.bin\r\n")
                replies = [c.line(10)]
                if replies[0].startswith(b"150 "):
                    replies.append(c.line(10))
                self.assertTrue(replies[-1].startswith((b"501 ", b"425 ", b"451 ")), replies)
                c.expect("NOOP", "200 OK.\r\n")


class Trees(ServerTest):
    def tree(self, base):
        out = {}
        for d, _, files in os.walk(base):
            for n in files:
                p = os.path.join(d, n)
                out[os.path.relpath(p, base)] = oruftp.file_sha256(p)
        return out

    def test_lftp_mirror_both_ways(self):
        srv = self.make_server()
        for i in range(12):
            srv.put("tree/%s/f%d.bin" % ("/".join("d%d" % k for k in range(i % 4)), i), payload(i * 5000 + 1, i))
        srv.put("tree/empty.txt", b"")
        local = os.path.join(srv.base, "local")
        r = oruftp.lftp(srv.port, "mirror tree %s" % local)
        self.assertEqual(r.returncode, 0, r.stderr)
        want = self.tree(srv.path("tree"))
        self.assertEqual(self.tree(local), want)
        r = oruftp.lftp(srv.port, "mirror -R %s back" % local, passive=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.tree(srv.path("back")), want)


class Upload(ServerTest):
    def setUp(self):
        self.srv = self.make_server()
        os.mkdir(self.srv.path("dir"))

    def stor(self, c, command, data):
        first, _, final = c.transfer(command, upload=data)
        return first, final

    def test_stor_replies_and_content(self):
        data = payload(3 * (1 << 20) + 5)
        with self.srv.login() as c:
            first, final = self.stor(c, "STOR new.bin", data)
            self.assertEqual((first, final), (b"150 FILE: new.bin\r\n", DONE))
            self.assertEqual(sha256(self.srv.read("new.bin")), sha256(data))
            # Overwrite with a shorter file: truncated and rewritten.
            first, final = self.stor(c, "STOR new.bin", b"short")
            self.assertEqual(final, DONE)
            self.assertEqual(self.srv.read("new.bin"), b"short")
            # A path with directories stores at that path.
            first, final = self.stor(c, "STOR dir/deep.bin", b"deep")
            self.assertEqual(final, DONE)
            self.assertEqual(self.srv.read("dir/deep.bin"), b"deep")
            self.assertFalse(os.path.exists(self.srv.path("deep.bin")))
            c.expect("CWD dir", "250 CWD command successful.\r\n")
            first, final = self.stor(c, "STOR /top.bin", b"top")
            self.assertEqual(self.srv.read("top.bin"), b"top")
            first, final = self.stor(c, "STOR here.bin", b"here")
            self.assertEqual(self.srv.read("dir/here.bin"), b"here")
            first, final = self.stor(c, "STOR with blank.txt", b"blank")
            self.assertEqual((first, final), (b"150 FILE: with blank.txt\r\n", DONE))
            self.assertEqual(self.srv.read("dir/with blank.txt"), b"blank")
            first, final = self.stor(c, "STOR", b"")
            self.assertEqual(first, BAD)
            first, final = self.stor(c, "STOR missing/x.bin", b"x")
            self.assertTrue(first.startswith(b"5"), first)

    def test_rest_stor_resumes(self):
        data = payload(200000, 7)
        self.srv.put("part.bin", data[:70000])
        with self.srv.login() as c:
            c.expect("REST 70000", "350 Resume request successful.\r\n")
            first, final = self.stor(c, "STOR part.bin", data[70000:])
            self.assertEqual((first[:4], final), (b"150 ", DONE))
        self.assertEqual(sha256(self.srv.read("part.bin")), sha256(data))

    def test_appe(self):
        self.srv.put("log.txt", b"one\n")
        with self.srv.login() as c:
            first, final = self.stor(c, "APPE log.txt", b"two\n")
            self.assertEqual((first[:4], final), (b"150 ", DONE))
            first, final = self.stor(c, "APPE fresh.txt", b"fresh\n")
            self.assertEqual(final, DONE)
        self.assertEqual(self.srv.read("log.txt"), b"one\ntwo\n")
        self.assertEqual(self.srv.read("fresh.txt"), b"fresh\n")

    def test_permissions(self):
        srv = self.make_server(perms="DU")
        srv.put("exists.txt", b"keep")
        with srv.login() as c:
            for command in ("STOR exists.txt", "APPE exists.txt"):
                with self.subTest(command=command):
                    first, _ = self.stor(c, command, b"overwrite")
                    self.assertEqual(first, DENIED)
            c.expect("REST 2", "350 Resume request successful.\r\n")
            first, _ = self.stor(c, "STOR exists.txt", b"xx")
            self.assertEqual(first, DENIED)
            first, final = self.stor(c, "STOR new.txt", b"new")
            self.assertEqual(final, DONE)
        self.assertEqual(srv.read("exists.txt"), b"keep")
        self.assertEqual(srv.read("new.txt"), b"new")
        srv = self.make_server(perms="D")
        with srv.login() as c:
            for command in ("STOR a.txt", "APPE a.txt"):
                first, _ = self.stor(c, command, b"x")
                self.assertEqual(first, DENIED)
        self.assertFalse(os.path.exists(srv.path("a.txt")))

    def test_ftplib_passive_and_active_with_rest(self):
        data = payload((1 << 20) + 333, 3)
        for passive in (True, False):
            with self.subTest(passive=passive):
                f = self.srv.ftplib(passive=passive)
                name = "up-%s.bin" % passive
                f.storbinary("STOR " + name, io.BytesIO(data))
                self.assertEqual(sha256(self.srv.read(name)), sha256(data))
                with open(self.srv.path(name), "r+b") as fh:
                    fh.truncate(500000)
                f.storbinary("STOR " + name, io.BytesIO(data[500000:]), rest=500000)
                self.assertEqual(sha256(self.srv.read(name)), sha256(data))
                f.storbinary("APPE " + name, io.BytesIO(b"tail"))
                self.assertEqual(self.srv.read(name), data + b"tail")
                f.quit()

    def test_curl_and_lftp_uploads(self):
        data = payload(2 * (1 << 20) + 99, 5)
        local = os.path.join(self.srv.base, "local.bin")
        with open(local, "wb") as f:
            f.write(data)
        base = "ftp://bob:%s@127.0.0.1:%d/" % (oruftp.PASSWORD, self.srv.port)
        for extra in ([], ["--ftp-port", "127.0.0.1", "--disable-eprt"]):
            with self.subTest(client="curl", active=bool(extra)):
                name = "curl-%d.bin" % len(extra)
                r = oruftp.run(["curl", "-sS", "--max-time", "30", "-T", local] + extra + [base + name])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(self.srv.path(name)), sha256(data))
                # Resume: curl asks SIZE and appends the rest.
                with open(self.srv.path(name), "r+b") as f:
                    f.truncate(1000000)
                r = oruftp.run(["curl", "-sS", "--max-time", "30", "-C", "-", "-T", local] + extra
                               + [base + name])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(self.srv.path(name)), sha256(data))
                # Into a subdirectory, created on the way.
                r = oruftp.run(["curl", "-sS", "--max-time", "30", "--ftp-create-dirs", "-T", local]
                               + extra + [base + "made-%d/sub/%s" % (len(extra), name)])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(self.srv.path("made-%d" % len(extra), "sub", name)),
                                 sha256(data))
        for passive in (True, False):
            with self.subTest(client="lftp", passive=passive):
                name = "lftp-%s.bin" % passive
                self.srv.put(name, data[:123456])
                r = oruftp.lftp(self.srv.port, "put -c %s -o %s; put %s -o dir/%s"
                                % (local, name, local, name), passive)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(oruftp.file_sha256(self.srv.path(name)), sha256(data))
                self.assertEqual(oruftp.file_sha256(self.srv.path("dir", name)), sha256(data))

    def test_resume_and_append_above_4_gib(self):
        size = 5 * (1 << 30) + 1
        for command in ("REST", "APPE"):
            with self.subTest(command=command):
                path = self.srv.path("huge-%s.bin" % command)
                with open(path, "wb") as f:
                    f.truncate(size)
                with self.srv.login() as c:
                    if command == "REST":
                        c.expect("REST %d" % size, "350 Resume request successful.\r\n")
                        first, final = self.stor(c, "STOR huge-REST.bin", b"TAIL")
                    else:
                        first, final = self.stor(c, "APPE huge-APPE.bin", b"TAIL")
                    self.assertEqual(final, DONE)
                    c.expect("SIZE huge-%s.bin" % command, "213 %d\r\n" % (size + 4))
                self.assertEqual(os.path.getsize(path), size + 4)
                with open(path, "rb") as f:
                    f.seek(size - 1)
                    self.assertEqual(f.read(), b"\0TAIL")
                os.unlink(path)

    def test_second_stor_while_uploading(self):
        with self.srv.login() as c:
            s = c.data()
            self.assertEqual(c.cmd("STOR first.bin"), b"150 FILE: first.bin\r\n")
            s.sendall(b"first part ")
            c.expect("STOR second.bin", "491 Download in progress.\r\n")
            s.sendall(b"and the rest")
            s.close()
            self.assertEqual(c.line(), DONE)
        self.assertEqual(self.srv.read("first.bin"), b"first part and the rest")
        self.assertFalse(os.path.exists(self.srv.path("second.bin")))

    def test_stor_through_inner_symlink(self):
        self.srv.put("dir/target.bin", b"old")
        os.symlink("dir/target.bin", self.srv.path("alias.bin"))
        with self.srv.login() as c:
            first, final = self.stor(c, "STOR alias.bin", b"new content")
            self.assertEqual(final, DONE)
        self.assertEqual(self.srv.read("dir/target.bin"), b"new content")

    def test_client_resets_upload(self):
        with self.srv.login() as c:
            s = c.data()
            self.assertEqual(c.cmd("STOR broken.bin"), b"150 FILE: broken.bin\r\n")
            s.sendall(b"x" * 100000)
            oruftp.reset_close(s)
            self.assertEqual(c.line(), BROKEN)
            c.expect("NOOP", "200 OK.\r\n")
        # The partial file is kept so that it can be resumed.
        self.assertTrue(os.path.exists(self.srv.path("broken.bin")))
        self.assertLessEqual(os.path.getsize(self.srv.path("broken.bin")), 100000)


if __name__ == "__main__":
    oruftp.main()
