"""LIST and NLST: the long line format, options, wildcards and their refusals, listing
over a reused passive socket and in active mode, and the listings of curl and lftp."""

import os
import stat
import time

import oruftp
from oruftp import ServerTest

OPEN = b"150 Opening data channel for directory list\r\n"
DONE = b"226 Transfer complete.\r\n"
BAD = b"501 Error in parameters.\r\n"


def long_line(path, name, owner="bob"):
    st = os.stat(path)
    kind = "d" if stat.S_ISDIR(st.st_mode) else "-"
    bits = "".join(ch if st.st_mode & bit else "-" for ch, bit in zip(
        "rwxrwxrwx", (stat.S_IRUSR, stat.S_IWUSR, stat.S_IXUSR, stat.S_IRGRP, stat.S_IWGRP,
                      stat.S_IXGRP, stat.S_IROTH, stat.S_IWOTH, stat.S_IXOTH)))
    mtime = time.localtime(st.st_mtime)
    fmt = "%b %d %H:%M" if mtime.tm_year == time.localtime().tm_year else "%b %d  %Y"
    return ("%s%s %3d %s %s %13d %s %s\r\n" % (kind, bits, st.st_nlink, owner, "ftp", st.st_size,
                                               time.strftime(fmt, mtime), name)).encode()


class Listing(ServerTest):
    def setUp(self):
        os.environ.setdefault("LC_ALL", "C")
        self.srv = srv = self.make_server()
        srv.put("a.txt", b"a" * 10)
        srv.put("b.txt", b"b" * 12345)
        srv.put("c.dat", b"")
        srv.put("x1.txt", b"1")
        srv.put("sub/inner.txt", b"inner")
        os.chmod(srv.path("c.dat"), 0o640)
        os.mkdir(srv.path("empty"))
        last_year = time.mktime((time.localtime().tm_year - 1, 3, 7, 12, 0, 0, 0, 0, -1))
        os.utime(srv.path("c.dat"), (last_year, last_year))
        os.symlink("a.txt", srv.path("link.txt"))       # described by what it names
        os.symlink("missing", srv.path("dangling"))     # no status: not listed
        os.mkfifo(srv.path("fifo"))                     # neither file nor directory

    def expected(self, names, directory=""):
        return sorted(long_line(self.srv.path(directory, n), n) for n in names)

    def test_long_format(self):
        with self.srv.login() as c:
            first, data, final = c.transfer("LIST")
            self.assertEqual((first, final), (OPEN, DONE))
            self.assertEqual(sorted(data.splitlines(True)), self.expected(
                ["a.txt", "b.txt", "c.dat", "x1.txt", "sub", "empty", "link.txt"]))
            # Dated last year: the year with two blanks; this year: hour and minute.
            self.assertRegex(long_line(self.srv.path("c.dat"), "c.dat"),
                             rb"^-rw-r----- +1 bob ftp +0 \w{3} 07  \d{4} c\.dat\r\n$")

    def test_arguments(self):
        cases = [
            ("LIST -la", ["a.txt", "b.txt", "c.dat", "x1.txt", "sub", "empty", "link.txt"], ""),
            ("LIST -l -a sub", ["inner.txt"], "sub"),
            ("LIST sub", ["inner.txt"], "sub"),
            ("LIST /sub", ["inner.txt"], "sub"),
            ("LIST *.txt", ["a.txt", "b.txt", "x1.txt", "link.txt"], ""),
            ("LIST -l ?.txt", ["a.txt", "b.txt"], ""),
            ("LIST sub/*.txt", ["inner.txt"], "sub"),
            ("LIST empty", [], "empty"),
            ("LIST *.none", [], ""),
        ]
        with self.srv.login() as c:
            for command, names, directory in cases:
                with self.subTest(command=command):
                    first, data, final = c.transfer(command)
                    self.assertEqual((first, final), (OPEN, DONE))
                    self.assertEqual(sorted(data.splitlines(True)), self.expected(names, directory))

    def test_nlst(self):
        cases = [
            # The names LIST shows: no dangling link, no FIFO.
            ("NLST", ["a.txt", "b.txt", "c.dat", "x1.txt", "sub", "empty", "link.txt"]),
            ("NLST *.txt", ["a.txt", "b.txt", "x1.txt", "link.txt"]),
            ("NLST x?.txt", ["x1.txt"]),
            ("NLST *.TXT", []),                       # case-sensitive
            ("NLST a*t", ["a.txt"]),
            ("NLST -a sub", ["inner.txt"]),
            ("NLST sub/i*", ["inner.txt"]),
        ]
        with self.srv.login() as c:
            for command, names in cases:
                with self.subTest(command=command):
                    first, data, final = c.transfer(command)
                    self.assertEqual((first, final), (OPEN, DONE))
                    self.assertEqual(sorted(data.split(b"\r\n")[:-1]), sorted(n.encode() for n in names))
                    self.assertTrue(data == b"" or data.endswith(b"\r\n"))

    def test_refusals(self):
        # Refused before any 150, so that a client knows the folder is not there.
        missing = b"550 No such file or directory.\r\n"
        cases = [("NLST s*/inner.txt", BAD), ("LIST s?b/*", BAD), ("LIST missing", missing),
                 ("NLST missing/*", missing), ("LIST missing/dir", missing), ("MLSD missing", missing),
                 ("MLSD a.txt", b"550 Not a directory.\r\n"), ("LIST //", BAD), ("NLST ../*", BAD), ("LIST ..a*", BAD)]
        with self.srv.login() as c:
            for command, reply in cases:
                with self.subTest(command=command):
                    first, data, final = c.transfer(command)
                    self.assertEqual((first, final), (reply, None))
                    self.assertEqual(data, b"")
            c.expect("NOOP", "200 OK.\r\n")

    def test_plain_file_lists_itself(self):
        with self.srv.login() as c:
            self.assertEqual(c.transfer("NLST a.txt"), (OPEN, b"a.txt\r\n", DONE))
            self.assertEqual(c.transfer("LIST a.txt"), (OPEN, long_line(self.srv.path("a.txt"), "a.txt"), DONE))

    def test_without_data_connection(self):
        with self.srv.login() as c:
            c.expect("LIST", BAD.decode())
            c.expect("NLST", BAD.decode())

    def test_passive_socket_is_reused(self):
        with self.srv.login() as c:
            host, port = c.pasv()
            for _ in range(3):
                with oruftp.socket.create_connection((host, port), timeout=10) as s:
                    self.assertEqual(c.cmd("NLST *.dat"), OPEN)
                    self.assertEqual(oruftp.recv_all(s), b"c.dat\r\n")
                    self.assertEqual(c.line(), DONE)

    def test_utf8_names(self):
        name = "größe ñ 文件.txt"
        self.srv.put(os.path.join("empty", name), b"utf-8 name")
        with self.srv.login() as c:
            _, data, final = c.transfer("NLST empty")
            self.assertEqual((data, final), (name.encode() + b"\r\n", DONE))
            _, data, _ = c.transfer("LIST empty")
            self.assertEqual(data, long_line(self.srv.path("empty", name), name))
            _, data, final = c.transfer("RETR empty/" + name)
            self.assertEqual((data, final), (b"utf-8 name", DONE))

    def test_many_entries(self):
        names = ["f%05d" % i for i in range(3000)]
        for n in names:
            open(self.srv.path("empty", n), "wb").close()
        f = self.srv.ftplib()
        self.assertEqual(sorted(f.nlst("empty")), names)
        lines = []
        f.retrlines("LIST empty", lines.append)
        self.assertEqual(len(lines), len(names))
        f.quit()

    def test_active_mode(self):
        f = self.srv.ftplib(passive=False)
        self.assertEqual(sorted(f.nlst("sub")), ["inner.txt"])
        lines = []
        f.retrlines("LIST sub", lines.append)
        self.assertEqual([l.encode() + b"\r\n" for l in lines], self.expected(["inner.txt"], "sub"))
        f.quit()

    def test_curl(self):
        url = "ftp://bob:%s@127.0.0.1:%d/" % (oruftp.PASSWORD, self.srv.port)
        for extra in ([], ["--ftp-port", "127.0.0.1", "--disable-eprt"]):
            with self.subTest(active=bool(extra)):
                r = oruftp.run(["curl", "-sS", "--max-time", "20", "--list-only"] + extra + [url + "sub/"])
                self.assertEqual(r.returncode, 0, r.stderr)
                # curl lists in ASCII mode and turns CR LF into LF.
                self.assertEqual(r.stdout, b"inner.txt\n")
                r = oruftp.run(["curl", "-sS", "--max-time", "20"] + extra + [url])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(r.stdout.splitlines()), [l.rstrip(b"\r\n") for l in self.expected(
                    ["a.txt", "b.txt", "c.dat", "x1.txt", "sub", "empty", "link.txt"])])

    def test_lftp(self):
        for passive in (True, False):
            with self.subTest(passive=passive):
                r = oruftp.lftp(self.srv.port, "cls -1 sub; cls -1 --sort=name; ls /sub", passive)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout.decode().split("\n")
                self.assertEqual(out[0], "sub/inner.txt")
                self.assertEqual(out[1:8], ["a.txt", "b.txt", "c.dat", "empty/", "link.txt",
                                            "sub/", "x1.txt"])
                self.assertRegex(out[8], r"^-.* bob +ftp +5 .* inner\.txt$")

    def test_lftp_default_settings(self):
        # lftp sends FEAT before USER unless told otherwise.
        r = oruftp.lftp(self.srv.port, "cls -1 sub", use_feat=True)
        self.assertEqual((r.returncode, r.stdout), (0, b"sub/inner.txt\n"), r.stderr)

if __name__ == "__main__":
    oruftp.main()
