"""The control connection on raw sockets: exact reply texts, pipelined and split command
lines, garbage and binary input, overlong lines, PORT bounce and the PASV peer check."""

import os
import re
import socket
import threading

import oruftp
from oruftp import PASSWORD, ServerTest

BAD = b"501 Error in parameters.\r\n"
UNKNOWN = b"500 Command not understood.\r\n"
OK = b"200 OK.\r\n"


class Replies(ServerTest):
    def setUp(self):
        self.srv = self.make_server()

    def test_small_commands(self):
        cases = [
            ("SYST", "215 UNIX Type: L8 (Linux).\r\n"),
            ("NOOP", "200 OK.\r\n"),
            ("noop", "200 OK.\r\n"),
            ("NoOp", "200 OK.\r\n"),
            ("TYPE I", "200 Type set to I.\r\n"),
            ("TYPE i", "200 Type set to I.\r\n"),
            ("TYPE A", "200 Type set to A.\r\n"),
            ("TYPE a", "200 Type set to A.\r\n"),
            ("TYPE E", "504 Unknown type.\r\n"),
            ("TYPE", "501 Error in parameters.\r\n"),
            ("REST 100", "350 Resume request successful.\r\n"),
            ("REST 0", "350 Resume request successful.\r\n"),
            ("REST 6000000000", "350 Resume request successful.\r\n"),
            ("REST -5", "501 Error in parameters.\r\n"),
            ("REST abc", "501 Error in parameters.\r\n"),
            ("REST", "501 Error in parameters.\r\n"),
            ("PWD", '257 "/" is current directory.\r\n'),
            ("ABOR", "225 No transfer to abort.\r\n"),
            ("STOU x", "500 Command not understood.\r\n"),
            ("EPSV 7", "522 Network protocol not supported, use (1,2)\r\n"),
            ("OPTS UTF8 ON", "200 Always in UTF8 mode.\r\n"),
            ("OPTS XYZ", "501 Option not understood.\r\n"),
            ("USER bob", "503 Bad sequence of commands.\r\n"),
            ("PASS x", "503 Bad sequence of commands.\r\n"),
            ("GET /", "500 Command not understood.\r\n"),
            ("", "500 Command not understood.\r\n"),
            (" NOOP", "500 Command not understood.\r\n"),
            ("PORT", "502 Illegal PORT request.\r\n"),
        ]
        with self.srv.login() as c:
            for line, reply in cases:
                with self.subTest(line=line):
                    c.expect(line, reply)

    def test_quit(self):
        with self.srv.login() as c:
            c.expect("QUIT", "221 Bye.\r\n")
            self.assertTrue(c.closed())

    def test_quit_with_bye_file(self):
        srv = self.make_server(conf=["BYEMSG={base}/bye.txt"])
        bye = os.path.join(srv.base, "bye.txt")
        with open(bye, "w") as f:
            f.write("Thanks for visiting.\nCome back soon.\n")
        with srv.login() as c:
            c.send("QUIT\r\n")
            self.assertEqual([c.line(), c.line(), c.line()],
                             [b"221- Thanks for visiting.\r\n", b"221- Come back soon.\r\n", b"221 Bye.\r\n"])
            self.assertTrue(c.closed())

    def test_telnet_break(self):
        with self.srv.login() as c:
            c.send(b"\xff\xf4\xff\xf2\r\n")
            self.assertEqual(c.line(), b"209 Received break, bye.\r\n")
            self.assertTrue(c.closed())

    def test_telnet_interrupt_before_abor(self):
        # Clients send IAC IP IAC DM before ABOR; the session must survive it.
        with self.srv.login() as c:
            c.send(b"\xff\xf4\xff\xf2ABOR\r\n")
            got = c.line()
            self.assertIn(got, (b"225 No transfer to abort.\r\n", b"209 Received break, bye.\r\n"))


class LineHandling(ServerTest):
    def setUp(self):
        self.srv = self.make_server()

    def test_pipelined_commands(self):
        with self.srv.ctrl() as c:
            c.send("USER bob\r\nPASS %s\r\nPWD\r\nNOOP\nSYST\r\nTYPE I\r\n" % PASSWORD)
            self.assertEqual([c.line() for _ in range(6)], [
                b"331 login ok.\r\n", b"230 User bob logged in.\r\n",
                b'257 "/" is current directory.\r\n', OK, b"215 UNIX Type: L8 (Linux).\r\n",
                b"200 Type set to I.\r\n"])

    def test_pipelined_with_transfer(self):
        self.srv.put("f.txt", b"hello")
        with self.srv.login() as c:
            host, port = c.pasv()
            with socket.create_connection((host, port), timeout=10) as s:
                c.send("TYPE I\r\nRETR f.txt\r\n")
                self.assertEqual(c.line(), b"200 Type set to I.\r\n")
                self.assertTrue(c.line().startswith(b"150 "))
                self.assertEqual(oruftp.recv_all(s), b"hello")
                self.assertEqual(c.line(), b"226 Transfer complete.\r\n")

    def test_split_lines(self):
        with self.srv.ctrl() as c:
            c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for byte in ("USER bob\r\n").encode():
                c.send(bytes([byte]))
            self.assertEqual(c.line(), b"331 login ok.\r\n")
            for piece in (b"PA", b"SS ", PASSWORD.encode(), b"\r", b"\n"):
                c.send(piece)
            self.assertEqual(c.line(), b"230 User bob logged in.\r\n")
            c.send(b"NO")
            c.send(b"OP\r\nPW")
            self.assertEqual(c.line(), OK)
            c.send(b"D\n")
            self.assertEqual(c.line(), b'257 "/" is current directory.\r\n')

    def test_overlong_lines(self):
        with self.srv.login() as c:
            # Up to the limit a line is served ...
            c.expect("SIZE " + "n" * 1000, BAD)
            # ... beyond it, answered once and discarded up to its line end.
            for length in (1025, 1100, 5000, 70000):
                with self.subTest(length=length):
                    c.send("NOOP " + "x" * length + "\r\nPWD\r\n")
                    self.assertEqual(c.line(), BAD)
                    self.assertEqual(c.line(), b'257 "/" is current directory.\r\n')
            # An overlong line that arrives in pieces.
            for _ in range(8):
                c.send(b"y" * 1000)
            c.send(b"\r\nNOOP\r\n")
            self.assertEqual(c.line(), BAD)
            self.assertEqual(c.line(), OK)

    def test_overlong_line_before_login(self):
        with self.srv.ctrl() as c:
            c.send("USER " + "b" * 3000 + "\r\n")
            got = c.line()
            self.assertIn(got, (BAD, b"422 Too busy to play with you.\r\n"))
            if got == BAD:
                c.expect("USER bob", "331 login ok.\r\n")

    def test_garbage(self):
        with self.srv.login() as c:
            c.send(b"\x00\x01\x02\x03garbage\r\n")
            self.assertEqual(c.line(), UNKNOWN)
            c.send(b"NOOP\x00tail\r\n")
            self.assertIn(c.line(), (OK, UNKNOWN))
            c.send(b"\r\n\r\n\n")
            self.assertEqual([c.line() for _ in range(3)], [UNKNOWN] * 3)
            c.send(b"\r\r\rNOOP\r\n")
            self.assertEqual(c.line(), UNKNOWN)
            c.expect("NOOP", OK.decode())

    def test_random_bytes_leave_the_server_serving(self):
        rng = oruftp.hashlib.sha256(b"seed").digest()
        noise = bytearray()
        while len(noise) < 256 * 1024:
            rng = oruftp.hashlib.sha256(rng).digest()
            noise += rng
        for start in (b"", b"USER bob\r\nPASS %s\r\n" % PASSWORD.encode()):
            with self.subTest(logged_in=bool(start)):
                with self.srv.ctrl() as c:
                    try:
                        c.send(start + bytes(noise))
                    except (BrokenPipeError, ConnectionResetError):
                        pass  # the server may end the session while we send
                    c.closed(10)
                with self.srv.login() as c:
                    c.expect("NOOP", OK.decode())


class DataConnectionSecurity(ServerTest):
    def setUp(self):
        self.srv = self.make_server()
        self.srv.put("f.txt", b"payload")

    def test_port_bounce_refused(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            p = listener.getsockname()[1]
            with self.srv.login() as c:
                for arg in ("127,0,0,2,%d,%d" % divmod(p, 256),        # another address
                            "10,0,0,1,%d,%d" % divmod(p, 256),
                            "127,0,0,1,0,21",                          # a privileged port
                            "127,0,0,1,3,255",                         # 1023
                            "127,0,0,1", "1,2,3,4,5", "a,b,c,d,e,f", ""):
                    with self.subTest(port=arg):
                        c.expect(("PORT " + arg).rstrip(), "502 Illegal PORT request.\r\n")
                        # A refused PORT leaves no data connection configured.
                        c.expect("RETR f.txt", BAD.decode())
                c.expect("PORT 127,0,0,1,%d,%d" % divmod(p, 256), "200 PORT command successful.\r\n")
                c.send("RETR f.txt\r\n")
                data, _ = listener.accept()
                with data:
                    data.settimeout(10)
                    self.assertTrue(c.line().startswith(b"150 "))
                    self.assertEqual(oruftp.recv_all(data), b"payload")
                self.assertEqual(c.line(), b"226 Transfer complete.\r\n")

    def test_port_must_name_the_control_peer(self):
        # The control connection comes from 127.0.0.2: only that address may be named.
        with socket.socket() as listener:
            listener.bind(("127.0.0.2", 0))
            listener.listen(1)
            p = listener.getsockname()[1]
            with self.srv.ctrl(source="127.0.0.2") as c:
                c.expect("USER bob", "331 login ok.\r\n")
                c.expect("PASS " + PASSWORD, "230 User bob logged in.\r\n")
                c.expect("PORT 127,0,0,1,%d,%d" % divmod(p, 256), "502 Illegal PORT request.\r\n")
                c.expect("PORT 127,0,0,2,%d,%d" % divmod(p, 256), "200 PORT command successful.\r\n")
                c.send("NLST\r\n")
                data, _ = listener.accept()
                with data:
                    data.settimeout(10)
                    self.assertTrue(c.line().startswith(b"150 "))
                    self.assertEqual(oruftp.recv_all(data), b"f.txt\r\n")
                self.assertEqual(c.line(), b"226 Transfer complete.\r\n")

    def test_pasv_address_is_the_local_address_of_the_control_connection(self):
        with self.srv.ctrl(host="127.0.0.3") as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, "230 User bob logged in.\r\n")
            host, port = c.pasv()
            self.assertEqual(host, "127.0.0.3")
            with socket.create_connection((host, port), timeout=10) as s:
                c.send("NLST\r\n")
                self.assertTrue(c.line().startswith(b"150 "))
                self.assertEqual(oruftp.recv_all(s), b"f.txt\r\n")
            self.assertEqual(c.line(), b"226 Transfer complete.\r\n")

    def test_pasv_reply_and_foreign_peer(self):
        with self.srv.login() as c:
            host, port = c.pasv()
            self.assertEqual(host, "127.0.0.1")
            self.assertGreaterEqual(port, 1025)
            # A third party connects first; the server must not hand it the data.
            intruder = socket.socket()
            intruder.settimeout(10)
            intruder.bind(("127.0.0.2", 0))
            intruder.connect((host, port))
            c.send("RETR f.txt\r\n")
            with socket.create_connection((host, port), timeout=10) as s:
                self.assertTrue(c.line().startswith(b"150 "))
                self.assertEqual(oruftp.recv_all(s), b"payload")
            self.assertEqual(c.line(), b"226 Transfer complete.\r\n")
            try:
                stolen = intruder.recv(100)
            except (ConnectionResetError, socket.timeout):
                stolen = b""
            intruder.close()
            self.assertEqual(stolen, b"")

    def test_pasv_ports_distinct_per_session(self):
        ports = set()
        sessions = [self.srv.login() for _ in range(4)]
        try:
            for c in sessions:
                ports.add(c.pasv()[1])
            self.assertEqual(len(ports), 4)
            # PASV again replaces the session's socket; the old port is closed (unless
            # the new socket took the same port number).
            old = sessions[0].pasv()[1]
            new = sessions[0].pasv()[1]
            if old != new:
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", old), timeout=5).close()
            with socket.create_connection(("127.0.0.1", new), timeout=5) as s:
                sessions[0].send("NLST\r\n")
                self.assertTrue(sessions[0].line().startswith(b"150 "))
                self.assertEqual(oruftp.recv_all(s), b"f.txt\r\n")
        finally:
            for c in sessions:
                c.close()


class RandomSessions(ServerTest):
    """Seeded random command sequences: every reply is well formed, the server survives,
    nothing outside the root changes. ORUFTP_SEED=n explores other sequences by hand."""

    VERBS = ["CWD", "CDUP", "PWD", "MKD", "RMD", "DELE", "RNFR", "RNTO", "SIZE", "MDTM", "TYPE",
             "REST", "SYST", "NOOP", "ABOR", "LIST", "NLST", "RETR", "STOR", "APPE", "STOU",
             "FEAT", "XYZZY", "", "cwd", "Rnfr"]
    ARGS = ["", "a", "sub", "sub/", "/sub/inner", "..", "../..", "/", "//", "/../outside",
            "link-out", "link-out/x", "*", "?", "sub/*", "-la", "-l sub", ".", "a b", " ",
            "%s%n%x", "\x00x", "\x7f", "\xc3\xa9", "x" * 900, "sub/" * 200, "-5", "99999999999999999999",
            "1", "I", "A", "file.txt", "new", "new/deeper", "/new"]

    def test_random_commands(self):
        import random
        srv = self.make_server()
        srv.put("file.txt", b"content")
        srv.put("sub/inner", b"inner")
        with open(os.path.join(srv.outside, "keep.txt"), "wb") as f:
            f.write(b"keep")
        os.symlink(srv.outside, srv.path("link-out"))
        rng = random.Random(int(os.environ.get("ORUFTP_SEED", "4711")))
        # Lines of a multi-line reply (FEAT) start with a blank.
        reply_rx = re.compile(rb"^([1-5]\d\d[ -]|<HTML>| \S)")
        c = srv.login()
        try:
            for step in range(1500):
                verb = rng.choice(self.VERBS)
                arg = rng.choice(self.ARGS)
                line = (verb + (" " + arg if arg or rng.random() < 0.3 else "")).encode("latin-1")
                try:
                    c.send(line + b"\r\nNOOP\r\n")
                    for _ in range(20):
                        got = c.line(10)
                        if got == OK or not got:
                            break
                        self.assertRegex(got, reply_rx, "after %r" % line)
                    else:
                        self.fail("no reply to NOOP after %r" % line)
                except (BrokenPipeError, ConnectionResetError):
                    got = b""
                if not got:  # the server ended the session (a Telnet break, DELE without name)
                    c.close()
                    c = srv.login()
        finally:
            c.close()
        with srv.login() as c2:
            c2.expect("NOOP", OK.decode())
        self.assertEqual(os.listdir(srv.outside), ["keep.txt"])
        with open(os.path.join(srv.outside, "keep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"keep")

    def test_random_transfers(self):
        import random
        srv = self.make_server()
        srv.put("file.txt", b"content" * 1000)
        srv.put("big.bin", b"\0" * (8 << 20))
        srv.put("sub/inner", b"inner")
        rng = random.Random(int(os.environ.get("ORUFTP_SEED", "815")))
        reply_rx = re.compile(rb"^[1-5]\d\d[ -]")
        data_verbs = ["RETR", "LIST", "NLST", "STOR", "APPE"]
        names = ["file.txt", "big.bin", "sub", "sub/inner", "new.bin", "missing", "..", "*", ""]
        c = srv.login()
        try:
            for step in range(300):
                verb = rng.choice(data_verbs)
                name = rng.choice(names)
                end = rng.choice(["read", "close", "reset", "abor", "rest"])
                where = "step %d: %s %s, %s" % (step, verb, name, end)
                host, port = self.pasv(c)
                s = socket.create_connection((host, port), timeout=10)
                if end == "rest":
                    self.assertRegex(c.cmd("REST %d" % rng.randrange(0, 9000)), reply_rx, where)
                first = c.cmd("%s %s" % (verb, name))
                self.assertRegex(first, reply_rx, where)
                if first.startswith(b"150"):
                    if verb in ("STOR", "APPE"):
                        try:
                            s.sendall(b"u" * rng.randrange(0, 50000))
                        except OSError:
                            pass
                    if end in ("read", "rest"):
                        try:
                            if verb in ("STOR", "APPE"):
                                s.shutdown(socket.SHUT_WR)
                            oruftp.recv_all(s)
                        except OSError:
                            pass
                        s.close()
                    elif end == "reset":
                        oruftp.reset_close(s)
                    else:
                        s.close()
                    if end == "abor":
                        c.send("ABOR\r\n")
                    else:
                        final = c.line(10)
                        self.assertRegex(final, rb"^(226|451|501|553) ", where)
                else:
                    s.close()
                c.send("NOOP\r\n")
                for _ in range(4):
                    got = c.line(10)
                    self.assertRegex(got, reply_rx, where)
                    if got == OK:
                        break
                else:
                    self.fail("NOOP not answered at " + where)
        finally:
            c.close()
        with srv.login() as c2:
            c2.expect("NOOP", OK.decode())

    @staticmethod
    def pasv(c):
        """PASV, skipping the late final reply of a transfer that was aborted."""
        c.send("PASV\r\n")
        for _ in range(3):
            got = c.line(10)
            m = re.match(rb"227 Entering Passive Mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)\r\n$", got)
            if m:
                n = [int(x) for x in m.groups()]
                return "%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5]
            if not got[:3] in (b"226", b"451", b"426", b"501"):
                break
        raise AssertionError("PASV: %r" % got)


class PassivePorts(ServerTest):
    def test_pasv_beside_other_servers(self):
        # Several servers on one machine (or other programs) take passive ports from the
        # same range at once; a port taken between bind and listen must not end in 425.
        servers = [self.make_server() for _ in range(3)]
        failures = []

        def work(srv):
            with srv.login() as c:
                for _ in range(300):
                    reply = c.cmd("PASV")
                    if not reply.startswith(b"227 "):
                        failures.append(reply)

        threads = [threading.Thread(target=work, args=(srv,)) for srv in servers for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(failures[:3], [])


if __name__ == "__main__":
    oruftp.main()
