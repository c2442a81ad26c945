#!/usr/bin/python3
"""pyftpdlib with explicit TLS (TLS_FTPHandler) on a free loopback port.

    pyftpd_tls.py ROOT USER PASSWORD CERTFILE [--log-commands]

CERTFILE holds the key and the certificate (PEM). TLS is required on the control and
the data connections. Prints "PORT <n>" once it listens and stops when its standard
input closes.
"""
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password, certfile = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = TLS_FTPHandler
    handler.authorizer = authorizer
    handler.certfile = certfile
    handler.tls_control_required = True
    handler.tls_data_required = True
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0
    level = logging.DEBUG if "--log-commands" in sys.argv[5:] else logging.WARNING
    logging.basicConfig(stream=sys.stderr, level=level, format="%(message)s")
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def stop_on_eof():
        sys.stdin.read()
        server.close_all()

    threading.Thread(target=stop_on_eof, daemon=True).start()
    try:
        server.serve_forever(timeout=0.2)
    except (OSError, ValueError):
        pass


if __name__ == "__main__":
    main()
