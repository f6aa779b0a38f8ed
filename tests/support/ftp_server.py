#!/usr/bin/python3
"""Loopback FTP server for the tests: one account, one home folder.

Prints the listening port on its first output line, then serves until killed.
With --log, every command received is appended to that file, one per line.
With --fault, a file transfer goes wrong for real after --fault-after bytes of its data:
"drop-data" closes the data connection and answers 426; "stall-data" keeps the connection
open and sends nothing more.
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--home", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--log", default="")
    ap.add_argument("--fault", choices=["", "drop-data", "stall-data"], default="")
    ap.add_argument("--fault-after", type=int, default=0)
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")

    log_path = args.log

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if log_path:
                with open(log_path, "a", encoding="utf-8") as f:
                    f.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

    class FaultyDTP(DTPHandler):
        def send(self, data):
            left = args.fault_after - self.tot_bytes_sent
            if left <= 0 and not self.receive:
                if args.fault == "drop-data":
                    self.handle_close()  # the file is not all sent: 426
                else:
                    self.modify_ioloop_events(self.ioloop.READ)  # wait only for the close
                return 0
            return super().send(data[:left])

    if args.fault:
        Handler.dtp_handler = FaultyDTP
        Handler.use_sendfile = False

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # a refused log-in is answered at once
    Handler.banner = "nuv test ftp"
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print(server.socket.getsockname()[1], flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
