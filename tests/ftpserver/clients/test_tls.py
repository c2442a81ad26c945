"""Explicit TLS (AUTH TLS, PBSZ, PROT) with curl, lftp, Python's ftplib and raw sessions:
moved data checked by digest, passive and active, the certificate made on first start,
TLS required, and data connections that must resume the control connection's session."""

import ftplib
import hashlib
import io
import os
import re
import socket
import ssl
import stat

import oruftp
from oruftp import PASSWORD, USER, file_sha256, lftp, run, sha256

DATA = os.urandom(3 * 1024 * 1024 + 11)


def client_context():
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


class ReusingFTP_TLS(ftplib.FTP_TLS):
    """FTP_TLS whose data connections resume the control connection's TLS session, as
    curl, lftp and FileZilla do (ftplib itself does not)."""

    def ntransfercmd(self, cmd, rest=None):
        conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
        if self._prot_p:
            conn = self.context.wrap_socket(conn, server_hostname=self.host, session=self.sock.session)
        return conn, size


def ftps(srv, cls=ftplib.FTP_TLS, passive=True, prot_p=True, ctx=None):
    f = cls(context=ctx or client_context(), timeout=20)
    f.connect("127.0.0.1", srv.port)
    f.login(USER, PASSWORD)
    if prot_p:
        f.prot_p()
    f.set_pasv(passive)
    return f


def secure(c):
    """AUTH TLS on a raw control connection; the rest of it speaks TLS."""
    c.expect("AUTH TLS", b"234 AUTH TLS successful.\r\n")
    c.sock = client_context().wrap_socket(c.sock)
    return c


def curl_tls(srv, *args):
    return run(["curl", "-sS", "--ssl-reqd", "-k", "--user", "%s:%s" % (USER, PASSWORD), *args], timeout=60)


def curl_major():
    out = run(["curl", "--version"]).stdout.decode()
    m = re.match(r"curl (\d+)\.", out)
    return int(m.group(1)) if m else 0


class Certificate(oruftp.ServerTest):
    def test_made_on_first_start_and_kept(self):
        srv = self.make_server()
        path = os.path.join(srv.confdir, "oruftpserver.pem")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        line = srv.wait_output(rb"TLS certificate SHA-256 fingerprint: ")
        logged = line.split(b": ", 1)[1].strip().decode()
        # The fingerprint the log shows is the one a client sees.
        with socket.create_connection(("127.0.0.1", srv.port), timeout=10) as s:
            c = oruftp.Ctrl.__new__(oruftp.Ctrl)
            c.sock, c.buf = s, b""
            self.assertEqual(c.line(), oruftp.GREETING)
            secure(c)
            der = c.sock.getpeercert(binary_form=True)
            c.sock.close()
        seen = ":".join("%02X" % b for b in hashlib.sha256(der).digest())
        self.assertEqual(logged, seen)
        self.assertIn("TLS certificate generated: " + path, srv.start_output())
        with open(path, "rb") as f:
            before = f.read()
        # A second start uses the same certificate.
        rc, _ = srv.stop()
        self.assertEqual(rc, 0)
        srv.start()
        srv.wait_output(rb"TLS certificate SHA-256 fingerprint: " + logged.encode())
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertNotIn("TLS certificate generated", srv.output())

    def test_unusable_certificate_is_reported_and_kept(self):
        srv = oruftp.OruServer()
        path = os.path.join(srv.confdir, "oruftpserver.pem")
        with open(path, "w") as f:
            f.write("not a certificate\n")
        srv.start()
        self.addCleanup(self._finish, srv)
        srv.wait_output(rb"TLS unavailable: no certificate in ")
        with srv.ctrl() as c:
            c.expect("AUTH TLS", b"431 TLS is not available: the server has no usable certificate.\r\n")
            c.expect("USER " + USER, b"331 login ok.\r\n")   # plain logins go on
        with open(path) as f:
            self.assertEqual(f.read(), "not a certificate\n")

    def test_off(self):
        srv = self.make_server(conf=["TLS=OFF"])
        self.assertFalse(os.path.exists(os.path.join(srv.confdir, "oruftpserver.pem")))
        with srv.ctrl() as c:
            c.expect("AUTH TLS", b"500 Command not understood.\r\n")
            c.expect("USER " + USER, b"331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, ("230 User %s logged in.\r\n" % USER).encode())
            c.send("FEAT\r\n")
            feat = b""
            while not feat.endswith(b"211 End\r\n"):
                feat += c.line()
            self.assertNotIn(b"AUTH TLS", feat)


class Commands(oruftp.ServerTest):
    def test_replies(self):
        srv = self.make_server()
        with srv.ctrl() as c:
            c.expect("PBSZ 0", b"503 PBSZ needs a TLS connection: send AUTH TLS first.\r\n")
            c.expect("PROT P", b"503 PROT needs a TLS connection: send AUTH TLS first.\r\n")
            c.expect("AUTH KERBEROS_V4", b"504 AUTH KERBEROS_V4 is not supported: use AUTH TLS.\r\n")
            c.send("FEAT\r\n")
            feat = b""
            while not feat.endswith(b"211 End\r\n"):
                feat += c.line()
            for word in (b" AUTH TLS\r\n", b" PBSZ\r\n", b" PROT\r\n"):
                self.assertIn(word, feat)
            secure(c)
            c.expect("AUTH TLS", b"503 TLS is already on for this connection.\r\n")
            c.expect("PBSZ 0", b"200 PBSZ=0\r\n")
            c.expect("PBSZ 1024", b"200 PBSZ=0\r\n")
            c.expect("PROT S", b"536 PROT S is not supported: use PROT P or PROT C.\r\n")
            c.expect("PROT X", b"504 Unknown protection level X.\r\n")
            c.expect("PROT C", b"200 Protection level set to Clear.\r\n")
            c.expect("PROT p", b"200 Protection level set to Private.\r\n")
            c.expect("USER " + USER, b"331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, ("230 User %s logged in.\r\n" % USER).encode())
            c.expect("QUIT", b"221 Bye.\r\n")
        # The log names the commands with their replies.
        srv.wait_output(rb"AUTH TLS")
        srv.wait_output(rb"PROT P")

    def test_lines_behind_auth_are_dropped(self):
        srv = self.make_server()
        with srv.ctrl() as c:
            # Sent in the clear in one piece with AUTH TLS: must not reach the protected session.
            c.send("AUTH TLS\r\nUSER %s\r\n" % USER)
            self.assertEqual(c.line(), b"234 AUTH TLS successful.\r\n")
            c.sock = client_context().wrap_socket(c.sock)
            c.expect("PASS " + PASSWORD, b"422 Too busy to play with you.\r\n")

    def test_failed_handshake_ends_that_session_only(self):
        srv = self.make_server()
        with srv.ctrl() as c:
            c.expect("AUTH TLS", b"234 AUTH TLS successful.\r\n")
            c.send(b"USER not-a-client-hello\r\n" * 4)
            self.assertTrue(c.closed(10))
        srv.wait_output(rb"User 1: TLS handshake failed")
        with srv.login() as c:
            c.expect("NOOP", b"200 OK.\r\n")


class Required(oruftp.ServerTest):
    def test_login_and_data_in_the_clear_refused(self):
        srv = self.make_server(conf=["TLS=REQUIRED"])
        with srv.ctrl() as c:
            c.expect("USER " + USER, b"530 This server requires TLS: send AUTH TLS before USER.\r\n")
            c.expect("PASS " + PASSWORD, b"530 This server requires TLS: send AUTH TLS before USER.\r\n")
            secure(c)   # the session stays for AUTH TLS
            c.expect("USER " + USER, b"331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, ("230 User %s logged in.\r\n" % USER).encode())
            c.expect("PBSZ 0", b"200 PBSZ=0\r\n")
            c.expect("PROT C", b"534 Data connections must be protected on this server: use PROT P.\r\n")
            c.pasv()
            c.expect("LIST", b"521 Data connections must be protected on this server: send PROT P first.\r\n")
            # STAT name answers over the protected control connection: no data connection.
            c.expect("STAT .", b"213-Status of .:\r\n")
            self.assertEqual(c.line(), b"213 End of status.\r\n")
        # curl without TLS learns why.
        r = run(["curl", "-sS", "--user", "%s:%s" % (USER, PASSWORD),
                 "ftp://127.0.0.1:%d/" % srv.port], timeout=30)
        self.assertNotEqual(r.returncode, 0)
        srv.wait_output(rb"530 This server requires TLS")
        # With TLS every client gets in.
        srv.put("a.bin", DATA)
        r = curl_tls(srv, "ftp://127.0.0.1:%d/a.bin" % srv.port, "-o", os.path.join(srv.base, "got"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(os.path.join(srv.base, "got")), sha256(DATA))
        f = ftps(srv, ReusingFTP_TLS)
        self.assertIn("a.bin", f.nlst())
        f.quit()


class Clients(oruftp.ServerTest):
    def test_curl_passive(self):
        srv = self.make_server()
        src = os.path.join(srv.base, "src.bin")
        with open(src, "wb") as f:
            f.write(DATA)
        url = "ftp://127.0.0.1:%d/" % srv.port
        r = curl_tls(srv, "-T", src, url + "up.bin")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(srv.path("up.bin")), sha256(DATA))
        got = os.path.join(srv.base, "got.bin")
        r = curl_tls(srv, url + "up.bin", "-o", got)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(got), sha256(DATA))
        r = curl_tls(srv, url)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b" up.bin", r.stdout)
        # Several files on one connection: every data connection resumes the session.
        srv.put("b.bin", DATA[:1000])
        r = curl_tls(srv, url + "up.bin", "-o", got, url + "b.bin", "-o", got + "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(got), sha256(DATA))
        with open(got + "2", "rb") as f:
            self.assertEqual(f.read(), DATA[:1000])
        small = os.path.join(srv.base, "small.bin")
        with open(small, "wb") as f:
            f.write(DATA[:1000])
        r = curl_tls(srv, "-T", src, url + "m1.bin", "-T", small, url + "m2.bin", "-T", src, url + "m3.bin")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(srv.path("m3.bin")), sha256(DATA))
        self.assertEqual(srv.read("m2.bin"), DATA[:1000])

    def test_curl_ipv6(self):
        try:
            with socket.socket(socket.AF_INET6) as s:
                s.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback")
        srv = self.make_server()
        srv.put("a.bin", DATA)
        got = os.path.join(srv.base, "got.bin")
        url = "ftp://[::1]:%d/" % srv.port
        r = curl_tls(srv, url + "a.bin", "-o", got)   # EPSV on IPv6, data through TLS
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(got), sha256(DATA))
        r = curl_tls(srv, "-T", got, url + "up6.bin")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(srv.read("up6.bin"), DATA)

    def test_curl_active(self):
        if curl_major() < 8:
            self.skipTest("curl before 8.0 does not start TLS on an active data connection")
        srv = self.make_server()
        srv.put("a.bin", DATA)
        got = os.path.join(srv.base, "got.bin")
        r = curl_tls(srv, "-P", "127.0.0.1", "ftp://127.0.0.1:%d/a.bin" % srv.port, "-o", got)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(file_sha256(got), sha256(DATA))

    def test_lftp_passive_and_active(self):
        srv = self.make_server()
        srv.put("a.bin", DATA)
        src = os.path.join(srv.base, "src.bin")
        with open(src, "wb") as f:
            f.write(DATA)
        for passive in (True, False):
            got = os.path.join(srv.base, "lftp-%d.bin" % passive)
            r = lftp(srv.port, "set ftp:ssl-allow yes; set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                     "set ssl:verify-certificate no; get a.bin -o %s; put %s -o up-%d.bin; ls" % (got, src, passive),
                     passive=passive)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(file_sha256(got), sha256(DATA))
            self.assertEqual(file_sha256(srv.path("up-%d.bin" % passive)), sha256(DATA))
            self.assertIn(b"a.bin", r.stdout)
        # Every command went through TLS: the server saw AUTH TLS and PROT P from lftp.
        self.assertGreaterEqual(srv.wait_count(rb"PROT P", 2), 2)

    def test_ftplib_passive_and_active(self):
        # ftplib does not resume the control connection's session on data connections.
        srv = self.make_server(conf=["TLS-SESSION-REUSE=OPTIONAL"])
        srv.put("a.bin", DATA)
        for passive in (True, False):
            f = ftps(srv, passive=passive)
            self.assertEqual(f.sock.version(), "TLSv1.3")
            buf = io.BytesIO()
            f.retrbinary("RETR a.bin", buf.write)
            self.assertEqual(sha256(buf.getvalue()), sha256(DATA))
            f.storbinary("STOR up.bin", io.BytesIO(DATA))
            self.assertEqual(file_sha256(srv.path("up.bin")), sha256(DATA))
            self.assertIn("up.bin", f.nlst())
            lines = []
            f.retrlines("LIST", lines.append)
            self.assertTrue(any(l.endswith(" a.bin") for l in lines), lines)
            # PROT C: the same session moves data in the clear again.
            f.prot_c()
            buf = io.BytesIO()
            f.retrbinary("RETR a.bin", buf.write)
            self.assertEqual(buf.getvalue(), DATA)
            f.quit()

    def test_rest_and_append_through_tls(self):
        srv = self.make_server()
        srv.put("a.bin", DATA)
        f = ftps(srv, ReusingFTP_TLS)
        buf = io.BytesIO()
        f.retrbinary("RETR a.bin", buf.write, rest=1000)
        self.assertEqual(buf.getvalue(), DATA[1000:])
        f.storbinary("APPE a.bin", io.BytesIO(b"tail"))
        self.assertEqual(srv.read("a.bin"), DATA + b"tail")
        f.quit()


class ClearDataUnderProtP(oruftp.ServerTest):
    def test_upload_whose_data_connection_comes_in_clear_creates_nothing(self):
        srv = self.make_server()
        f = ftps(srv)
        conn, _ = ftplib.FTP.ntransfercmd(f, "STOR new.bin")   # the 150, without TLS
        conn.sendall(b"plain bytes, no handshake\r\n" * 100)
        conn.close()
        with self.assertRaises(ftplib.error_temp) as e:
            f.voidresp()
        self.assertEqual(str(e.exception), "425 TLS handshake on the data connection failed.")
        self.assertFalse(os.path.exists(srv.path("new.bin")))
        self.assertEqual(os.listdir(srv.root), [])
        f.quit()


class SessionReuse(oruftp.ServerTest):
    def test_data_connection_must_resume_the_control_session(self):
        srv = self.make_server()   # TLS-SESSION-REUSE=REQUIRED is the default
        srv.put("a.bin", DATA)
        for passive in (True, False):
            f = ftps(srv, ReusingFTP_TLS, passive=passive)
            # Sessions that can be resumed again and again: TLS 1.3 tickets are single-use.
            self.assertEqual(f.sock.version(), "TLSv1.2")
            buf = io.BytesIO()
            f.retrbinary("RETR a.bin", buf.write)
            self.assertEqual(buf.getvalue(), DATA)
            f.storbinary("STOR up.bin", io.BytesIO(DATA))
            self.assertEqual(srv.read("up.bin"), DATA)
            f.quit()

            # A fresh TLS session on the data connection is refused after the 150.
            f = ftps(srv, passive=passive)
            with self.assertRaises(ftplib.error_perm) as e:
                f.retrbinary("RETR a.bin", io.BytesIO().write)
            self.assertEqual(str(e.exception),
                             "522 The data connection must resume the TLS session of the control connection.")
            f.quit()

    def test_session_of_another_connection_of_the_same_client_is_resumed(self):
        """Clients with several connections (rclone) resume one control connection's
        session on another's data connections: taken for the same account from the same
        host, refused for a connection from another host or one not logged in to it."""
        srv = self.make_server(extra_users_lines=["FilePath={root}", "Anonymous=1"])
        srv.put("a.bin", DATA)
        ctx = client_context()   # ssl resumes only sessions of its own context

        def borrowing(lender):
            class Borrowing(ReusingFTP_TLS):
                def ntransfercmd(self, cmd, rest=None):
                    conn, size = ftplib.FTP.ntransfercmd(self, cmd, rest)
                    conn = self.context.wrap_socket(conn, server_hostname=self.host, session=lender.session)
                    return conn, size
            return Borrowing

        def connect(cls, source="127.0.0.1", user=USER, password=PASSWORD, login=True):
            f = cls(context=ctx, timeout=20)
            f.connect("127.0.0.1", srv.port, source_address=(source, 0))
            if not login:
                f.auth()
                return f
            f.login(user, password)
            f.prot_p()
            return f

        first = connect(ReusingFTP_TLS)
        first.voidcmd("NOOP")
        same = connect(borrowing(first.sock))
        buf = io.BytesIO()
        same.retrbinary("RETR a.bin", buf.write)
        self.assertEqual(buf.getvalue(), DATA)
        same.quit()

        refused = "522 The data connection must resume the TLS session of the control connection."
        lenders = {
            "another host": connect(ReusingFTP_TLS, source="127.0.0.2"),
            "not logged in": connect(ReusingFTP_TLS, login=False),
            "another account": connect(ReusingFTP_TLS, user="anonymous", password="guest@"),
        }
        for what, lender in lenders.items():
            with self.subTest(lender=what):
                other = connect(borrowing(lender.sock))
                with self.assertRaises(ftplib.error_perm) as e:
                    other.retrbinary("RETR a.bin", io.BytesIO().write)
                self.assertEqual(str(e.exception), refused)
                other.quit()
        for lender in lenders.values():
            lender.close()
        first.quit()

    def test_client_that_comes_back_with_its_old_session(self):
        """A client that resumes an earlier control connection's session on its new control
        connection (that connection has ended meanwhile) may resume it on its data
        connections too."""
        srv = self.make_server()
        srv.put("a.bin", DATA)
        ctx = client_context()
        first = ftps(srv, ReusingFTP_TLS, ctx=ctx)
        first.voidcmd("NOOP")
        old_session = first.sock.session
        first.quit()

        class ComingBack(ReusingFTP_TLS):
            def auth(self):
                resp = self.voidcmd("AUTH TLS")
                self.sock = self.context.wrap_socket(self.sock, server_hostname=self.host, session=old_session)
                self.file = self.sock.makefile(mode="r", encoding=self.encoding)
                return resp

        back = ftps(srv, ComingBack, ctx=ctx)
        self.assertTrue(back.sock.session_reused)
        buf = io.BytesIO()
        back.retrbinary("RETR a.bin", buf.write)
        self.assertEqual(buf.getvalue(), DATA)
        back.quit()


if __name__ == "__main__":
    oruftp.main()
