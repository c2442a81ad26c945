"""Load: 100 sessions downloading at once, clients that stall (an unread data connection,
half a command line) while others are served, and a burst of 1,000 connection attempts."""

import ftplib
import io
import os
import socket
import threading

import oruftp
from oruftp import ServerTest, sha256


def in_threads(count, work, timeout=120):
    """Runs work(i) in `count` threads started together; returns the exceptions raised."""
    errors = []
    barrier = threading.Barrier(count)

    def run(i):
        try:
            barrier.wait(30)
            work(i)
        except Exception as e:  # collected and reported by the test
            errors.append("%d: %r" % (i, e))

    threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout)
    stuck = sum(t.is_alive() for t in threads)
    if stuck:
        errors.append("%d threads still running" % stuck)
    return errors


class Load(ServerTest):
    def test_100_concurrent_downloads(self):
        srv = self.make_server(conf=["MAXUSERS=100", "MAXPRELOGIN=100"])
        data = oruftp.hashlib.sha256(b"x").digest() * (1 << 15)  # 1 MiB
        srv.put("one.bin", data)
        want = sha256(data)

        def download(i):
            f = ftplib.FTP()
            f.connect("127.0.0.1", srv.port, timeout=60)
            f.login(oruftp.USER, oruftp.PASSWORD)
            f.set_pasv(i % 4 != 0)  # a quarter in active mode
            for _ in range(2):
                buf = io.BytesIO()
                f.retrbinary("RETR one.bin", buf.write)
                if sha256(buf.getvalue()) != want:
                    raise AssertionError("corrupted download")
            f.quit()

        errors = in_threads(100, download)
        self.assertEqual(errors, [])

    def test_concurrent_mixed_sessions(self):
        srv = self.make_server(conf=["MAXUSERS=50", "MAXPRELOGIN=100"])

        def session(i):
            data = oruftp.hashlib.sha256(b"%d" % i).digest() * (8192 + i)
            f = ftplib.FTP()
            f.connect("127.0.0.1", srv.port, timeout=60)
            f.login(oruftp.USER, oruftp.PASSWORD)
            f.set_pasv(i % 3 != 0)
            name = "up-%02d.bin" % i
            f.mkd("dir-%02d" % i)
            f.cwd("dir-%02d" % i)
            f.storbinary("STOR " + name, io.BytesIO(data))
            if name not in f.nlst():
                raise AssertionError("uploaded file not listed")
            lines = []
            f.retrlines("LIST /", lines.append)
            buf = io.BytesIO()
            f.retrbinary("RETR " + name, buf.write)
            if buf.getvalue() != data:
                raise AssertionError("read back differs")
            f.delete(name)
            f.cwd("/")
            f.rmd("dir-%02d" % i)
            f.quit()

        self.assertEqual(in_threads(40, session), [])
        self.assertEqual(os.listdir(srv.root), [])

    def test_stalled_clients_stall_nobody_else(self):
        srv = self.make_server(conf=["MAXUSERS=10", "MAXPRELOGIN=100"])
        srv.put("big.bin", b"\0" * (64 << 20))
        srv.put("small.txt", b"small file\n")
        # One client stops reading its download, one stops half-way through a line,
        # one stops reading its control connection, one connects and says nothing.
        reader = srv.login()
        s = reader.data(rcvbuf=4096)
        reader.send("RETR big.bin\r\n")
        self.assertTrue(reader.line().startswith(b"150 "))
        half = srv.login()
        half.send("LIS")
        deaf = srv.login()
        deaf.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        mute = srv.ctrl()
        uploader = srv.login()
        up = uploader.data()
        uploader.send("STOR slow.bin\r\n")
        self.assertEqual(uploader.line(), b"150 FILE: slow.bin\r\n")
        up.sendall(b"some bytes, then nothing")
        try:
            # Flood the deaf client's control connection with replies it never reads.
            deaf.sock.setblocking(False)
            try:
                for _ in range(20000):
                    deaf.sock.send(b"NOOP\r\n" * 100)
            except BlockingIOError:
                pass
            deaf.sock.setblocking(True)
            # Meanwhile others are served promptly, with every kind of command.
            for _ in range(3):
                f = srv.ftplib(timeout=10)
                self.assertIn("small.txt", f.nlst())
                buf = io.BytesIO()
                f.retrbinary("RETR small.txt", buf.write)
                self.assertEqual(buf.getvalue(), b"small file\n")
                f.storbinary("STOR other.txt", io.BytesIO(b"other"))
                f.quit()
            # The stalled ones are still there and finish once they go on.
            half.send("T\r\n")
            # LIST without a new PASV: no data connection configured for this session.
            self.assertEqual(half.line(), b"501 Error in parameters.\r\n")
            up.sendall(b" and the end")
            up.close()
            self.assertEqual(uploader.line(), b"226 Transfer complete.\r\n")
            self.assertEqual(srv.read("slow.bin"), b"some bytes, then nothing and the end")
            self.assertEqual(len(oruftp.recv_all(s)), 64 << 20)
            self.assertEqual(reader.line(), b"226 Transfer complete.\r\n")
        finally:
            s.close()
            for c in (reader, half, deaf, mute, uploader):
                c.close()

    def test_stop_with_many_stalled_transfers(self):
        srv = oruftp.OruServer(conf=["MAXUSERS=40", "MAXPRELOGIN=100"])
        self.addCleanup(srv.close)
        srv.start()
        srv.put("big.bin", b"\0" * (64 << 20))
        sessions, data = [], []
        try:
            for i in range(30):
                c = srv.login()
                sessions.append(c)
                s = c.data(rcvbuf=4096)
                data.append(s)
                if i % 2:
                    c.send("RETR big.bin\r\n")
                    self.assertTrue(c.line().startswith(b"150 "))
                else:
                    c.send("STOR up-%d.bin\r\n" % i)
                    self.assertTrue(c.line().startswith(b"150 "))
                    s.sendall(b"u" * 1000)
            rc, took = srv.stop()
            self.assertEqual(rc, 0, srv.output()[-3000:])
            self.assertLess(took, 3)
            for c in sessions:
                self.assertTrue(c.closed(5))
        finally:
            for x in sessions + data:
                x.close()

    def test_connection_burst(self):
        srv = self.make_server(conf=["MAXUSERS=20", "MAXPRELOGIN=100", "LOGIN-TIMEOUT=30"])
        srv.put("f.txt", b"still here\n")
        attempts = 1000
        per_thread = 50

        def burst(i):
            for j in range(per_thread):
                s = socket.socket()
                s.settimeout(10)
                try:
                    s.connect(("127.0.0.1", srv.port))
                    if j % 3 == 0:
                        s.recv(64)           # greeted or busy
                    if j % 2:
                        oruftp.reset_close(s)
                        continue
                except (ConnectionResetError, ConnectionRefusedError, socket.timeout):
                    pass
                s.close()

        errors = in_threads(attempts // per_thread, burst, timeout=120)
        self.assertEqual(errors, [])
        # The server still serves: the dropped connections are cleaned out of the table.
        # (Another host: the flooding one has used up its connection rate.)
        for _ in range(50):
            c = oruftp.Ctrl(srv.port, greet=False, source="127.0.0.2")
            first = c.line()
            if first == oruftp.GREETING:
                break
            self.assertEqual(first, b"530 Server is busy, sorry.\r\n")
            c.closed()
            c.close()
        else:
            self.fail("server stays busy after the burst")
        with c:
            c.expect("USER bob", "331 login ok.\r\n")
            c.expect("PASS " + oruftp.PASSWORD, "230 User bob logged in.\r\n")
            _, data, final = c.transfer("RETR f.txt")
            self.assertEqual((data, final), (b"still here\n", b"226 Transfer complete.\r\n"))


if __name__ == "__main__":
    oruftp.main()
