#!/usr/bin/env python3
"""A small HTTP server for the download tests, on 127.0.0.1 only.

Prints its port on the first line of stdout and ends when stdin closes.

Routes:
  /files/<path>        200, the body "file:<path>" with a Content-Length
  /missing/<path>      404 with a page
  /empty404            404 without a body
  /hold/<token>        200 without a length: one piece, then waits for
                       /release/<token> (at most 30 s), one more piece, close
  /release/<token>     lets /hold/<token> go on
  /chunked             200, chunked: "alpha-", "beta-", "gamma"
  /truncated           Content-Length 1000, sends 100 bytes, closes
  /stall               Content-Length 100, then nothing for 30 s
  /longheader          a 6000-byte header line, then the body "after a long header"
  /redirect/<path>     302 to /files/<path>
  /endless             200 without a length, 1 MiB pieces until the client goes
                       (at most 256 MiB)
  /static/<name>       200 with the bytes of the file <name> of the folder
                       given as the first argument; 404 when there is none
"""
import http.server
import os
import sys
import threading

events = {}
events_lock = threading.Lock()


def event_for(token):
    with events_lock:
        return events.setdefault(token, threading.Event())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_body(self, status, body, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def start_unbounded(self):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def do_GET(self):
        path = self.path
        if path.startswith("/files/"):
            self.send_body(200, ("file:" + path[len("/files/"):]).encode())
        elif path.startswith("/missing/"):
            self.send_body(404, b"<html>not here</html>")
        elif path == "/empty404":
            self.send_body(404, b"")
        elif path.startswith("/hold/"):
            self.start_unbounded()
            self.wfile.write(b"first piece;")
            self.wfile.flush()
            event_for(path[len("/hold/"):]).wait(30)
            self.wfile.write(b"second piece")
        elif path.startswith("/release/"):
            event_for(path[len("/release/"):]).set()
            self.send_body(200, b"released")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"alpha-", b"beta-", b"gamma"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.close_connection = True
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.flush()
            event_for("stall").wait(30)
            self.close_connection = True
        elif path == "/longheader":
            self.send_body(200, b"after a long header", [("X-Filler", "a" * 6000)])
        elif path.startswith("/redirect/"):
            self.send_body(302, b"moved", [("Location", "/files/" + path[len("/redirect/"):])])
        elif path.startswith("/static/") and len(sys.argv) > 1:
            name = os.path.basename(path[len("/static/"):])
            try:
                with open(os.path.join(sys.argv[1], name), "rb") as f:
                    self.send_body(200, f.read())
            except OSError:
                self.send_body(404, b"")
        elif path == "/endless":
            self.start_unbounded()
            block = b"z" * (1 << 20)
            try:
                for _ in range(256):
                    self.wfile.write(block)
            except OSError:
                pass
        else:
            self.send_body(400, b"unknown route")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def serve():
        server.serve_forever(poll_interval=0.1)

    threading.Thread(target=serve, daemon=True).start()
    sys.stdin.read()  # the test closed our stdin or ended
    os._exit(0)


if __name__ == "__main__":
    main()
