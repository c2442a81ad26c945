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

Prints "PORT <n>" once it listens on 127.0.0.1 and stops when its standard input closes.
"""
import os
import socket
import sys
import threading

MODE = sys.argv[1]
PART = b"x" * 100000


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
        if verb == "USER":
            conn.sendall(b"331 send password\r\n")
        elif verb == "PASS":
            state["logged"] = True
            conn.sendall(b"230 logged in\r\n")
        elif verb in ("TYPE", "MDTM"):
            conn.sendall(b"200 ok\r\n")
        elif verb == "SIZE" and MODE == "liar":
            conn.sendall(b"213 10\r\n")
        elif verb == "SIZE" and MODE == "short":
            conn.sendall(b"213 150000\r\n")
        elif verb == "SIZE":
            conn.sendall(b"550 no such file\r\n")
        elif verb == "PWD" and MODE == "liar":
            conn.sendall(b'257 "/\x1b[2J\x1b]0;owned\x07" is the current directory\r\n')
        elif verb == "REST":
            conn.sendall(b"350 restarting\r\n")
        elif verb == "PWD":
            conn.sendall(b'257 "/" is the current directory\r\n')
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
            if MODE == "liar":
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

    def accept_loop():
        held = []
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            try:
                held += serve(conn)
            except OSError:
                pass

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
