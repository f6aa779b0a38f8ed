#!/usr/bin/python3
"""Loopback FTP server for the tests: one account, one home folder.

Prints the listening port on its first output line, then serves until killed.
With --log, every command received is appended to that file, one per line.
With --fault, a file transfer goes wrong for real after --fault-after bytes of its data:
"drop-data" closes the data connection and answers 426; "stall-data" keeps the connection
open and sends nothing more.
With --proxy-login site|open the server plays an FTP proxy that wants its own log-in first
(--proxy-user, --proxy-password; none when the user is empty), then "SITE host" or "OPEN host"
naming --proxy-target, and only then the account's USER and PASS.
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
    ap.add_argument("--proxy-login", choices=["", "site", "open"], default="")
    ap.add_argument("--proxy-user", default="")
    ap.add_argument("--proxy-password", default="")
    ap.add_argument("--proxy-target", default="")
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")

    log_path = args.log

    class Handler(FTPHandler):
        gate = None  # the proxy's own dialogue: 0 USER, 1 PASS, 2 SITE/OPEN, 3 done

        def pre_process_command(self, line, cmd, arg):
            if log_path:
                with open(log_path, "a", encoding="utf-8") as f:
                    f.write(line + "\n")
            if self.gate is None:
                self.gate = 3 if not args.proxy_login else (2 if not args.proxy_user else 0)
            if self.gate == 0:
                if cmd == "USER" and arg == args.proxy_user:
                    self.gate = 1
                    return self.respond("331 Proxy password required.")
                return self.respond("530 Proxy login refused.")
            if self.gate == 1:
                if cmd == "PASS" and arg == args.proxy_password:
                    self.gate = 2
                    return self.respond("230 Proxy login ok.")
                self.gate = 0
                return self.respond("530 Proxy login refused.")
            if self.gate == 2:
                if cmd == args.proxy_login.upper() and arg == args.proxy_target:
                    self.gate = 3
                    return self.respond("220 Connected to " + arg + ".")
                return self.respond("530 Say where to first.")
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
