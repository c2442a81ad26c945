#!/usr/bin/env python3
"""An ftplib client for the plug-in's server tests.

Usage: ftpclientprobe.py MODE PORT USER PASSWORD
  list  log in, print the names of the root folder, quit.
  hold  log in, print "logged in", then wait (at most 10 s) until the server closes
        the control connection and print "closed".
"""
import ftplib
import sys


def main():
    mode, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=10)
    ftp.login(user, password)
    if mode == "list":
        for name in sorted(ftp.nlst()):
            print(name)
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
