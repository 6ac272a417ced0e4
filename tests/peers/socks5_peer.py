#!/usr/bin/env python3
"""Scripted SOCKS5 proxy for UDP ASSOCIATE, on 127.0.0.1 only.

Prints its TCP port on the first line of stdout, then one line per event:
  accept | greeting HEX | auth HEX | request HEX | udp HOST:PORT HEX | closed
and ends when stdin closes. Relayed datagrams go only to 127.0.0.0/8.

Options shape its answers (HEX: bytes as hex digits):
  --method N         method to choose (default: 2 when offered, else 0)
  --method-reply HEX raw method reply instead
  --user U --password P   credentials that pass (auth reply 01 00, else 01 01)
  --auth-reply HEX   raw authentication reply instead
  --reply HEX        raw association reply instead of 05 00 00 01 <relay>
  --relay-zero       name the relay as 0.0.0.0 with its port
  --split N          send each reply as its first N bytes, a pause, the rest
  --delay-ms N       wait before the association reply
  --close-after N    close the control connection after relaying N datagrams
  --inject HEX       send this raw datagram to the client from the relay
                     before the first answer it relays
  --hang-up          close the control connection after the association reply
  --reset-after-method  a pause after the greeting, then the method reply
                     followed at once by a reset of the connection
  --silent           accept connections but never answer
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

LOCK = threading.Lock()


def say(*words):
    with LOCK:
        try:
            print(" ".join(str(w) for w in words), flush=True)
        except (OSError, ValueError):
            pass  # the test has stopped listening


def recv_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


class Proxy:
    def __init__(self, args):
        self.args = args
        self.relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # faces the client
        self.relay.bind(("127.0.0.1", 0))
        self.outside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # faces the peers
        self.outside.bind(("127.0.0.1", 0))
        self.client = None  # the client's UDP address, learnt from its first datagram
        self.relayed = 0
        self.injected = False
        self.control = None

    def send_reply(self, conn, data):
        split = self.args.split
        if split and 0 < split < len(data):
            conn.sendall(data[:split])
            time.sleep(0.2)
            conn.sendall(data[split:])
        else:
            conn.sendall(data)

    def handle(self, conn):
        a = self.args
        say("accept")
        self.control = conn
        try:
            if a.silent:
                while conn.recv(64):
                    pass
                raise EOFError
            head = recv_exact(conn, 2)
            methods = recv_exact(conn, head[1])
            say("greeting", (head + methods).hex())
            if a.method_reply is not None:
                chosen_reply = bytes.fromhex(a.method_reply)
            else:
                method = a.method if a.method is not None else (2 if 2 in methods else 0)
                chosen_reply = bytes([5, method])
            if a.reset_after_method:
                time.sleep(0.2)
                conn.sendall(chosen_reply)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                say("reset")
                return
            self.send_reply(conn, chosen_reply)
            if len(chosen_reply) == 2 and chosen_reply[1] == 2:
                ver_len = recv_exact(conn, 2)
                user = recv_exact(conn, ver_len[1])
                plen = recv_exact(conn, 1)
                password = recv_exact(conn, plen[0])
                say("auth", (ver_len + user + plen + password).hex())
                if a.auth_reply is not None:
                    reply = bytes.fromhex(a.auth_reply)
                else:
                    ok = user == os.fsencode(a.user) and password == os.fsencode(a.password)
                    reply = bytes([1, 0 if ok else 1])
                self.send_reply(conn, reply)
            request = recv_exact(conn, 10)
            say("request", request.hex())
            if a.delay_ms:
                time.sleep(a.delay_ms / 1000.0)
            if a.reply is not None:
                reply = bytes.fromhex(a.reply)
            else:
                ip = b"\0\0\0\0" if a.relay_zero else socket.inet_aton("127.0.0.1")
                reply = bytes([5, 0, 0, 1]) + ip + self.relay.getsockname()[1].to_bytes(2, "big")
            self.send_reply(conn, reply)
            if a.hang_up:
                raise EOFError
            while conn.recv(64):
                pass
        except (EOFError, OSError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass
            say("closed")

    def serve_tcp(self, listener):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def serve_relay(self):
        while True:
            data, sender = self.relay.recvfrom(65536)
            self.client = sender
            if len(data) < 10 or data[3] != 1:
                say("udp-bad", data.hex())
                continue
            host = socket.inet_ntoa(data[4:8])
            port = int.from_bytes(data[8:10], "big")
            say("udp", "%s:%d" % (host, port), data[10:].hex())
            if host.startswith("127."):
                self.outside.sendto(data[10:], (host, port))
            self.relayed += 1
            if self.args.close_after and self.relayed == self.args.close_after and self.control:
                time.sleep(0.1)  # let the answer come back first
                try:
                    self.control.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def serve_outside(self):
        while True:
            data, sender = self.outside.recvfrom(65536)
            if self.client is None:
                continue
            if self.args.inject and not self.injected:
                self.injected = True
                self.relay.sendto(bytes.fromhex(self.args.inject), self.client)
            header = bytes([0, 0, 0, 1]) + socket.inet_aton(sender[0]) + sender[1].to_bytes(2, "big")
            self.relay.sendto(header + data, self.client)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--method", type=int)
    p.add_argument("--method-reply")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--auth-reply")
    p.add_argument("--reply")
    p.add_argument("--relay-zero", action="store_true")
    p.add_argument("--split", type=int, default=0)
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--close-after", type=int, default=0)
    p.add_argument("--inject")
    p.add_argument("--hang-up", action="store_true")
    p.add_argument("--reset-after-method", action="store_true")
    p.add_argument("--silent", action="store_true")
    args = p.parse_args()

    proxy = Proxy(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    for target, targs in ((proxy.serve_tcp, (listener,)), (proxy.serve_relay, ()), (proxy.serve_outside, ())):
        threading.Thread(target=target, args=targs, daemon=True).start()
    sys.stdin.read()  # the test closed our stdin or ended
    os._exit(0)


if __name__ == "__main__":
    main()
