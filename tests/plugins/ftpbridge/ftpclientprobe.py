#!/usr/bin/env python3
"""An ftplib client for the plug-in's server tests.

Usage: ftpclientprobe.py MODE PORT USER PASSWORD
Connects within 10 s (a refused connection is tried again), then:
  list  log in, print the names of the root folder, quit.
  hold  log in, print "logged in", then wait (at most 10 s) until the server closes
        the control connection and print "closed".
  burst:N  log in, send N commands "PORT 127,0,0,1,h,l" (h,l counting up from 4,0: ports from 1024)
        as fast as the server answers them, print "sent", quit.
  retr:NAME  log in, download NAME, print its size, quit.
"""
import ftplib
import sys
import time


def main():
    mode, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    ftp = ftplib.FTP()
    # The server thread binds its port a moment after "FTP Server" is pressed: a
    # refused connection is tried again until a deadline.
    deadline = time.monotonic() + 10
    while True:
        try:
            ftp.connect("127.0.0.1", port, timeout=10)
            break
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    ftp.login(user, password)
    if mode == "list":
        for name in sorted(ftp.nlst()):
            print(name)
        ftp.quit()
        return 0
    if mode.startswith("retr:"):
        data = bytearray()
        ftp.retrbinary("RETR " + mode.split(":", 1)[1], data.extend)
        print(len(data), flush=True)
        ftp.quit()
        return 0
    if mode.startswith("burst:"):
        for i in range(int(mode.split(":")[1])):
            ftp.sendcmd("PORT 127,0,0,1,%d,%d" % (4 + i // 256, i % 256))
        print("sent", flush=True)
        ftp.quit()
        return 0
    print("logged in", flush=True)
    ftp.sock.settimeout(10)
    try:
        while ftp.sock.recv(1024):
            pass
    except ConnectionResetError:
        pass
    print("closed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
