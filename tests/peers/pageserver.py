#!/usr/bin/python3
"""Serves the pages of a test on 127.0.0.1.

  pageserver.py PORT ROOT [REQUEST_LOG]

Every request line and its header lines are appended to REQUEST_LOG when it is given.

GET /name       the file ROOT/name (text/html for .html, text/plain for .txt)
GET /hang/...   headers and the start of a page, then nothing more for up to 120 seconds
GET /slow/MS/name  the file after a delay of MS milliseconds
GET /endless    a page without a length whose body goes on until the client leaves (at most
                256 MB or 120 seconds)
GET /loop       a redirect to /loop itself
GET /stall/N    a page without a length: N bytes of its body, then nothing more for up to 120
                seconds
"""
import http.server
import os
import sys
import time

ROOT = "."
REQUEST_LOG = None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        if REQUEST_LOG:
            with open(REQUEST_LOG, "a") as log:
                log.write(self.requestline + "\n" + str(self.headers) + "\n")
        path = self.path
        if "://" in path:
            # The absolute form of the request line ("GET http://host:port/page HTTP/1.0").
            path = "/" + path.split("://", 1)[1].partition("/")[2]
        path = path.split("?", 1)[0]
        if path.startswith("/hang"):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"<html><head><title>Hang</title></head><body>Partial text ")
            self.wfile.flush()
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                time.sleep(0.5)
            return
        if path.startswith("/endless"):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            chunk = b"<p>more and more text</p>\n" * 2500
            sent = 0
            deadline = time.monotonic() + 120
            try:
                while sent < 256 * 1024 * 1024 and time.monotonic() < deadline:
                    self.wfile.write(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            return
        if path.startswith("/stall/"):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            line = b"<p>held back</p>\n"
            size = int(path.split("/")[2])
            try:
                self.wfile.write((line * (size // len(line) + 1))[:size])
                self.wfile.flush()
            except OSError:
                return
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                time.sleep(0.5)
            return
        if path.startswith("/loop"):
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path.startswith("/slow/"):
            parts = path.split("/", 3)
            time.sleep(int(parts[2]) / 1000.0)
            path = "/" + (parts[3] if len(parts) > 3 else "")
        name = path.lstrip("/")
        name = os.path.normpath(name) if name else "index.html"
        full = os.path.join(ROOT, name)
        if name.startswith("..") or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(b"<html><body>Not here</body></html>")
            return
        with open(full, "rb") as f:
            body = f.read()
        ctype = "text/html"
        if name.endswith(".txt"):
            ctype = "text/plain"
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    global ROOT, REQUEST_LOG
    port = int(sys.argv[1])
    ROOT = sys.argv[2]
    if len(sys.argv) > 3:
        REQUEST_LOG = sys.argv[3]
    # Many clients connect at once (a pass starts every due search together): the default queue
    # of five pending connections would turn some of them away.
    http.server.ThreadingHTTPServer.request_queue_size = 256
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
