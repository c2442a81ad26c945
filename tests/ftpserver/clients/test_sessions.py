"""The session table (MAXUSERS+1), time-outs with short configured values, stopping with
open sessions, and the operator console."""

import time
import os
import re
import signal
import socket
import threading

import oruftp
from oruftp import ServerTest

BUSY = b"530 Server is busy, sorry.\r\n"
TIMED_OUT = b"423 Connection timed out.\r\n"


def greeted_or_busy(port):
    """Connects; returns (Ctrl, first line)."""
    c = oruftp.Ctrl(port, greet=False)
    return c, c.line()


class SessionTable(ServerTest):
    def fill(self, srv, n):
        """n logged-in sessions (sessions that have not logged in make room, see PreLogin)."""
        sessions = []
        for _ in range(n):
            c, first = greeted_or_busy(srv.port)
            self.assertEqual(first, oruftp.GREETING)
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
            sessions.append(c)
        return sessions

    def check_limit(self, srv, limit):
        sessions = self.fill(srv, limit)
        try:
            for _ in range(3):
                c, first = greeted_or_busy(srv.port)
                self.assertEqual(first, BUSY)
                self.assertTrue(c.closed())
                c.close()
            # The sessions in the table are unharmed.
            sessions[0].expect("NOOP", "200 OK.\r\n")
            # A freed slot is taken by the next client (once the server saw the close).
            # Bounded by time, not by attempts: on a loaded machine many attempts can come
            # before the server's pass that sees the close.
            sessions.pop().close()
            deadline = time.monotonic() + 10
            while True:
                c, first = greeted_or_busy(srv.port)
                if first == oruftp.GREETING:
                    sessions.append(c)
                    break
                self.assertEqual(first, BUSY)
                self.assertTrue(c.closed())
                c.close()
                if time.monotonic() > deadline:
                    self.fail("freed slot never reused")
        finally:
            for c in sessions:
                c.close()

    def test_default_five(self):
        self.check_limit(self.make_server(), 5)

    def test_configured_limit(self):
        for conf, limit in ((["MAXUSERS=2"], 2), (["maxusers=1"], 1), (["MAXUSERS=3 # three"], 3),
                            (["MAXUSERS=0"], 5), (["MAXUSERS=-4"], 5)):
            with self.subTest(conf=conf):
                self.check_limit(self.make_server(conf=conf), limit)

    def test_limit_capped_at_100(self):
        srv = self.make_server(conf=["MAXUSERS=150"])
        srv.wait_output(r"MAXUSERS limit is currently: 100")
        sessions = self.fill(srv, 100)
        try:
            c, first = greeted_or_busy(srv.port)
            self.assertEqual(first, BUSY)
            c.close()
        finally:
            for c in sessions:
                c.close()


class LoginBursts(ServerTest):
    """Parallel logins from one address, as lftp's mirror --parallel, FileZilla's transfer
    connections and rclone (4 transfers + 8 checkers) open them: none is refused while the
    table has room."""

    # (table size, logins at once, rounds)
    CASES = ((5, 5, 12), (20, 12, 6), (100, 40, 3))

    def login(self, port, replies):
        with oruftp.Ctrl(port, greet=False, timeout=30) as c:
            got = [c.line()]
            if got[0] == oruftp.GREETING:
                got += [c.cmd("USER bob"), c.cmd("PASS " + oruftp.PASSWORD), c.cmd("QUIT")]
            replies.append(got)

    def test_bursts_from_one_address(self):
        expected = [oruftp.GREETING, b"331 login ok.\r\n", b"230 User bob logged in.\r\n", b"221 Bye.\r\n"]
        for table, burst, rounds in self.CASES:
            with self.subTest(table=table, burst=burst, rounds=rounds):
                srv = self.make_server(conf=["MAXUSERS=%d" % table])
                for _ in range(rounds):
                    replies = []
                    threads = [threading.Thread(target=self.login, args=(srv.port, replies), daemon=True)
                               for _ in range(burst)]
                    for t in threads:
                        t.start()
                    for t in threads:
                        t.join(60)
                    self.assertEqual(len(replies), burst)
                    refused = [r for r in replies if r != expected]
                    self.assertEqual(refused, [])


class LogLines(ServerTest):
    def test_no_log_line_lost(self):
        srv = self.make_server()
        for _ in range(30):
            with srv.ctrl() as c:
                c.expect("USER bob", "331 login ok.\r\n")
                c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
                c.expect("QUIT", "221 Bye.\r\n")
                c.closed()
        # Every session logs its connection and its end; none of the lines is lost.
        self.assertEqual(srv.wait_count(r"connected\(IP : 127\.0\.0\.1\)", 30), 30)
        self.assertEqual(srv.wait_count(r"^221 Bye\.", 30), 30)
        self.assertEqual(srv.wait_count(r"^PASS \*{6}", 30), 30)


class TimeOuts(ServerTest):
    def test_login_timeout(self):
        srv = self.make_server(conf=["LOGIN-TIMEOUT=1", "TIMEOUT=30"])
        with srv.ctrl() as c:
            self.assertEqual(c.line(6), TIMED_OUT)
            self.assertTrue(c.closed())
        with srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            self.assertEqual(c.line(6), TIMED_OUT)

    def test_idle_timeout(self):
        srv = self.make_server(conf=["LOGIN-TIMEOUT=30", "TIMEOUT=1"])
        with srv.login() as c:
            self.assertEqual(c.line(6), TIMED_OUT)
            self.assertTrue(c.closed())

    def test_absent_timeouts_do_not_end_sessions_at_once(self):
        srv = self.make_server()
        with srv.ctrl() as c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
            c.expect("NOOP", "200 OK.\r\n")

    def test_running_transfer_is_not_idle(self):
        srv = self.make_server(conf=["TIMEOUT=1"])
        srv.put("big.bin", b"\0" * (32 << 20))
        with srv.ctrl(greet=False) as c:
            # Login, PASV and RETR go with the connection: the session has no idle second
            # before the transfer runs, however late this process runs again.
            c.send("USER %s\r\nPASS %s\r\nPASV\r\nRETR big.bin\r\n" % (oruftp.USER, oruftp.PASSWORD))
            self.assertEqual(c.line(), oruftp.GREETING)
            self.assertEqual(c.line(), b"331 login ok.\r\n")
            self.assertEqual(c.line(), b"230 User bob logged in.\r\n")
            m = re.match(rb"227 Entering Passive Mode \(\d+,\d+,\d+,\d+,(\d+),(\d+)\)\r\n$", c.line())
            self.assertIsNotNone(m)
            s = socket.socket()
            s.settimeout(10)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", int(m.group(1)) * 256 + int(m.group(2))))
            self.assertTrue(c.line().startswith(b"150 "))
            # The transfer stalls for longer than the idle time-out; no 423 may come.
            with self.assertRaises(socket.timeout):
                c.line(2.5)
            got = len(oruftp.recv_all(s))
            s.close()
            self.assertEqual(got, 32 << 20)
            self.assertEqual(c.line(), b"226 Transfer complete.\r\n")


class Stop(ServerTest):
    def test_stop_with_open_sessions(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                srv = oruftp.OruServer(conf=["LOGIN-TIMEOUT=60", "TIMEOUT=60"])
                self.addCleanup(srv.close)
                srv.start()
                srv.put("big.bin", b"\0" * (64 << 20))
                idle = srv.ctrl()
                logged = srv.login()
                busy = srv.login()
                s = busy.data(rcvbuf=4096)
                busy.send("RETR big.bin\r\n")
                self.assertTrue(busy.line().startswith(b"150 "))
                self.assertTrue(s.recv(4096))
                half = srv.login()
                half.send("NOO")
                rc, took = srv.stop(sig, timeout=10)
                self.assertEqual(rc, 0, srv.output()[-3000:])
                self.assertLess(took, 2.5)
                for c in (idle, logged, busy, half):
                    self.assertTrue(c.closed(5))
                    c.close()
                s.settimeout(5)
                self.assertTrue(oruftp.data_ends(s))
                s.close()
                self.assertFalse(oruftp.listening(srv.port))
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", srv.port), timeout=5).close()


class StopDuringUpload(ServerTest):
    def test_partial_upload_kept(self):
        srv = oruftp.OruServer()
        self.addCleanup(srv.close)
        srv.start()
        with srv.login() as c:
            s = c.data()
            self.assertEqual(c.cmd("STOR part.bin"), b"150 FILE: part.bin\r\n")
            s.sendall(b"p" * 100000)
            c.expect("NOOP", "200 OK.\r\n")
            rc, took = srv.stop()
            self.assertEqual(rc, 0, srv.output()[-3000:])
            self.assertLess(took, 2.5)
            self.assertTrue(c.closed())
            s.close()
        self.assertTrue(os.path.exists(srv.path("part.bin")))
        self.assertLessEqual(os.path.getsize(srv.path("part.bin")), 100000)


class Console(ServerTest):
    def setUp(self):
        self.srv = self.make_server(console=True)

    def mark(self):
        return len(self.srv.output_lines())

    def say(self, line, pattern, timeout=5):
        start = self.mark()
        self.srv.console_line(line)
        return self.srv.wait_output(pattern, timeout, start=start)

    def test_help(self):
        self.say("help", r"^Available commands:")
        out = self.srv.wait_output(r"^UNBAN    - removes bans from server")
        self.assertTrue(out)
        text = self.srv.output()
        for line in ("QUIT     - exit server", "LIST     - list connections", "WHO      - info about user",
                     "KILL     - kill user's connection", "STOP     - stop user's down-/upload",
                     "FDOWN    - forces down mode (no more operations)"):
            self.assertIn(line, text)
        self.say("HELP kill", r"^Syntax: kill <nr>")
        self.say("help frob", r"Sorry, I don't know anything about this command\.")
        self.say("frob", r"I don't know about the command (?i:frob)")
        self.say("ban", r"^command BAN nr 14")

    def test_who_kill_list(self):
        self.say("list", r"^No users connected\.")
        c = self.srv.login()
        self.say("who 1", r"^User 1, .* \(127\.0\.0\.1\)")
        self.say("who 7", r"^No such user\.")
        self.srv.console_line("kill 1")
        self.assertTrue(c.closed())
        c.close()
        self.say("kill", r"Kill <usernr>")
        # The server goes on; the freed slot is numbered 1 again.
        with self.srv.login():
            self.say("who 1", r"^User 1, ")

    def test_odd_lines(self):
        with self.srv.login() as c:
            for line in ("kill 0", "kill -1", "kill 99999999999999999999", "kill abc", "who 0",
                         "who -3", "who abc", "stop 7", "stop 0", "x", "", " ", " help",
                         "help " + "h" * 3000, "w" * 5000, "\x00\x01\x7f",
                         "root 1 /", "add a b c 1 A", "perm 1 A", "ban *", "unban 1", "down", "fdown",
                         "reg"):
                self.srv.console_line(line)
            self.say("who 1", r"^User 1, ")
            c.expect("NOOP", "200 OK.\r\n")     # still logged in, still served

    def test_stop_transfer(self):
        self.srv.put("big.bin", b"\0" * (64 << 20))
        with self.srv.login() as c:
            s = c.data(rcvbuf=4096)
            c.send("RETR big.bin\r\n")
            self.assertTrue(c.line().startswith(b"150 "))
            self.assertTrue(s.recv(4096))
            self.srv.console_line("stop 1")
            replies = [c.line(5)]
            while replies[-1] != b"591 Data transmition stopped by admin.\r\n":
                self.assertTrue(replies[-1], replies)
                self.assertLess(len(replies), 3, replies)
                replies.append(c.line(5))
            s.settimeout(5)
            try:
                while s.recv(1 << 20):
                    pass
            except ConnectionResetError:
                pass
            s.close()
            # The control connection stays open.
            c.expect("NOOP", "200 OK.\r\n")
            self.assertNotIn(b"226 Transfer complete.\r\n", replies)
        self.say("stop", r"Stop <usernr>")

    def test_quit_keeps_listening(self):
        a = self.srv.login()
        b = self.srv.ctrl()
        self.srv.console_line("quit")
        for c in (a, b):
            self.assertEqual(c.line(5), b"428 Server shutdown.\r\n")
            self.assertTrue(c.closed())
            c.close()
        with self.srv.login() as c:
            c.expect("NOOP", "200 OK.\r\n")

    def test_init(self):
        a = self.srv.login()
        self.srv.console_line("init")
        self.assertEqual(a.line(5), b"429 Server restart.\r\n")
        self.assertTrue(a.closed())
        a.close()
        with self.srv.login() as c:
            c.expect("NOOP", "200 OK.\r\n")

    def test_console_end_of_input(self):
        self.srv.proc.stdin.close()
        with self.srv.login() as c:
            c.expect("NOOP", "200 OK.\r\n")
        self.srv.proc.stdin = None


class TerminalConsole(ServerTest):
    def test_console_on_a_terminal_without_option(self):
        import pty
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        srv = oruftp.OruServer()
        # Standard input is a terminal, standard output a pipe: the console reads input.
        self.addCleanup(self._finish, srv)
        srv.start(stdin=slave)
        os.close(slave)
        with srv.login():
            os.write(master, b"who 1\n")
            srv.wait_output(r"^User 1, .* \(127\.0\.0\.1\)")


class NoConsole(ServerTest):
    def test_stdin_not_read_without_terminal(self):
        srv = self.make_server(stdin_pipe=True)
        srv.console_line("quit")
        with srv.login() as c:
            c.expect("NOOP", "200 OK.\r\n")
            srv.console_line("kill 1")
            c.expect("NOOP", "200 OK.\r\n")


if __name__ == "__main__":
    oruftp.main()
