#!/usr/bin/python3
"""Loopback HTTP forward proxy for the tests (absolute-form GET and HEAD, no CONNECT).

Prints the listening port on its first output line, then serves until killed. With
--user/--password, a request without the matching Basic Proxy-Authorization header gets 407.
With --log, each request is appended to that file: "GET http://host:port/path|Basic ...".
"""
import argparse
import base64
import http.client
import http.server
import sys
import urllib.parse

HOP_BY_HOP = {"connection", "keep-alive", "proxy-authorization", "proxy-authenticate", "proxy-connection",
              "te", "trailers", "transfer-encoding", "upgrade"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--log", default="")
    args = parser.parse_args()
    expected = ""
    if args.user:
        expected = "Basic " + base64.b64encode(f"{args.user}:{args.password}".encode()).decode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def forward(self, with_body):
            auth = self.headers.get("Proxy-Authorization", "")
            if args.log:
                with open(args.log, "a") as f:
                    f.write(f"{self.command} {self.path}|{auth}\n")
            if expected and auth != expected:
                self.send_response(407)
                self.send_header("Proxy-Authenticate", 'Basic realm="proxy"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            url = urllib.parse.urlsplit(self.path)
            if url.scheme != "http" or not url.hostname:
                self.send_response(400)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            target = url.path + ("?" + url.query if url.query else "")
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
            try:
                origin = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=30)
                origin.request(self.command, target, headers=headers)
                reply = origin.getresponse()
                body = reply.read() if with_body else b""
            except OSError:
                self.send_response(502)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(reply.status, reply.reason)
            for k, v in reply.getheaders():
                if k.lower() not in HOP_BY_HOP and k.lower() != "content-length":
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)) if with_body else reply.getheader("Content-Length", "0"))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def do_GET(self):
            self.forward(True)

        def do_HEAD(self):
            self.forward(False)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
