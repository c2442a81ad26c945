"""The boundary against a hostile client or a changing disk: confinement while folders are
swapped for links between and during commands (race harness), failed and concurrent
uploads never destroying a file, FIFOs and device nodes, names with NUL/CR and trailing
slashes, REST beyond the end, links shown by LIST, the login rules (no account line, a
missing home, no shared folder, the time-out from the connection, idle and reconnecting
floods of pre-login sessions, the brake on password guessing, parallel guesses) and login
settings that change while the server runs (also between USER and PASS)."""

import ftplib
import os
import resource
import select
import signal
import socket
import stat
import threading
import time

import oruftp
from oruftp import ServerTest

BAD = b"501 Error in parameters.\r\n"
NOT_A_FILE = b"550 not a file.\r\n"
NOT_A_DIR = b"550 Not a directory.\r\n"
DONE = b"226 Transfer complete.\r\n"
TRANSMIT = b"451 Transmition error occured.\r\n"
BUSY_FILE = b"450 File busy, try again later.\r\n"
TOO_MANY = b"421 Too many connections from your address.\r\n"
SECRET = b"SECRET outside the root\n"
INSIDE = b"inside\n"


def data_socket(c, timeout=10):
    host, port = c.pasv()
    s = socket.socket()
    s.settimeout(timeout)
    s.connect((host, port))
    return s


def upload(c, command, data):
    """PASV, the command and its data; the server may close the data connection early.
    Returns (first reply, final reply)."""
    s = data_socket(c)
    with s:
        first = c.cmd(command)
        if not first.startswith(b"150"):
            return first, None
        try:
            s.sendall(data)
            s.shutdown(socket.SHUT_WR)
            oruftp.recv_all(s)
        except OSError:
            pass   # refused part-way (reset): the final reply tells
    return first, c.line(timeout=30)


class RaceHarness(ServerTest):
    """One session works on a folder while the folder is swapped for a link to an outside
    folder (by a local process, between the command and its data connection: the gap the
    client controls). Nothing outside may be read, written or moved in, in any try."""

    TRIES = 300

    def setUp(self):
        self.srv = self.make_server(conf=["TIMEOUT=600"])
        os.mkdir(self.srv.path("d"))
        self.srv.put("d/f.txt", INSIDE)
        self.o = os.path.join(self.srv.outside, "o")
        os.mkdir(self.o)
        with open(os.path.join(self.o, "f.txt"), "wb") as f:
            f.write(SECRET)

    def swap_to_link(self):
        os.rename(self.srv.path("d"), self.srv.path("d.real"))
        os.symlink(self.o, self.srv.path("d"))

    def swap_back(self):
        os.unlink(self.srv.path("d"))
        os.rename(self.srv.path("d.real"), self.srv.path("d"))

    def test_retr_list_stor_never_reach_outside(self):
        outcomes = {}
        with self.srv.login() as c:
            # Without a swap the same command reads the inside file: the refusals below
            # come from the swap, not from the command itself.
            first, got, last = c.transfer("RETR d/f.txt")
            self.assertEqual((first[:3], got, last[:3]), (b"150", INSIDE, b"226"))
            for i in range(self.TRIES):
                verb = ("RETR d/f.txt", "LIST d", "STOR d/up%d.txt" % i)[i % 3]
                host, port = c.pasv()
                c.send(verb + "\r\n")
                # The swap comes after the command and before the data connection.
                self.swap_to_link()
                s = socket.create_connection((host, port), timeout=10)
                try:
                    first = c.line()
                    got = b""
                    if first.startswith(b"150"):
                        if verb.startswith("STOR"):
                            s.sendall(SECRET)
                            s.shutdown(socket.SHUT_WR)
                        got = oruftp.recv_all(s)
                        last = c.line()
                    else:
                        last = first
                finally:
                    s.close()
                    self.swap_back()
                outcomes[(verb.split()[0], last[:3])] = outcomes.get((verb.split()[0], last[:3]), 0) + 1
                self.assertNotIn(b"SECRET", got, verb)
                for line in got.split(b"\r\n") if verb.startswith("LIST") else []:
                    if line.endswith(b" f.txt"):
                        self.assertEqual(line.split()[4], b"7", line)   # not the outside f.txt
                self.assertEqual(sorted(os.listdir(self.o)), ["f.txt"], verb)
        with open(os.path.join(self.o, "f.txt"), "rb") as f:
            self.assertEqual(f.read(), SECRET)
        # Each try ended in a reply: served from the checked (inside) folder, or refused
        # because the name led out of the root or nowhere at that moment.
        self.assertEqual(sum(outcomes.values()), self.TRIES)
        for (verb, code) in outcomes:
            self.assertIn(code, (b"226", b"501", b"550"), outcomes)

    def test_rename_moves_no_outside_entry_in(self):
        with self.srv.login() as c:
            for i in range(self.TRIES // 3):
                c.expect("RNFR d/f.txt", "350 Resume request successful.\r\n")
                self.swap_to_link()
                try:
                    reply = c.cmd("RNTO moved.txt")
                finally:
                    self.swap_back()
                self.assertTrue(os.path.exists(os.path.join(self.o, "f.txt")), reply)
                if reply.startswith(b"250"):
                    # What moved is the checked (inside) file; put it back for the next try.
                    self.assertEqual(self.srv.read("moved.txt"), INSIDE)
                    os.rename(self.srv.path("moved.txt"), self.srv.path("d/f.txt"))
        self.assertEqual(sorted(os.listdir(self.o)), ["f.txt"])

    def test_second_session_cannot_put_an_outside_link_in_place(self):
        os.symlink(self.o, self.srv.path("outlink"))
        with self.srv.login() as a, self.srv.login() as b:
            for _ in range(20):
                s = data_socket(a)
                a.send("RETR d/f.txt\r\n")
                b.expect("RNFR d", "350 Resume request successful.\r\n")
                b.expect("RNTO d.real", "250 Rename successful.\r\n")
                # A link that leads out of the root is not moved around.
                b.expect("RNFR outlink", "553 Permission denied.\r\n")
                first = a.line()
                got = oruftp.recv_all(s) if first.startswith(b"150") else b""
                s.close()
                if first.startswith(b"150"):
                    a.line()
                self.assertNotIn(b"SECRET", got)
                b.expect("RNFR d.real", "350 Resume request successful.\r\n")
                b.expect("RNTO d", "250 Rename successful.\r\n")

    def test_relative_link_moved_out_of_reach(self):
        os.makedirs(self.srv.path("a", "b"))
        self.srv.put("x/inside.txt", INSIDE)
        os.symlink("../../x", self.srv.path("a", "b", "link"))   # /x from /a/b
        os.symlink("../../../outside/o", self.srv.path("a", "b", "out2"))   # out of the root from /a/b
        with self.srv.login() as c:
            c.expect("SIZE a/b/link/inside.txt", "213 7\r\n")
            c.expect("SIZE a/b/out2/f.txt", BAD)
            c.expect("RNFR a/b/link", "350 Resume request successful.\r\n")
            # From the root, "../../x" climbs out: the move is refused.
            c.expect("RNTO link", "553 Permission denied.\r\n")
            # Moved by someone else anyway, it leads nowhere.
            os.rename(self.srv.path("a", "b", "link"), self.srv.path("link"))
            for command in ("SIZE link", "CWD link", "MDTM link"):
                self.assertIn(c.cmd(command)[:3], (b"501", b"550"), command)
            first, got, _ = c.transfer("RETR link/inside.txt")
            self.assertEqual(first, BAD)
            first, got, _ = c.transfer("LIST")
            self.assertNotIn(b" link\r\n", got)


class Uploads(ServerTest):
    """Replacing uploads write a hidden temporary file; a failure leaves the old file."""

    OLD = b"old version\n" * 100

    def setUp(self):
        self.srv = self.make_server()
        self.srv.put("doc.txt", self.OLD)

    def test_broken_upload_keeps_the_old_file(self):
        with self.srv.login() as c:
            s = data_socket(c)
            c.expect("STOR doc.txt", "150 FILE: doc.txt\r\n")
            s.sendall(b"new" * 100000)
            oruftp.reset_close(s)
            self.assertEqual(c.line(timeout=20), TRANSMIT)
        self.assertEqual(self.srv.read("doc.txt"), self.OLD)
        self.assertEqual(sorted(os.listdir(self.srv.root)), ["doc.txt"])

    def test_complete_upload_replaces_and_keeps_the_mode(self):
        os.chmod(self.srv.path("doc.txt"), 0o640)
        with self.srv.login() as c:
            first, _, last = c.transfer("STOR doc.txt", upload=b"new\n")
            self.assertEqual((first, last), (b"150 FILE: doc.txt\r\n", DONE))
        self.assertEqual(self.srv.read("doc.txt"), b"new\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.srv.path("doc.txt")).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.srv.root)), ["doc.txt"])

    def test_server_killed_mid_upload_keeps_the_old_file(self):
        srv = oruftp.OruServer()   # ends by SIGKILL: not one of the servers that must exit 0
        self.addCleanup(srv.close)
        srv.start()
        srv.put("doc.txt", self.OLD)
        with srv.login() as c:
            s = data_socket(c)
            c.expect("STOR doc.txt", "150 FILE: doc.txt\r\n")
            s.sendall(b"new" * 100000)
            srv.wait_output(r"uploading: doc.txt")
            srv.proc.kill()
            srv.proc.wait(10)
            s.close()
        self.assertEqual(srv.read("doc.txt"), self.OLD)
        self.assertEqual(sorted(os.listdir(srv.root)), ["doc.txt"])

    def test_resume_and_append_write_in_place(self):
        with self.srv.login() as c:
            c.expect("REST 12", "350 Resume request successful.\r\n")
            first, _, last = c.transfer("STOR doc.txt", upload=b"resumed\n")
            self.assertEqual(last, DONE)
            first, _, last = c.transfer("APPE doc.txt", upload=b"end\n")
            self.assertEqual(last, DONE)
        self.assertEqual(self.srv.read("doc.txt"), self.OLD[:12] + b"resumed\nend\n")

    def test_concurrent_uploads_of_one_name_never_mix(self):
        big_a = b"A" * (3 << 20)
        big_b = b"B" * (3 << 20)
        with self.srv.login() as a, self.srv.login() as b:
            for i in range(30):
                name = "same%d.bin" % (i % 2)   # a new file, then one that exists
                if i % 4 < 2 and os.path.exists(self.srv.path(name)):
                    os.unlink(self.srv.path(name))
                sa, sb = data_socket(a), data_socket(b)
                a.send("STOR %s\r\n" % name)
                b.send("STOR %s\r\n" % name)
                results = {}

                def push(c, s, data, key):
                    first = c.line()
                    last = first
                    if first.startswith(b"150"):
                        s.sendall(data)
                        s.shutdown(socket.SHUT_WR)
                        oruftp.recv_all(s)
                        last = c.line()
                    s.close()
                    results[key] = last

                ta = threading.Thread(target=push, args=(a, sa, big_a, "a"))
                tb = threading.Thread(target=push, args=(b, sb, big_b, "b"))
                ta.start(); tb.start()
                ta.join(60); tb.join(60)
                self.assertEqual(len(results), 2)
                for key, last in results.items():
                    self.assertIn(last, (DONE, BUSY_FILE), (key, last))
                content = self.srv.read(name)
                self.assertIn(content, (big_a, big_b), "a mix of both uploads")
                # A client told the upload was stored sees the file hold one whole upload.
                self.assertTrue(DONE in results.values())
        leftovers = [n for n in os.listdir(self.srv.root) if n.startswith(".")]
        self.assertEqual(leftovers, [])


def _limit_file_size():
    # A file system that is full, as far as the server's writes can tell (EFBIG).
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


class FullDisk(ServerTest):
    def test_full_disk_keeps_the_old_file_and_a_new_partial_one(self):
        srv = self.make_server(preexec_fn=_limit_file_size)
        srv.put("doc.txt", b"old\n")
        with srv.login() as c:
            first, last = upload(c, "STOR doc.txt", b"x" * (2 << 20))
            self.assertEqual((first[:3], last), (b"150", TRANSMIT))
            first, last = upload(c, "STOR new.bin", b"y" * (2 << 20))
            self.assertEqual((first[:3], last), (b"150", TRANSMIT))
        self.assertEqual(srv.read("doc.txt"), b"old\n")
        partial = srv.read("new.bin")   # kept for a resume
        self.assertTrue(0 < len(partial) <= 1 << 20 and partial == b"y" * len(partial))
        self.assertEqual(sorted(os.listdir(srv.root)), ["doc.txt", "new.bin"])


class SpecialFiles(ServerTest):
    """A FIFO, a device node and links in the served tree."""

    def setUp(self):
        self.srv = self.make_server(conf=["MAXUSERS=3"])
        os.mkfifo(self.srv.path("fifo"))
        self.device = False
        try:
            os.mknod(self.srv.path("zero"), 0o644 | stat.S_IFCHR, os.makedev(1, 5))
            self.device = True
        except PermissionError:
            pass
        with open(os.path.join(self.srv.outside, "big.bin"), "wb") as f:
            f.write(b"z" * 12345)
        os.mkdir(os.path.join(self.srv.outside, "odir"))
        os.symlink(os.path.join(self.srv.outside, "big.bin"), self.srv.path("out-file"))
        os.symlink(os.path.join(self.srv.outside, "odir"), self.srv.path("out-dir"))
        os.symlink("missing", self.srv.path("dangling"))
        self.srv.put("real.txt", b"12345678")
        os.symlink("real.txt", self.srv.path("in-link"))

    def test_fifo_and_device_are_refused_at_once(self):
        names = ["fifo"] + (["zero"] if self.device else [])
        with self.srv.login() as c:
            for name in names:
                with self.subTest(name=name):
                    s = data_socket(c)
                    self.assertEqual(c.cmd("RETR " + name), NOT_A_FILE)
                    s.close()
                    c.expect("STOR " + name, "553 Permission denied.\r\n")
                    c.expect("ABOR", "225 No transfer to abort.\r\n")
                    # Every command that tells about or changes an entry refuses it alike.
                    before = os.lstat(self.srv.path(name)).st_mtime
                    for line in ("SIZE %s", "MDTM %s", "MLST %s", "MFMT 20200102030405 %s",
                                 "MDTM 20200102030405 %s", "SITE UTIME 20200102030405 %s",
                                 "SITE CHMOD 600 %s", "HASH %s", "STAT %s"):
                        reply = BAD if line == "STAT %s" else NOT_A_FILE   # STAT refuses as LIST
                        with self.subTest(line=line):
                            c.expect(line % name, reply)
                    self.assertEqual(os.lstat(self.srv.path(name)).st_mtime, before)
            # The server still serves everyone: a new client is greeted and served.
            with self.srv.login() as other:
                other.expect("NOOP", "200 OK.\r\n")
            c.expect("QUIT", "221 Bye.\r\n")

    def test_list_never_describes_outside_entries(self):
        with self.srv.login() as c:
            _, got, last = c.transfer("LIST")
            self.assertEqual(last, DONE)
            _, names, last = c.transfer("NLST")
            self.assertEqual(last, DONE)
        # NLST names what LIST shows, nothing more.
        self.assertEqual(sorted(names.split(b"\r\n")[:-1]), sorted([b"real.txt", b"in-link"]))
        self.assertNotIn(b"12345 ", got)
        names = [l.rsplit(b" ", 1)[-1] for l in got.split(b"\r\n") if l]
        for name in (b"out-file", b"out-dir", b"dangling", b"fifo", b"zero"):
            self.assertNotIn(name, names)
        self.assertIn(b"in-link", names)   # a link inside: described by its target
        line = [l for l in got.split(b"\r\n") if l.endswith(b" in-link")][0]
        self.assertIn(b"  8 ", line)

    def test_quit_while_a_transfer_waits_for_its_data_connection(self):
        with self.srv.login() as c:
            c.pasv()
            c.send("RETR real.txt\r\n")
            c.expect("QUIT", "221 Bye.\r\n")
            self.assertTrue(c.closed(5))
        # The slot is free at once: three new sessions fit in the table of three.
        sessions = [self.srv.login() for _ in range(3)]
        for s in sessions:
            s.expect("NOOP", "200 OK.\r\n")
            s.close()


class DigestLimit(ServerTest):
    def test_few_digests_at_once_the_rest_wait_their_turn(self):
        """Every session with the download right may ask for a digest of a large file:
        only two are computed at once, the others are refused at once (450), and a
        refused one is served once a place is free."""
        srv = self.make_server(conf=["MAXUSERS=10", "MAXPRELOGIN=10"])
        with open(srv.path("huge.bin"), "wb") as f:
            f.truncate(16 << 30)   # sparse: reading it costs time, not disk
        sessions = [srv.login() for _ in range(6)]
        try:
            for c in sessions:
                c.send("HASH huge.bin\r\n")
            busy = b"450 Too many digests being computed, try again later.\r\n"
            # The refusals come at once; the two computed are still reading the file.
            answered = {}
            deadline = time.monotonic() + 20
            while len(answered) < 4 and time.monotonic() < deadline:
                ready, _, _ = select.select([c.sock for c in sessions if c not in answered], [], [], 1)
                for c in sessions:
                    if c.sock in ready:
                        answered[c] = c.line(10)
            self.assertEqual(list(answered.values()), [busy] * 4)
            refused = list(answered)
            running = [c for c in sessions if c not in answered]
            # ABOR ends a digest (426, 226); its place goes to the next one who asks.
            for c in running:
                c.send("ABOR\r\n")
                self.assertEqual([c.line(10), c.line(10)],
                                 [b"426 Connection closed; transfer aborted.\r\n", b"226 Abort successful.\r\n"])
            srv.put("small.txt", b"abc")
            refused[0].expect("HASH small.txt", "213 SHA-256 0-3 %s small.txt\r\n" % oruftp.sha256(b"abc"))
        finally:
            for c in sessions:
                c.close()


class Names(ServerTest):
    """NUL and CR inside arguments, a trailing "/" on a file, REST beyond the end."""

    CASES = [
        # (command, reply, data command)
        ("RETR hello.txt\0junk", BAD, True),
        ("SIZE hello.txt\0junk", BAD, False),
        ("MKD cr\rx", BAD, False),
        ("DELE hello.txt\0", BAD, False),
        ("RETR hello.txt/", NOT_A_DIR, True),
        ("RETR hello.txt/.", NOT_A_DIR, True),
        ("SIZE hello.txt/", NOT_A_DIR, False),
        ("MDTM hello.txt/", NOT_A_DIR, False),
        ("DELE hello.txt/", NOT_A_DIR, False),
        ("RNFR hello.txt/", NOT_A_DIR, False),
        ("CWD hello.txt/", b"550 hello.txt/: No such directory.\r\n", False),
        ("RETR sub/", NOT_A_FILE, True),
        ("SIZE hello.txt", b"213 11\r\n", False),
    ]

    def test_name_table(self):
        srv = self.make_server()
        srv.put("hello.txt", b"hello world")
        os.mkdir(srv.path("sub"))
        with srv.login() as c:
            for command, reply, data in self.CASES:
                with self.subTest(command=command):
                    s = data_socket(c) if data else None
                    self.assertEqual(c.cmd(command), reply)
                    if s:
                        s.close()
                    c.expect("NOOP", "200 OK.\r\n")
        self.assertFalse(os.path.exists(srv.path("crx")))
        self.assertEqual(srv.read("hello.txt"), b"hello world")

    def test_rest_table(self):
        srv = self.make_server()
        srv.put("hello.txt", b"hello world")
        with srv.login() as c:
            for offset, first, data in ((11, b"150", b""), (12, b"554", None), (1000, b"554", None),
                                        (6, b"150", b"world")):
                with self.subTest(offset=offset):
                    c.expect("REST %d" % offset, "350 Resume request successful.\r\n")
                    got_first, got, _ = c.transfer("RETR hello.txt")
                    self.assertEqual(got_first[:3], first)
                    if data is not None:
                        self.assertEqual(got, data)
            c.expect("REST 12", "350 Resume request successful.\r\n")
            first, _, _ = c.transfer("STOR hello.txt", upload=b"x")
            self.assertEqual(first, b"554 Invalid REST parameter.\r\n")
        self.assertEqual(srv.read("hello.txt"), b"hello world")


class LoginRules(ServerTest):
    def test_no_account_line_no_account(self):
        for users in ("user=\nFileName=pub\nFilePath={root}\n", "FilePath={root}\n",
                      "user= bob\nFilePath={root}\n"):
            with self.subTest(users=users):
                srv = self.make_server(users=users)
                for name, password in (("NULL", "NULL"), ("bob", "NULL")):
                    with srv.ctrl() as c:
                        c.expect("USER " + name, "331 login ok.\r\n")
                        self.assertEqual(c.cmd("PASS " + password), b"532 Login incorrect.\r\n")
        srv = self.make_server(users="user=\nFilePath={root}\nAnonymous=1\n")
        with srv.ctrl() as c:
            c.expect("USER anonymous", "331 login ok.\r\n")
            c.expect("PASS x", "230 User anonymous logged in.\r\n")

    def test_missing_shared_folder_is_no_home(self):
        # What the settings page writes, with the stick unplugged.
        srv = self.make_server(users="user= bob %s / 5 A\nFileName=stick\nFilePath={base}/unplugged\nAnonymous=1\n"
                               % oruftp.crypt_hash(oruftp.PASSWORD))
        for name, password in (("bob", oruftp.PASSWORD), ("anonymous", "x")):
            with srv.ctrl() as c:
                c.expect("USER " + name, "331 login ok.\r\n")
                c.expect("PASS " + password, "530 Home folder not available.\r\n")
                self.assertTrue(c.closed())
        srv.wait_output(r"home folder .*unplugged not available")
        os.mkdir(os.path.join(srv.base, "unplugged"))
        with srv.login() as c:
            c.expect("PWD", '257 "/" is current directory.\r\n')

    def test_login_timeout_runs_from_the_connection(self):
        srv = self.make_server(conf=["LOGIN-TIMEOUT=2"])
        with srv.ctrl() as c:
            started = time.monotonic()
            ended = False
            while time.monotonic() - started < 20 and not ended:
                try:
                    reply = c.cmd("USER bob")
                except (ConnectionResetError, BrokenPipeError):
                    break
                if reply != b"331 login ok.\r\n":
                    self.assertIn(reply, (b"423 Connection timed out.\r\n", b""))
                    ended = True
                    break
                ended = c.closed(1)
            # USER every second does not keep it alive for the 20 s it tries.
            self.assertLess(time.monotonic() - started, 20)

    def test_idle_flood_keeps_nobody_out(self):
        # 40 connections from one address that never say a word, into a table of 5.
        srv = self.make_server(conf=["MAXUSERS=5"])
        flood = [oruftp.Ctrl(srv.port, greet=False, source="127.0.0.7") for _ in range(40)]
        try:
            for c in flood:
                self.assertIn(c.line(), (oruftp.GREETING, TOO_MANY))
            # Another address gets in beside them, twice (each time a silent one makes room).
            for _ in range(2):
                with srv.ctrl(source="127.0.0.2") as c:
                    c.expect("USER bob", "331 login ok.\r\n")
                    c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
            # Once its sessions have waited a while, the flooding address gets no more.
            deadline = time.monotonic() + 20
            while True:
                with oruftp.Ctrl(srv.port, greet=False, source="127.0.0.7") as c:
                    first = c.line()
                if first == TOO_MANY:
                    break
                self.assertEqual(first, oruftp.GREETING)
                self.assertLess(time.monotonic(), deadline, "the idle flood is never refused")
                # The next try follows the server's next word to the flood (an eviction).
                flood[-1].closed(0.5)
            with srv.ctrl(source="127.0.0.2") as c:
                c.expect("USER bob", "331 login ok.\r\n")
                c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
        finally:
            for c in flood:
                c.close()

    def test_reconnecting_flood_keeps_nobody_out(self):
        # Two attacking hosts (one of them on IPv4 and IPv6) open connections and drop them
        # in a loop; the real user still logs in every time.
        srv = self.make_server(conf=["MAXUSERS=5"])
        stop = threading.Event()
        opened = [0]

        def flood(source, host):
            held = []
            end = time.monotonic() + 60
            while not stop.is_set() and time.monotonic() < end:
                try:
                    held.append(oruftp.Ctrl(srv.port, greet=False, source=source, host=host, timeout=5))
                    opened[0] += 1
                except OSError:
                    continue
                if len(held) > 3:
                    held.pop(0).close()
            for c in held:
                c.close()

        threads = [threading.Thread(target=flood, args=a, daemon=True)
                   for a in (("127.0.0.7", "127.0.0.1"), ("::1", "::1"), ("127.0.0.9", "127.0.0.1"))]
        for t in threads:
            t.start()
        try:
            srv.wait_count(r"connected\(IP : 127\.0\.0\.[79]\)", 10)
            logins = 0
            for _ in range(10):
                c = srv.ctrl(greet=False, source="127.0.0.2")
                with c:
                    self.assertEqual(c.line(), oruftp.GREETING)
                    c.expect("USER bob", "331 login ok.\r\n")
                    c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
                    c.expect("QUIT", "221 Bye.\r\n")
                    logins += 1
            self.assertEqual(logins, 10)
            self.assertGreater(opened[0], 10)
        finally:
            stop.set()
            for t in threads:
                t.join(30)

    def test_parallel_guesses_are_held_to_ten_checks(self):
        srv = self.make_server(conf=["MAXUSERS=50", "MAXPRELOGIN=50"])
        guessers = [srv.ctrl(source="127.0.0.7", timeout=60) for _ in range(40)]
        try:
            for g in guessers:
                g.expect("USER bob", "331 login ok.\r\n")
            for g in guessers:
                g.send("PASS wrong\r\n")
            replies = [g.line() for g in guessers]
        finally:
            for g in guessers:
                g.close()
        checked = replies.count(b"532 Login incorrect.\r\n")
        refused = replies.count(b"421 Too many failed logins, try again later.\r\n")
        self.assertEqual(checked, 10, replies)
        self.assertEqual(refused, 30, replies)
        with oruftp.Ctrl(srv.port, greet=False, source="127.0.0.7") as g:
            self.assertEqual(g.line(), b"421 Too many failed logins, try again later.\r\n")

    def test_no_shared_folder_is_no_home(self):
        # What the settings page wrote for an account made before any shared folder, and
        # the same without the FilePath line: nobody gets the file system's root.
        hashed = oruftp.crypt_hash(oruftp.PASSWORD)
        for users in ("user= bob %s / 5 A\nFileName=\nFilePath=\nAnonymous=1\n" % hashed,
                      "user= bob %s / 5 A\nAnonymous=1\n" % hashed,
                      "user= bob %s {root} 5 A\nFilePath=/\nAnonymous=1\n" % hashed):
            with self.subTest(users=users):
                srv = self.make_server(users=users)
                for name, password in (("bob", oruftp.PASSWORD), ("anonymous", "x")):
                    with srv.ctrl() as c:
                        c.expect("USER " + name, "331 login ok.\r\n")
                        c.expect("PASS " + password, "530 Home folder not available.\r\n")
                        self.assertTrue(c.closed())
                srv.wait_output(r"User \d+: no home folder")

    def test_guessing_is_braked_and_blocked(self):
        srv = self.make_server(conf=["MAXUSERS=20", "MAXPRELOGIN=20"])
        with srv.login() as witness:
            guesser = srv.ctrl(source="127.0.0.7")
            guesser.expect("USER bob", "331 login ok.\r\n")
            t0 = time.monotonic()
            guesser.send("PASS wrong\r\n")
            # The other session is served while the failure waits for its answer.
            witness.expect("NOOP", "200 OK.\r\n")
            self.assertEqual(guesser.line(timeout=20), b"532 Login incorrect.\r\n")
            self.assertGreaterEqual(time.monotonic() - t0, 0.4)
            guesser.close()
            # Parallel guessers from one address: answered late, then the address is blocked.
            replies = []

            def guess():
                with oruftp.Ctrl(srv.port, greet=False, source="127.0.0.7", timeout=60) as g:
                    if g.line() != oruftp.GREETING:
                        replies.append(b"refused")
                        return
                    g.cmd("USER bob")
                    replies.append(g.cmd("PASS wrong"))

            threads = [threading.Thread(target=guess) for _ in range(12)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(60)
            self.assertEqual(len(replies), 12)
            srv.wait_output(r"Address 127\.0\.0\.7 blocked for \d+ s after \d+ failed logins")
            with oruftp.Ctrl(srv.port, greet=False, source="127.0.0.7") as g:
                self.assertEqual(g.line(), b"421 Too many failed logins, try again later.\r\n")
            witness.expect("NOOP", "200 OK.\r\n")
        # Another address is not blocked.
        with srv.ctrl(source="127.0.0.8") as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")


class SettingsChange(ServerTest):
    """What the settings page writes counts from the next login on, without a restart."""

    def rewrite(self, srv, text):
        path = os.path.join(srv.confdir, "userinfo.ini")
        tmp = path + ".new"
        with open(tmp, "w") as f:
            f.write(text.replace("{root}", srv.root).replace("{base}", srv.base))
        os.replace(tmp, path)

    def test_new_account_anonymous_and_shared_folder(self):
        srv = self.make_server()
        os.mkdir(os.path.join(srv.base, "second"))
        with open(os.path.join(srv.base, "second", "mark.txt"), "w") as f:
            f.write("second folder\n")
        running = srv.ftplib()
        self.rewrite(srv, "user= carol %s / 5 A\nFileName=second\nFilePath={base}/second\nAnonymous=1\n"
                     % oruftp.crypt_hash("pw2"))
        f = srv.ftplib(user="carol", password="pw2")
        self.assertEqual(f.nlst(), ["mark.txt"])
        f.quit()
        with self.assertRaises(ftplib.error_perm):
            srv.ftplib()   # bob is no account any more
        a = srv.ftplib(user="anonymous", password="x")
        self.assertEqual(a.nlst(), ["mark.txt"])
        a.quit()
        # The session that ran before is left alone.
        self.assertEqual(running.voidcmd("NOOP")[:3], "200")
        running.quit()
        self.rewrite(srv, "user= carol %s / 5 A\nFileName=second\nFilePath={base}/second\nAnonymous=0\n"
                     % oruftp.crypt_hash("pw2"))
        with srv.ctrl() as c:
            c.expect("USER anonymous", "531 Anonymous access denied.\r\n")

    def test_account_as_it_stands_at_pass(self):
        srv = self.make_server()
        with srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            self.rewrite(srv, "user= bob %s {root} 5 D\n" % oruftp.crypt_hash("new"))
            c.expect("PASS " + oruftp.PASSWORD, "532 Login incorrect.\r\n")
        with srv.ctrl(source="127.0.0.2") as c:
            c.expect("USER bob", "331 login ok.\r\n")
            self.rewrite(srv, "user= bob %s {root} 5 DU\n" % oruftp.crypt_hash("newer"))
            c.expect("PASS newer", "230 User bob logged in.\r\n")
            c.expect("MKD made", "257 MKD command successful.\r\n")
            c.expect("RMD made", "553 Permission denied.\r\n")   # E is no longer given


if __name__ == "__main__":
    oruftp.main()
