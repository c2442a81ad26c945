"""Login: account with plain and crypt password, unknown names, anonymous on and off,
the pre-login rules, and the shared folder of the login database."""

import ftplib
import os
import socket
import tempfile

import oruftp
from oruftp import PASSWORD, USER, ServerTest


class PlainAccount(ServerTest):
    def setUp(self):
        self.srv = self.make_server()

    def test_login_replies(self):
        with self.srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, "230 User bob logged in.\r\n")
            c.expect("PWD", '257 "/" is current directory.\r\n')
            c.expect("QUIT", "221 Bye.\r\n")
            self.assertTrue(c.closed())

    def test_wrong_passwords_refused_and_session_ended(self):
        # Near misses of a plain password, and the empty one.
        # Each from an address of its own: failures from one address are answered later
        # and later (the brake on guessing, test_security.py).
        for i, wrong in enumerate(("s3cre", "s3cret!", "S3CRET", " s3cret", "x")):
            with self.subTest(password=wrong), self.srv.ctrl(source="127.0.1.%d" % (i + 1)) as c:
                c.expect("USER bob", "331 login ok.\r\n")
                c.expect("PASS " + wrong, "532 Login incorrect.\r\n")
                self.assertTrue(c.closed())

    def test_unknown_name_looks_like_a_known_one(self):
        start = len(self.srv.output_lines())
        with self.srv.ctrl() as c:
            # Same reply as for the account, so names cannot be probed ...
            c.expect("USER mallory", "331 login ok.\r\n")
            # ... and the password is refused whatever it is.
            c.expect("PASS " + PASSWORD, "532 Login incorrect.\r\n")
            self.assertTrue(c.closed())
        self.srv.wait_output(r" 514 user login failed", start=start)

    def test_password_never_logged(self):
        with self.srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, "230 User bob logged in.\r\n")
        with self.srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS wrong-" + PASSWORD, "532 Login incorrect.\r\n")
            c.closed()
        self.srv.wait_output(r"^PASS \*{6}$")
        self.srv.wait_output(r"User 1 connected\(IP : 127\.0\.0\.1\)")
        self.assertNotIn(PASSWORD, self.srv.output())

    def test_name_is_case_sensitive(self):
        with self.srv.ctrl() as c:
            c.expect("USER BOB", "331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, "532 Login incorrect.\r\n")

    def test_ftplib_login(self):
        f = self.srv.ftplib()
        self.assertEqual(f.pwd(), "/")
        f.quit()
        with self.assertRaises(ftplib.error_perm):
            self.srv.ftplib(password="nope")

    def test_commands_before_login_end_the_session(self):
        for line in ("SYST", "PASS " + PASSWORD, "USER", "LIST", "RETR x", "NOOP", "QUIT"):
            with self.subTest(line=line), self.srv.ctrl() as c:
                c.expect(line, "422 Too busy to play with you.\r\n")
                self.assertTrue(c.closed())

    def test_pass_without_argument_after_user(self):
        with self.srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS", "422 Too busy to play with you.\r\n")
            self.assertTrue(c.closed())

    def test_http_get_gets_the_page(self):
        with self.srv.ctrl() as c:
            c.send("GET / HTTP/1.0\r\n\r\n")
            page = c.line()
            self.assertEqual(
                page,
                b"<HTML><HEAD><TITLE>HTTP-access denied</TITLE></HEAD><BODY><H1>HTTP-access "
                b"denied.</H1><HR>This is <B>NOT</B> a http-server. Try using "
                b"\"ftp://'user':'passwd'@'url'/\".</BODY></HTML>\r\n")
            self.assertTrue(c.closed())

    def test_anonymous_disabled_by_default(self):
        with self.srv.ctrl() as c:
            for name in ("anonymous", "ftp", "a"):
                c.expect("USER " + name, "531 Anonymous access denied.\r\n")
            # The session may go on and log in with the account.
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, "230 User bob logged in.\r\n")


class CryptAccount(ServerTest):
    """The password field as the settings page writes it: a fresh SHA-512 crypt string."""

    def setUp(self):
        self.srv = self.make_server(password=oruftp.crypt_hash("Zebra-42"))

    def test_hashed_password(self):
        with self.srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS Zebra-42", "230 User bob logged in.\r\n")

    def test_hash_itself_and_near_misses_refused(self):
        stored = open(os.path.join(self.srv.confdir, "userinfo.ini")).read().split()[2]
        self.assertTrue(stored.startswith("$6$"))
        for i, wrong in enumerate(("Zebra-4", "zebra-42", stored, "")):
            with self.subTest(password=wrong), self.srv.ctrl(source="127.0.1.%d" % (i + 1)) as c:
                c.expect("USER bob", "331 login ok.\r\n")
                if wrong:
                    c.expect("PASS " + wrong, "532 Login incorrect.\r\n")
                else:
                    c.expect("PASS", "422 Too busy to play with you.\r\n")
                self.assertTrue(c.closed())

    def test_curl_and_lftp_log_in(self):
        r = oruftp.run(["curl", "-sS", "--max-time", "20", "-u", "bob:Zebra-42",
                        "ftp://127.0.0.1:%d/" % self.srv.port])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = oruftp.run(["curl", "-sS", "--max-time", "20", "-u", "bob:wrong",
                        "ftp://127.0.0.1:%d/" % self.srv.port])
        self.assertEqual(r.returncode, 67, r.stderr)  # CURLE_LOGIN_DENIED


class SharedFolder(ServerTest):
    """The three-line login database of the settings page, with an anonymous switch."""

    def users(self, anonymous):
        self.share = os.path.join(self.tmpbase, "share")
        text = "user= bob %s / 5 A\nFileName=share\nFilePath=%s\n" % (
            oruftp.crypt_hash(PASSWORD), self.share)
        if anonymous:
            text += "Anonymous=1\n"
        return text

    def make(self, anonymous):
        # The shared folder lives outside the server's own temporary tree.
        tmp = tempfile.TemporaryDirectory(prefix="oruftpd-share-")
        self.addCleanup(tmp.cleanup)
        self.tmpbase = os.path.realpath(tmp.name)
        srv = self.make_server(users=self.users(anonymous))
        os.makedirs(os.path.join(self.share, "pub"))
        with open(os.path.join(self.share, "shared.txt"), "wb") as f:
            f.write(b"shared\n")
        return srv

    def test_account_root_is_the_shared_folder(self):
        srv = self.make(anonymous=False)
        f = srv.ftplib()
        self.assertEqual(sorted(f.nlst()), ["pub", "shared.txt"])
        f.quit()
        # FileName and FilePath are known keywords.
        self.assertNotIn("unknown option", srv.output())

    def test_anonymous_enabled(self):
        srv = self.make(anonymous=True)
        for name in ("anonymous", "ftp", "a"):
            with self.subTest(name=name), srv.ctrl() as c:
                c.expect("USER " + name, "331 login ok.\r\n")
                c.expect("PASS guest@example.org", "230 User %s logged in.\r\n" % name)
                c.expect("PWD", '257 "/" is current directory.\r\n')
                # Anonymous sessions see the shared folder but hold no permission bits.
                c.expect("SIZE shared.txt", "213 7\r\n")
                c.expect("DELE shared.txt", "553 Permission denied.\r\n")
                c.expect("RMD pub", "553 Permission denied.\r\n")
                c.expect("MKD newdir", "553 Permission denied.\r\n")
                first, _, _ = c.transfer("RETR shared.txt")
                self.assertEqual(first, b"553 Permission denied.\r\n")
                first, _, _ = c.transfer("STOR up.txt", upload=b"x")
                self.assertEqual(first, b"553 Permission denied.\r\n")
        self.assertFalse(os.path.exists(os.path.join(self.share, "newdir")))
        self.assertFalse(os.path.exists(os.path.join(self.share, "up.txt")))
        self.assertTrue(os.path.exists(os.path.join(self.share, "shared.txt")))
        # An anonymous listing works through a real client as well.
        r = oruftp.run(["curl", "-sS", "--max-time", "20", "--list-only",
                        "ftp://127.0.0.1:%d/" % srv.port])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(r.stdout.split()), [b"pub", b"shared.txt"])

    def test_anonymous_cannot_rename(self):
        srv = self.make(anonymous=True)
        with srv.ctrl() as c:
            c.expect("USER ftp", "331 login ok.\r\n")
            c.expect("PASS x", "230 User ftp logged in.\r\n")
            first = c.cmd("RNFR shared.txt")
            if first == b"350 Resume request successful.\r\n":
                c.expect("RNTO moved.txt", "553 Permission denied.\r\n")
            else:
                self.assertEqual(first, b"553 Permission denied.\r\n")
        self.assertTrue(os.path.exists(os.path.join(self.share, "shared.txt")))

    def test_account_still_logs_in_with_anonymous_enabled(self):
        srv = self.make(anonymous=True)
        with srv.login() as c:
            c.expect("MKD made", "257 MKD command successful.\r\n")
        self.assertTrue(os.path.isdir(os.path.join(self.share, "made")))


class LoginDatabase(ServerTest):
    def test_last_valid_user_line_wins(self):
        srv = self.make_server(users="user= alice one {root} 5 A\nuser= broken line\n"
                                     "user= carol two {root} 5 A\n")
        with srv.ctrl() as c:
            c.expect("USER alice", "331 login ok.\r\n")
            c.expect("PASS one", "532 Login incorrect.\r\n")
        with srv.ctrl() as c:
            c.expect("USER carol", "331 login ok.\r\n")
            c.expect("PASS two", "230 User carol logged in.\r\n")
        srv.wait_output(r"Invalid user registration format\.")

    def test_lower_case_permissions_give_none(self):
        srv = self.make_server(perms="du")
        srv.put("f.txt", b"data")
        with srv.login() as c:
            first, _, _ = c.transfer("RETR f.txt")
            self.assertEqual(first, b"553 Permission denied.\r\n")

    def test_missing_home_directory(self):
        srv = self.make_server(users="user= bob %s {base}/no-such-dir 5 A\n" % PASSWORD)
        with srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + PASSWORD, "530 Home folder not available.\r\n")
            self.assertTrue(c.closed())


class Preparation(ServerTest):
    def start_failing(self, remove):
        srv = oruftp.OruServer()
        self.addCleanup(srv.close)
        srv.write_config(oruftp.free_port())
        os.unlink(os.path.join(srv.confdir, remove))
        r = oruftp.run([oruftp.ORUFTPD, "--config-dir", srv.confdir], timeout=20,
                       stdin=oruftp.subprocess.DEVNULL)
        return r

    def test_missing_configuration_file(self):
        # A new appliance has none: the defaults hold, port 21 among them. Whether port 21
        # can be had here or not, the program says so in words.
        srv = oruftp.OruServer()
        self.addCleanup(srv.close)
        srv.write_config(oruftp.free_port())
        os.unlink(os.path.join(srv.confdir, "oruftpserver.conf"))
        proc = oruftp.subprocess.Popen([oruftp.ORUFTPD, "--config-dir", srv.confdir],
                                       stdin=oruftp.subprocess.DEVNULL, stdout=oruftp.subprocess.PIPE,
                                       stderr=oruftp.subprocess.STDOUT)
        try:
            first = proc.stdout.readline()
            while first and b"oruftpd:" not in first:
                first = proc.stdout.readline()
            self.assertIn(first, (b"oruftpd: listening on port 21\n",
                                  b"oruftpd: preparation failed (-2): Port 21 is already in use by another program.\n",
                                  b"oruftpd: preparation failed (-2): Port 21 needs administrator rights "
                                  b"(ports below 1024).\n"))
            if first.startswith(b"oruftpd: listening"):
                with oruftp.Ctrl(21) as c:
                    c.expect("USER " + USER, "331 login ok.\r\n")
        finally:
            proc.terminate()
            proc.wait(10)
            proc.stdout.close()

    def test_failed_start_says_why(self):
        srv = oruftp.OruServer()
        self.addCleanup(srv.close)
        with socket.socket() as occupant:
            occupant.bind(("0.0.0.0", 0))
            occupant.listen(1)
            port = occupant.getsockname()[1]
            srv.write_config(port)
            r = oruftp.run([oruftp.ORUFTPD, "--config-dir", srv.confdir], timeout=20,
                           stdin=oruftp.subprocess.DEVNULL)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"oruftpd: preparation failed (-2): Port %d is already in use by another program.\n" % port,
                      r.stderr)

    def test_missing_login_database(self):
        r = self.start_failing("userinfo.ini")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"Cannot find [ Userinfo file ] make sure it's available.",
                      r.stdout + r.stderr)

    def test_config_dir_from_environment(self):
        srv = oruftp.OruServer()
        self.addCleanup(srv.close)
        port = oruftp.free_port()
        srv.write_config(port)
        env = dict(os.environ, ORUFTP_CONFIG_DIR=srv.confdir)
        proc = oruftp.subprocess.Popen([oruftp.ORUFTPD], env=env, stdin=oruftp.subprocess.DEVNULL,
                                       stdout=oruftp.subprocess.DEVNULL,
                                       stderr=oruftp.subprocess.DEVNULL)
        try:
            for _ in range(400):
                if oruftp.listening(port, proc.pid) or proc.poll() is not None:
                    break
                try:
                    proc.wait(0.025)
                except oruftp.subprocess.TimeoutExpired:
                    pass
            self.assertTrue(oruftp.listening(port), "not listening on the configured port")
            with oruftp.Ctrl(port) as c:
                c.expect("USER " + USER, "331 login ok.\r\n")
        finally:
            proc.terminate()
            self.assertEqual(proc.wait(10), 0)


if __name__ == "__main__":
    oruftp.main()
