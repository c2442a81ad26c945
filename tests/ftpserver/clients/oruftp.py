"""Test harness: runs oruftpd on a free loopback port with a temporary configuration
directory and root, and gives raw control connections and ready-made clients to it.

Every wait here is bounded and waits on a real event (a reply, a socket state, a line
of server output or the process ending); nothing sleeps for a fixed time.
"""

import crypt  # noqa: deprecated in 3.11, still the system's own libcrypt
import ftplib
import hashlib
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)

ORUFTPD = os.environ.get("ORUFTPD", "")
GREETING = b"220 Welcome to Oru-FTPd server.\r\n"
USER = "bob"
PASSWORD = "s3cret"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def crypt_hash(password):
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


def _bind_loopback(port):
    try:
        with socket.socket() as s:
            s.bind(("127.0.0.1", port))
            return s.getsockname()[1]
    except OSError:
        return 0


def free_port():
    """A loopback port free a moment ago, from above the kernel's ephemeral range, where
    other tests' outgoing connections cannot take it before the server binds it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            high = int(f.read().split()[1])
    except (OSError, ValueError, IndexError):
        high = 60999
    if high < 65000:
        rng = random.SystemRandom()
        for _attempt in range(100):
            port = _bind_loopback(rng.randint(high + 1, 65535))
            if port:
                return port
    return _bind_loopback(0)


def listening(port, pid=None):
    """True when a socket listens on TCP port `port` (IPv4 or IPv6); with `pid`, only a
    socket of that process counts."""
    inodes = None
    if pid is not None:
        inodes = set()
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                try:
                    target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                except OSError:
                    continue
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            return False
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for row in f:
                    fields = row.split()
                    if (fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port
                            and (inodes is None or fields[9] in inodes)):
                        return True
        except FileNotFoundError:
            pass
    return False


class ServerExited(Exception):
    pass


class OruServer:
    """One oruftpd process with its own configuration directory and root.

    conf: extra lines of oruftpserver.conf (PORT is always written).
    users: the text of userinfo.ini; by default one account `bob` with all permissions
    whose root is the temporary root. "{root}" and "{base}" in conf and users stand for
    the temporary root and the directory that holds it.
    """

    def __init__(self, conf=(), users=None, perms="A", password=PASSWORD, console=False,
                 virtual=True, extra_users_lines=(), stdin_pipe=False, preexec_fn=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="oruftpd-test-")
        self.base = os.path.realpath(self.tmp.name)
        self.confdir = os.path.join(self.base, "conf")
        self.root = os.path.join(self.base, "root")
        self.outside = os.path.join(self.base, "outside")
        for d in (self.confdir, self.root, self.outside):
            os.mkdir(d)
        # "{root}" and "{base}" in the given lines stand for this server's directories.
        self.conf_lines = [l.format(root=self.root, base=self.base) for l in conf]
        if virtual and not any(l.upper().startswith("CHANGEROOTTYPE") for l in self.conf_lines):
            self.conf_lines.append("CHANGEROOTTYPE=VIRTUAL")
        if users is None:
            users = "user= %s %s %s 5 %s\n" % (USER, password, self.root, perms)
            users += "".join(l + "\n" for l in extra_users_lines)
        self.users = users.replace("{root}", self.root).replace("{base}", self.base)
        self.console = console
        self.preexec_fn = preexec_fn
        self.stdin_pipe = stdin_pipe or console
        self.proc = None
        self.lines = []
        self.cond = threading.Condition()
        self.port = None
        self.retried_output = ""

    # -- process -------------------------------------------------------------------------

    def write_config(self, port):
        with open(os.path.join(self.confdir, "oruftpserver.conf"), "w") as f:
            f.write("PORT=%d\n" % port)
            for line in self.conf_lines:
                f.write(line + "\n")
        with open(os.path.join(self.confdir, "userinfo.ini"), "w") as f:
            f.write(self.users)

    def start(self, expect_ready=True, stdin=None):
        if not ORUFTPD:
            raise RuntimeError("ORUFTPD (path of the oruftpd program) is not set")
        self.retried_output = ""
        for _attempt in range(5):
            self.port = free_port()
            self.write_config(self.port)
            args = [ORUFTPD, "--config-dir", self.confdir]
            if self.console:
                args.append("--console")
            self.lines = []
            self.proc = subprocess.Popen(
                args, stdin=stdin if stdin is not None else
                subprocess.PIPE if self.stdin_pipe else subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=self.base,
                preexec_fn=self.preexec_fn)
            self.reader = threading.Thread(target=self._read_output, daemon=True)
            self.reader.start()
            if not expect_ready:
                return self
            if self._wait_listening(20):
                return self
            # Another test may have taken the port between our probe and the bind.
            if not any(b"bind" in l for l in self.output_lines()):
                break
            self.retried_output += self.output()
        raise ServerExited("oruftpd did not start; output:\n" + self.output())

    def _read_output(self):
        for line in iter(self.proc.stdout.readline, b""):
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def _wait_listening(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if listening(self.port, self.proc.pid):
                return True
            if self.proc.poll() is not None:
                self.reader.join(5)
                return False
            # Wake on new output or after a short tick; the state is re-read each time.
            with self.cond:
                self.cond.wait(0.02)
        return False

    def output_lines(self):
        with self.cond:
            return list(self.lines)

    def output(self):
        return b"".join(self.output_lines()).decode("latin-1")

    def start_output(self):
        """What the last start printed, attempts on a port taken meanwhile included (the
        first attempt may already have done once-only work, such as making a certificate)."""
        return self.retried_output + self.output()

    def wait_output(self, pattern, timeout=5, start=0):
        """Waits until a line of output (from line `start` on) matches regex `pattern`."""
        rx = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    if rx.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no output line matching %r; output:\n%s"
                                         % (pattern, b"".join(self.lines).decode("latin-1")))
                self.cond.wait(left)

    def wait_count(self, pattern, count, timeout=10):
        """Waits until `count` lines of output match regex `pattern`; returns how many did."""
        rx = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = sum(1 for line in self.lines if rx.search(line))
                left = deadline - time.monotonic()
                if found >= count or left <= 0 or self.proc.poll() is not None:
                    return found
                self.cond.wait(left)

    def console_line(self, text):
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Stops the server and returns (exit status, seconds taken)."""
        if self.proc is None or self.proc.poll() is not None:
            return (self.proc.returncode if self.proc else 0), 0.0
        t0 = time.monotonic()
        self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None, timeout
        return rc, time.monotonic() - t0

    def close(self):
        rc = None
        if self.proc is not None:
            rc, _ = self.stop()
            self.reader.join(5)
            if self.proc.stdin:
                self.proc.stdin.close()
            self.proc.stdout.close()
        self.tmp.cleanup()
        return rc

    # -- files ---------------------------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def put(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    # -- clients -------------------------------------------------------------------------

    def ctrl(self, greet=True, timeout=10, source=None, host="127.0.0.1"):
        return Ctrl(self.port, greet=greet, timeout=timeout, source=source, host=host)

    def login(self, user=USER, password=PASSWORD):
        c = self.ctrl()
        c.expect("USER " + user, b"331 login ok.\r\n")
        c.expect("PASS " + password, ("230 User %s logged in.\r\n" % user).encode())
        return c

    def ftplib(self, user=USER, password=PASSWORD, passive=True, timeout=20):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.port, timeout=timeout)
        f.login(user, password)
        f.set_pasv(passive)
        return f


class Ctrl:
    """A raw control connection that reads replies line by line."""

    def __init__(self, port, greet=True, timeout=10, source=None, host="127.0.0.1"):
        self.sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
        self.sock.settimeout(timeout)
        if source:
            self.sock.bind((source, 0))
        self.source = source
        self.sock.connect((host, port))
        self.buf = b""
        if greet:
            got = self.line()
            if got != GREETING:
                raise AssertionError("greeting %r" % got)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.sock.sendall(data)

    def line(self, timeout=None):
        """One reply line with its line end; b"" when the server closed the connection."""
        if timeout is not None:
            self.sock.settimeout(timeout)
        while b"\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                rest, self.buf = self.buf, b""
                return rest
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line + b"\n"

    def cmd(self, text):
        self.send(text + "\r\n")
        return self.line()

    def expect(self, text, reply):
        got = self.cmd(text)
        if isinstance(reply, str):
            reply = reply.encode()
        if got != reply:
            raise AssertionError("%s: expected %r, got %r" % (text, reply, got))
        return got

    def closed(self, timeout=5):
        """True when the server ends the connection within `timeout` (after any replies)."""
        self.sock.settimeout(timeout)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
                self.buf += chunk
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False

    def pasv(self):
        got = self.cmd("PASV")
        m = re.match(rb"227 Entering Passive Mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)\r\n$", got)
        if not m:
            raise AssertionError("PASV: %r" % got)
        n = [int(x) for x in m.groups()]
        return "%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5]

    def data(self, timeout=10, source=None, rcvbuf=None):
        """PASV and a connected data socket (from the control connection's source address
        unless told otherwise)."""
        source = source or self.source
        host, port = self.pasv()
        s = socket.socket()
        s.settimeout(timeout)
        if rcvbuf:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if source:
            s.bind((source, 0))
        s.connect((host, port))
        return s

    def transfer(self, command, upload=None, timeout=20):
        """PASV, the command, its data; returns (first reply, data read, final reply)."""
        s = self.data(timeout)
        with s:
            first = self.cmd(command)
            if not first.startswith(b"150"):
                return first, b"", None
            got = b""
            if upload is not None:
                s.sendall(upload)
                s.shutdown(socket.SHUT_WR)
            got = recv_all(s)
        return first, got, self.line(timeout)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def recv_all(s, limit=None):
    chunks = []
    total = 0
    while True:
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        chunks.append(chunk)
        total += len(chunk)
        if limit is not None and total >= limit:
            break
    return b"".join(chunks)


def data_ends(s):
    """Reads a data socket to its end; True when it ended (orderly or by reset)."""
    try:
        for _ in range(100000):
            if not s.recv(1 << 20):
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False
    return False


def reset_close(s):
    """Closes a socket with a TCP reset instead of an orderly end."""
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    s.close()


def lftp(port, commands, passive=True, use_feat=False, user=USER, password=PASSWORD, timeout=60):
    """Runs lftp against the server on `port` with `commands` (a ";"-joined script).

    lftp asks FEAT before it logs in unless told not to; use_feat keeps its default."""
    settings = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; "
                "set cmd:fail-exit yes; set ftp:passive-mode %s; set ftp:port-ipv4 127.0.0.1; "
                % ("on" if passive else "off"))
    if not use_feat:
        settings += "set ftp:use-feat no; "
    return run(["lftp", "-u", "%s,%s" % (user, password), "-p", str(port), "-e",
                settings + commands + "; bye", "127.0.0.1"], timeout=timeout)


def run(args, timeout=60, **kw):
    """Runs a client program with a time limit; returns the CompletedProcess."""
    return subprocess.run(args, capture_output=True, timeout=timeout, **kw)


class ServerTest(unittest.TestCase):
    """A test case with one oruftpd per test, started by make_server()."""

    def make_server(self, **kw):
        srv = OruServer(**kw)
        try:
            srv.start()
        except Exception:
            srv.close()
            raise
        self.addCleanup(self._finish, srv)
        return srv

    def _finish(self, srv):
        rc = srv.close()
        # A crash, a sanitizer report or a hang on stop is a failure of the test itself.
        self.assertEqual(rc, 0, "oruftpd exit status after SIGTERM; output:\n" + srv.output()[-4000:])


def main():
    global ORUFTPD
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        ORUFTPD = os.environ["ORUFTPD"] = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
