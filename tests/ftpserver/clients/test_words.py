"""The words clients send beyond the everyday ones, and the clients that need them: a
table of words and replies played against oruftpd and, in the same test, against
pyftpdlib (the reference RFC 959 server of the suite); ftplib's abort() in the middle of a
download; rclone's parallel copy over TLS with session reuse required."""

import ftplib
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import oruftp
from oruftp import PASSWORD, USER, run

PYFTPD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "pyftpd.py")
BIG = 64 << 20   # far more than the socket buffers hold: a download still runs when aborted


def read_reply(c):
    """One whole reply, multi-line ones included: (code, [lines])."""
    lines = [c.line(10)]
    if not lines[0]:
        raise AssertionError("connection closed")
    code = lines[0][:3]
    if lines[0][3:4] == b"-":
        while not (lines[-1][:3] == code and lines[-1][3:4] == b" "):
            lines.append(c.line(10))
            if not lines[-1]:
                raise AssertionError("connection closed in %r" % lines)
    return int(code), lines


def fill(root):
    with open(os.path.join(root, "a.txt"), "wb") as f:
        f.write(b"alpha\n")
    os.mkdir(os.path.join(root, "sub"))
    with open(os.path.join(root, "sub", "inner.txt"), "wb") as f:
        f.write(b"inner\n")
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.truncate(BIG)


class PyFtpd:
    """pyftpdlib on a free loopback port, serving root to USER/PASSWORD."""

    def __init__(self, root):
        self.proc = subprocess.Popen(
            [sys.executable, PYFTPD, root, USER, PASSWORD, "--auth-failed-delay", "0"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("PORT "):
            self.close()
            raise RuntimeError("pyftpdlib did not start: %r" % line)
        self.port = int(line.split()[1])

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
        self.proc.stdout.close()


class BothServers(oruftp.ServerTest):
    def setUp(self):
        self.ours = self.make_server()
        fill(self.ours.root)
        tmp = tempfile.TemporaryDirectory(prefix="pyftpd-words-")
        self.addCleanup(tmp.cleanup)
        self.reference_root = os.path.realpath(tmp.name)
        fill(self.reference_root)
        self.reference = PyFtpd(self.reference_root)
        self.addCleanup(self.reference.close)

    def login_reference(self):
        c = oruftp.Ctrl(self.reference.port, greet=False)
        self.assertEqual(read_reply(c)[0], 220)
        c.send("USER %s\r\n" % USER)
        self.assertEqual(read_reply(c)[0], 331)
        c.send("PASS %s\r\n" % PASSWORD)
        self.assertEqual(read_reply(c)[0], 230)
        return c


class Words(BothServers):
    # (line, code from oruftpd, code from pyftpdlib where it differs), in this order:
    # the folder commands build on each other.
    TABLE = [
        ("XPWD", 257),
        ("XMKD made", 257),
        ("XCWD made", 250),
        ("XCUP", 250),
        ("XRMD made", 250),
        ("STRU F", 200),
        ("STRU R", 504),
        ("MODE S", 200),
        ("MODE B", 504),
        ("TYPE A N", 200, 504),   # pyftpdlib knows only "A" and "L7" for ASCII
        ("TYPE L 8", 200),
        ("TYPE E", 504),
        ("TYPE I", 200),
        ("ALLO 1024", 202),
        ("HELP", 214),
        ("HELP SITE", 214),
        ("SITE HELP", 214),
        ("STAT", 211),
        ("STAT a.txt", 213),
        ("STAT sub", 213),
        ("STAT missing", 550),
        ("SITE CHMOD 600 a.txt", 200),
        ("SITE CHMOD 9 a.txt", 501),
        ("SITE CHMOD 644 missing", 550),
        ("ACCT nobody", 202, 500),   # pyftpdlib has no ACCT
        ("XYZZY", 500),
        ("SITE XYZZY", 500),
        ("RNTO b.txt", 503),
        ("ABOR", 225),
        ("NOOP", 200),
    ]

    def play(self, c):
        replies = {}
        for row in self.TABLE:
            c.send(row[0] + "\r\n")
            replies[row[0]] = read_reply(c)
        return replies

    def test_words_and_replies_beside_pyftpdlib(self):
        with self.ours.login() as c:
            ours = self.play(c)
        with self.login_reference() as c:
            reference = self.play(c)
        for row in self.TABLE:
            line, code = row[0], row[1]
            with self.subTest(line=line):
                self.assertEqual(ours[line][0], code, ours[line][1])
                self.assertEqual(reference[line][0], row[2] if len(row) > 2 else code, reference[line][1])
        # The texts of the replies clients look at beyond the code.
        self.assertEqual(ours["XYZZY"][1], [b"500 Command not understood.\r\n"])
        self.assertEqual(ours["RNTO b.txt"][1], [b"503 Bad sequence of commands.\r\n"])
        self.assertEqual(ours["ABOR"][1], [b"225 No transfer to abort.\r\n"])
        self.assertEqual(ours["XPWD"][1], [b'257 "/" is current directory.\r\n'])
        # STAT name is a listing over the control connection, each line behind a blank.
        self.assertEqual(ours["STAT a.txt"][1][0], b"213-Status of a.txt:\r\n")
        self.assertEqual(len(ours["STAT a.txt"][1]), 3)
        self.assertRegex(ours["STAT a.txt"][1][1], rb"^ -[-rwx]{9} +1 bob +ftp +6 .* a\.txt\r\n$")
        self.assertRegex(b"".join(ours["STAT sub"][1][1:-1]), rb"^ -[-rwx]{9} .* inner\.txt\r\n$")
        self.assertIn(b" Logged in as bob\r\n", ours["STAT"][1])
        help_words = b"".join(ours["HELP"][1]).split()
        for word in (b"XPWD", b"STAT", b"HELP", b"SITE", b"ALLO", b"RETR", b"ABOR"):
            self.assertIn(word, help_words)
        self.assertEqual(ours["SITE HELP"][1][1:-1], [b" CHMOD\r\n", b" HELP\r\n", b" UTIME\r\n"])
        # SITE CHMOD changed the file, on both servers alike; the made folder is gone.
        for root in (self.ours.root, self.reference_root):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(root, "a.txt")).st_mode), 0o600)
            self.assertFalse(os.path.exists(os.path.join(root, "made")))

    def test_stat_listing_is_one_reply_of_bounded_size(self):
        os.mkdir(self.ours.path("many"))
        for i in range(4000):   # about 300 KiB of LIST lines
            open(self.ours.path("many", "entry-with-a-long-name-%05d.txt" % i), "wb").close()
        with self.ours.login() as c:
            c.send("STAT many\r\nNOOP\r\n")   # NOOP's reply comes after the whole listing
            code, lines = read_reply(c)
            self.assertEqual(code, 213)
            self.assertLess(sum(len(l) for l in lines), 300 * 1024)
            self.assertEqual(lines[-2], b" (cut here: LIST shows the whole folder)\r\n")
            self.assertTrue(all(l.startswith(b" ") for l in lines[1:-1]))
            self.assertEqual(c.line(), b"200 OK.\r\n")

    def test_before_login(self):
        with self.ours.ctrl() as c:
            for line, code in (("HELP", 214), ("STAT", 211), ("STAT a.txt", 530), ("XPWD", 500), ("XYZZY", 500)):
                with self.subTest(line=line):
                    c.send(line + "\r\n")
                    self.assertEqual(read_reply(c)[0], code)
            c.expect("USER " + USER, b"331 login ok.\r\n")   # the session goes on to log in
            c.expect("PASS " + PASSWORD, ("230 User %s logged in.\r\n" % USER).encode())

    def test_site_chmod_stays_within_rights_and_root(self):
        os.symlink(os.path.join(self.ours.outside, "victim"), self.ours.path("out"))
        with open(os.path.join(self.ours.outside, "victim"), "wb") as f:
            f.write(b"x")
        os.chmod(os.path.join(self.ours.outside, "victim"), 0o644)
        os.mkfifo(self.ours.path("fifo"))
        with self.ours.login() as c:
            for line, reply in (("SITE CHMOD 777 out", "501 Error in parameters.\r\n"),
                                ("SITE CHMOD 777 ../outside/victim", "501 Error in parameters.\r\n"),
                                ("SITE CHMOD 4755 a.txt", "501 Error in parameters.\r\n"),
                                ("SITE CHMOD 600 fifo", "550 not a file.\r\n"),
                                ("SITE CHMOD 700 /", "553 Permission denied.\r\n"),
                                ("SITE CHMOD 700", "501 Error in parameters.\r\n"),
                                ("SITE CHMOD 750 sub", "200 SITE CHMOD command successful.\r\n")):
                with self.subTest(line=line):
                    c.expect(line, reply)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.ours.outside, "victim")).st_mode), 0o644)
        self.assertEqual(stat.S_IMODE(os.stat(self.ours.path("sub")).st_mode), 0o750)
        self.assertEqual(stat.S_IMODE(os.stat(self.ours.path("a.txt")).st_mode), 0o644)
        # Without the upload right, no mode changes.
        reader = self.make_server(perms="D")
        reader.put("r.txt", b"r")
        os.chmod(reader.path("r.txt"), 0o644)
        with reader.login() as c:
            c.expect("SITE CHMOD 600 r.txt", "553 Permission denied.\r\n")
        self.assertEqual(stat.S_IMODE(os.stat(reader.path("r.txt")).st_mode), 0o644)


class FtplibAbort(BothServers):
    """ftplib's abort() in the middle of a RETR: the transfer's 426, then ABOR's 226, and
    the session serves on, on oruftpd as on pyftpdlib."""

    def abort_mid_download(self, port):
        f = ftplib.FTP()
        f.connect("127.0.0.1", port, timeout=20)
        f.login(USER, PASSWORD)
        f.voidcmd("TYPE I")
        conn = f.transfercmd("RETR big.bin")
        self.assertTrue(conn.recv(65536))
        first = f.abort()                 # raises error_proto on anything but 426/225/226
        conn.close()
        self.assertEqual(first[:3], "426", first)
        self.assertEqual(f.voidresp()[:3], "226")   # ABOR's own reply
        self.assertEqual(f.pwd(), "/")
        got = io.BytesIO()
        f.retrbinary("RETR a.txt", got.write)
        self.assertEqual(got.getvalue(), b"alpha\n")
        f.quit()

    def test_abort_mid_retr(self):
        for name, port in (("oruftpd", self.ours.port), ("pyftpdlib", self.reference.port)):
            with self.subTest(server=name):
                self.abort_mid_download(port)


@unittest.skipUnless(shutil.which("rclone"), "rclone is not installed (Debian package rclone)")
class RcloneParallelTls(oruftp.ServerTest):
    """rclone opens 4 transfer and 8 checker connections and resumes one connection's TLS
    session on another's data connections; with session reuse required every file
    arrives."""

    def test_parallel_copy_both_ways(self):
        srv = self.make_server(conf=["TLS=REQUIRED", "MAXUSERS=30", "MAXPRELOGIN=30"])
        local = tempfile.mkdtemp(prefix="rclone-up-", dir=srv.base)
        files = {"f%03d.txt" % i: os.urandom(100 + i) for i in range(200)}
        for name, data in files.items():
            with open(os.path.join(local, name), "wb") as f:
                f.write(data)
        config = os.path.join(srv.base, "rclone.conf")
        open(config, "w").close()
        secret = run(["rclone", "obscure", PASSWORD]).stdout.decode().strip()
        remote = ":ftp,host=127.0.0.1,port=%d,user=%s,pass=%s,explicit_tls=true,no_check_certificate=true:" % (
            srv.port, USER, secret)
        common = ["--config", config, "--transfers", "4", "--checkers", "8", "--retries", "1",
                  "--low-level-retries", "1", "--contimeout", "10s", "--timeout", "30s"]
        up = run(["rclone", "copy", local, remote + "up", *common], timeout=120)
        self.assertEqual(up.returncode, 0, up.stderr.decode()[-3000:])
        self.assertEqual(sorted(os.listdir(srv.path("up"))), sorted(files))
        for name, data in files.items():
            self.assertEqual(srv.read("up/" + name), data, name)
        back = tempfile.mkdtemp(prefix="rclone-down-", dir=srv.base)
        down = run(["rclone", "copy", remote + "up", back, *common], timeout=120)
        self.assertEqual(down.returncode, 0, down.stderr.decode()[-3000:])
        for name, data in files.items():
            with open(os.path.join(back, name), "rb") as f:
                self.assertEqual(f.read(), data, name)


if __name__ == "__main__":
    oruftp.main()
