#!/usr/bin/python3
"""pyftpdlib on a free loopback port for the client tests.

    pyftpd_server.py ROOT USER PASSWORD

Serves ROOT to USER/PASSWORD (all rights) and to anonymous (read and write), prints
"PORT <n>" on one line once it listens, and stops when its standard input closes.
"""
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    authorizer.add_anonymous(root, perm="elradfmw")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0  # answer a bad password at once
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def wait_for_stdin():
        sys.stdin.read()
        server.close_all()

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    try:
        server.serve_forever(timeout=0.2)
    except (OSError, ValueError):
        pass


if __name__ == "__main__":
    main()
