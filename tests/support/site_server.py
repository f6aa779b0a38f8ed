#!/usr/bin/python3
"""Loopback HTTP file server for the tests: the maker's update site.

Serves the files below --root on 127.0.0.1 and --port (a free one when 0), printed on its
first output line; serves until killed. Missing files are answered with 404. With --log, the
path of each request is appended to that file.
"""
import argparse
import http.server
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", default="")
    args = parser.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

        def log_message(self, fmt, *a):
            pass

        # Once per request (an error answer also goes through log_message).
        def log_request(self, code="-", size="-"):
            if args.log:
                with open(args.log, "a") as f:
                    f.write(self.command + " " + self.path + "\n")

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
