#!/usr/bin/env python3
"""Echo peer for the socket tests, on 127.0.0.1 only.

Prints its port on the first line of stdout and ends when stdin closes.

Modes (first argument):
  tcp        accepts connections and echoes what each sends until it closes
  udp        sends every datagram back to its sender
  tcp-close  accepts connections and closes each at once
"""
import os
import socket
import sys
import threading


def echo_stream(conn):
    with conn:
        try:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)
        except OSError:
            pass


def serve_tcp(listener, close_at_once):
    while True:
        conn, _ = listener.accept()
        if close_at_once:
            conn.close()
        else:
            threading.Thread(target=echo_stream, args=(conn,), daemon=True).start()


def serve_udp(sock):
    while True:
        data, sender = sock.recvfrom(65536)
        sock.sendto(data, sender)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "tcp"
    if mode == "udp":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        target, args = serve_udp, (sock,)
    else:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.0.1", 0))
        sock.listen(8)
        target, args = serve_tcp, (sock, mode == "tcp-close")
    print(sock.getsockname()[1], flush=True)
    threading.Thread(target=target, args=args, daemon=True).start()
    sys.stdin.read()  # the test closed our stdin or ended
    os._exit(0)


if __name__ == "__main__":
    main()
