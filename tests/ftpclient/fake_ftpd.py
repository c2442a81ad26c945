#!/usr/bin/python3
"""A misbehaving FTP server for the client's failure tests.

    fake_ftpd.py MODE

silent   accepts connections and never sends anything
mute     greets, logs in, answers TYPE, FEAT and OPTS, then never answers again
midclose greets, logs in, and on RETR sends part of the file (on STOR takes part of
         it) and then closes the data and the control connection
multi    greets with a multi-line 220 and sends the 150 and 226 of LIST in one write
liar     announces 10 bytes with SIZE and sends 100000 on RETR; its PWD reply and LIST
         names hold terminal escape sequences
short    announces 150000 bytes with SIZE and sends 100000 on RETR
flaky    serves the folder DIR (second argument); the first RETR and the first STOR or
         APPE of the run stop after 100000 bytes and close the data and the control
         connection; REST, APPE, SIZE, MKD, RNFR/RNTO, DELE work
norename like flaky without the cuts, but RNTO is refused
activeonly like flaky without the cuts, but EPSV and PASV are refused
wronghash like flaky without the cuts; FEAT offers HASH SHA-256 and HASH answers a
         digest that no file has
huge     announces 2**62 bytes with SIZE
evil     its LIST holds a name "../escape.txt" beside a plain one
lowepsv  answers EPSV with the port given as second argument (one below 1024)
lowpasv  refuses EPSV and answers PASV with the port given as second argument

Prints "PORT <n>" once it listens on 127.0.0.1 and stops when its standard input closes.
"""
import os
import socket
import sys
import threading

MODE = sys.argv[1]
ROOT = os.path.realpath(sys.argv[2]) if len(sys.argv) > 2 else None
PART = b"x" * 100000
CUT = 100000
cuts = {"RETR": MODE == "flaky", "STOR": MODE == "flaky"}
cuts_lock = threading.Lock()


def take_cut(kind):
    with cuts_lock:
        if cuts[kind]:
            cuts[kind] = False
            return True
        return False


def local_path(state, arg):
    path = arg if arg.startswith("/") else state.get("cwd", "/").rstrip("/") + "/" + arg
    full = os.path.realpath(os.path.join(ROOT, path.lstrip("/")))
    if full != ROOT and not full.startswith(ROOT + "/"):
        raise OSError("outside")
    return full


def serve_files(conn, state, verb, arg):
    """The folder-serving modes. Returns False when the connection is to close."""
    if verb == "CWD":
        try:
            full = local_path(state, arg)
        except OSError:
            full = ""
        if os.path.isdir(full):
            state["cwd"] = "/" + os.path.relpath(full, ROOT) if full != ROOT else "/"
            conn.sendall(b"250 ok\r\n")
        else:
            conn.sendall(b"550 no such folder\r\n")
    elif verb == "SIZE":
        try:
            conn.sendall(b"213 %d\r\n" % os.path.getsize(local_path(state, arg)))
        except OSError:
            conn.sendall(b"550 no such file\r\n")
    elif verb == "MKD":
        try:
            os.mkdir(local_path(state, arg))
            conn.sendall(b'257 "%s" created\r\n' % arg.encode("utf-8", "surrogateescape"))
        except OSError:
            conn.sendall(b"550 cannot create\r\n")
    elif verb == "DELE":
        try:
            os.unlink(local_path(state, arg))
            conn.sendall(b"250 deleted\r\n")
        except OSError:
            conn.sendall(b"550 no such file\r\n")
    elif verb == "RNFR":
        state["from"] = arg
        conn.sendall(b"350 ready for RNTO\r\n")
    elif verb == "RNTO":
        if MODE == "norename":
            conn.sendall(b"553 Renaming is not allowed here.\r\n")
        else:
            os.replace(local_path(state, state.pop("from")), local_path(state, arg))
            conn.sendall(b"250 renamed\r\n")
    elif verb == "REST":
        state["rest"] = int(arg)
        conn.sendall(b"350 restarting\r\n")
    elif verb == "RETR":
        offset = state.pop("rest", 0)
        try:
            with open(local_path(state, arg), "rb") as f:
                f.seek(offset)
                content = f.read()
        except OSError:
            state.pop("pasv", None)
            conn.sendall(b"550 no such file\r\n")
            return True
        conn.sendall(b"150 sending\r\n")
        data = data_connection(state)
        if take_cut("RETR"):
            data.sendall(content[:CUT])
            data.close()
            conn.close()
            return False
        data.sendall(content)
        data.close()
        conn.sendall(b"226 done\r\n")
    elif verb in ("STOR", "APPE"):
        offset = state.pop("rest", 0)
        path = local_path(state, arg)
        mode = "ab" if verb == "APPE" else ("r+b" if offset and os.path.exists(path) else "wb")
        conn.sendall(b"150 receiving\r\n")
        data = data_connection(state)
        cut = take_cut("STOR")
        with open(path, mode) as f:
            if verb == "STOR":
                f.seek(offset)
                f.truncate()
            got = 0
            while not cut or got < CUT:
                chunk = data.recv(65536 if not cut else min(65536, CUT - got))
                if not chunk:
                    break
                f.write(chunk)
                got += len(chunk)
        data.close()
        if cut:
            conn.close()
            return False
        conn.sendall(b"226 done\r\n")
    elif verb == "FEAT" and MODE == "wronghash":
        conn.sendall(b"211-Features:\r\n HASH SHA-256*\r\n REST STREAM\r\n SIZE\r\n211 End\r\n")
    elif verb == "HASH" and MODE == "wronghash":
        try:
            size = os.path.getsize(local_path(state, arg))
        except OSError:
            conn.sendall(b"550 no such file\r\n")
            return True
        conn.sendall(b"213 SHA-256 0-%d %s %s\r\n" % (size, b"0" * 64, arg.encode("utf-8", "surrogateescape")))
    elif verb == "ABOR":
        conn.sendall(b"226 abort done\r\n")
    else:
        conn.sendall(b"502 not implemented\r\n")
    return True


def lines(conn):
    buf = b""
    while True:
        data = conn.recv(4096)
        if not data:
            return
        buf += data
        while b"\r\n" in buf:
            line, buf = buf.split(b"\r\n", 1)
            yield line.decode("latin-1")


def data_connection(state):
    if "pasv" in state:
        conn, _ = state.pop("pasv").accept()
        return conn
    return socket.create_connection(state.pop("port"), timeout=5)


def serve(conn):
    held = []
    if MODE == "silent":
        held.append(conn)
        return held
    if MODE == "multi":
        conn.sendall(b"220-Welcome\r\n220-second line\r\n220 ready\r\n")
    else:
        conn.sendall(b"220 fake ready\r\n")
    state = {}
    for line in lines(conn):
        verb, _, arg = line.partition(" ")
        verb = verb.upper()
        if MODE == "mute" and state.get("logged") and verb not in ("TYPE", "FEAT", "OPTS"):
            continue
        if MODE == "activeonly" and verb in ("EPSV", "PASV"):
            conn.sendall(b"502 passive mode is off here\r\n")
            continue
        if MODE in ("flaky", "norename", "activeonly", "wronghash") and state.get("logged") and verb not in (
                "TYPE", "PASV", "PORT", "PWD", "QUIT", "USER", "PASS"):
            if not serve_files(conn, state, verb, arg):
                return held
            continue
        if verb == "USER":
            conn.sendall(b"331 send password\r\n")
        elif verb == "PASS":
            state["logged"] = True
            conn.sendall(b"230 logged in\r\n")
        elif verb in ("TYPE", "MDTM"):
            conn.sendall(b"200 ok\r\n")
        elif verb == "SIZE" and MODE == "liar":
            conn.sendall(b"213 10\r\n")
        elif verb == "SIZE" and MODE == "huge":
            conn.sendall(b"213 %d\r\n" % (1 << 62))
        elif verb == "SIZE" and MODE == "short":
            conn.sendall(b"213 150000\r\n")
        elif verb == "SIZE":
            conn.sendall(b"550 no such file\r\n")
        elif verb == "CWD":
            conn.sendall(b"250 ok\r\n")
        elif verb == "PWD" and MODE == "liar":
            conn.sendall(b'257 "/\x1b[2J\x1b]0;owned\x07" is the current directory\r\n')
        elif verb == "REST":
            conn.sendall(b"350 restarting\r\n")
        elif verb == "PWD":
            conn.sendall(b'257 "/" is the current directory\r\n')
        elif verb == "EPSV" and MODE == "lowepsv":
            conn.sendall(b"229 Entering Extended Passive Mode (|||%d|)\r\n" % int(sys.argv[2]))
        elif verb == "PASV" and MODE == "lowpasv":
            port = int(sys.argv[2])
            conn.sendall(b"227 Entering passive mode (127,0,0,1,%d,%d).\r\n" % (port >> 8, port & 255))
        elif verb == "PASV":
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            state["pasv"] = listener
            conn.sendall(b"227 Entering passive mode (127,0,0,1,%d,%d).\r\n" % (port >> 8, port & 255))
        elif verb == "PORT":
            n = [int(x) for x in arg.split(",")]
            state["port"] = (".".join(map(str, n[:4])), n[4] * 256 + n[5])
            conn.sendall(b"200 PORT %s ok\r\n" % arg.encode())
        elif verb == "LIST":
            data = data_connection(state)
            if MODE == "evil":
                conn.sendall(b"150 listing\r\n")
                data.sendall(b"-rw-r--r-- 1 u g 5 Jan 01 00:00 plain.txt\r\n"
                             b"-rw-r--r-- 1 u g 5 Jan 01 00:00 ../escape.txt\r\n")
                data.close()
                conn.sendall(b"226 done\r\n")
            elif MODE == "liar":
                conn.sendall(b"150 listing\r\n")
                data.sendall(b"-rw-r--r-- 1 u g 5 Jan 01 00:00 \x1b[2Jclear\x9b\r\n")
                data.close()
                conn.sendall(b"226 done\r\n")
            elif MODE == "multi":
                conn.sendall(b"150 listing\r\n226 done\r\n")
                data.sendall(b"-rw-r--r-- 1 u g 1500 Jan 01 00:00 f.txt\r\n")
                data.close()
            else:
                conn.sendall(b"150 listing\r\n")
                data.close()
                conn.sendall(b"226 done\r\n")
        elif verb == "RETR":
            data = data_connection(state)
            conn.sendall(b"150 sending\r\n")
            data.sendall(PART)
            if MODE == "midclose":
                data.close()
                conn.close()
                return held
            data.close()
            conn.sendall(b"226 done\r\n")
        elif verb == "STOR":
            data = data_connection(state)
            conn.sendall(b"150 receiving\r\n")
            got = 0
            while got < len(PART):
                chunk = data.recv(65536)
                if not chunk:
                    break
                got += len(chunk)
            data.close()
            if MODE == "midclose":
                conn.close()
                return held
            conn.sendall(b"226 done\r\n")
        elif verb == "QUIT":
            conn.sendall(b"221 bye\r\n")
            conn.close()
            return held
        else:
            conn.sendall(b"502 not implemented\r\n")
    return held


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(5)
    print("PORT %d" % server.getsockname()[1], flush=True)

    held = []

    def serve_one(conn):
        try:
            held.extend(serve(conn))
        except OSError:
            pass

    def accept_loop():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            threading.Thread(target=serve_one, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
