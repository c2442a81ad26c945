#!/usr/bin/python3
"""pyftpdlib on a free loopback port, the real FTP server of the client-side tests.

    pyftpd.py ROOT USER PASSWORD [options]

Serves ROOT to USER/PASSWORD and to anonymous logins, prints "PORT <n>" on one line
once it listens, and stops when its standard input closes.

    --user-perm PERM       USER's rights (pyftpdlib letters; default elradfmwMT: all)
    --anonymous-perm PERM  anonymous rights (default elr: read only)
    --auth-failed-delay S  seconds before a wrong password is answered (default: 3,
                           pyftpdlib's own; 0 answers at once)
    --log-commands         log every command and reply on standard error (default:
                           warnings only)
    --idle-timeout S       seconds a logged-in session may stay silent before the server
                           drops it (default: pyftpdlib's 300)
    --tls-cert FILE        explicit TLS, required on the control and the data connections;
                           FILE holds the key and the certificate (PEM)
"""
import argparse
import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser(description="pyftpdlib on a free loopback port")
    parser.add_argument("root")
    parser.add_argument("user")
    parser.add_argument("password")
    parser.add_argument("--user-perm", default="elradfmwMT")
    parser.add_argument("--anonymous-perm", default="elr")
    parser.add_argument("--auth-failed-delay", type=float, default=None)
    parser.add_argument("--log-commands", action="store_true")
    parser.add_argument("--tls-cert", default=None)
    parser.add_argument("--idle-timeout", type=float, default=None)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.user_perm)
    authorizer.add_anonymous(args.root, perm=args.anonymous_perm)
    handler = TLS_FTPHandler if args.tls_cert else FTPHandler
    if args.tls_cert:
        handler.certfile = args.tls_cert
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = authorizer
    handler.permit_foreign_addresses = False
    if args.auth_failed_delay is not None:
        handler.auth_failed_timeout = args.auth_failed_delay
    if args.idle_timeout is not None:
        handler.timeout = args.idle_timeout
    if args.log_commands:
        logging.basicConfig(stream=sys.stderr, level=logging.DEBUG, format="%(message)s")
    else:
        logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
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
