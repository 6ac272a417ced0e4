#!/usr/bin/env python3
"""Fake Source engine console (TCP RCON) for the tests, on 127.0.0.1 only.

Prints its port on the first line of stdout, then one line per event:
"login ok", "login bad", "cmd <text>". Ends when stdin closes.

Arguments: password [players] [login delay in seconds] [chop seed]
  players      rows of the status table ("Player 01" ...; enough make the
               reply longer than one 4096-byte packet: it goes in three)
  login delay  wait this long before answering a login
  chop seed    when given, every answer is cut at random places (packets
               split over reads and merged into one)

Like the real servers: an empty text packet ahead of the login result, id -1
for a wrong password, the empty text packet mirrored after the command's
last packet and followed by a short packet.
"""
import os
import random
import socket
import struct
import sys
import threading
import time

TEXT, AUTH, COMMAND, LOGIN = 0, 2, 2, 3
out_lock = threading.Lock()


def say(line):
    with out_lock:
        print(line, flush=True)


def packet(pid, ptype, body=b""):
    payload = struct.pack("<ii", pid, ptype) + body + b"\0\0"
    return struct.pack("<i", len(payload)) + payload


def status_text(players):
    head = ("hostname: Fake Source\n"
            "version : 1.0.0.34/7 3762 secure\n"
            "udp/ip  :  127.0.0.1:27015\n"
            "map     : cp_well at: 0 x, 0 y, 0 z\n"
            "players : %d (%d max)\n\n"
            "# userid name uniqueid connected ping loss state adr\n" % (players, players))
    rows = "".join('# %d "Player %02d" STEAM_0:0:%d 1:%02d %d 0 active 10.0.0.%d:27005\n'
                   % (100 + i, i, 1000 + i, i % 60, 20 + i, i % 250 + 1) for i in range(players))
    return (head + rows).encode()


class Connection:
    def __init__(self, conn, args):
        self.conn, self.args = conn, args
        self.rng = random.Random(args["seed"]) if args["seed"] is not None else None

    def send(self, data):
        if not self.rng:
            self.conn.sendall(data)
            return
        at = 0
        while at < len(data):
            n = self.rng.randint(1, 700)
            self.conn.sendall(data[at:at + n])
            at += n
            time.sleep(0.002)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            got = self.conn.recv(n - len(data))
            if not got:
                return None
            data += got
        return data

    def serve(self):
        with self.conn:
            try:
                while True:
                    head = self.recv_exact(4)
                    if head is None:
                        return
                    (size,) = struct.unpack("<i", head)
                    body = self.recv_exact(size)
                    if body is None:
                        return
                    pid, ptype = struct.unpack("<ii", body[:8])
                    text = body[8:].split(b"\0")[0]
                    self.handle(pid, ptype, text)
            except OSError:
                pass

    def handle(self, pid, ptype, text):
        if ptype == LOGIN:
            time.sleep(self.args["delay"])
            ok = text == self.args["password"]
            say("login ok" if ok else "login bad")
            rid = pid if ok else -1
            self.send(packet(rid, TEXT) + packet(rid, AUTH))
        elif ptype == COMMAND:
            say("cmd " + text.decode("utf-8", "replace"))
            if text == b"status":
                reply = status_text(self.args["players"])
                third = (len(reply) + 2) // 3
                parts = [reply[i:i + third] for i in range(0, len(reply), third)]
            else:
                parts = [b"echo: " + text + b"\n"]
            self.send(b"".join(packet(pid, TEXT, p) for p in parts))
        elif ptype == TEXT and not text:
            # The mirrored marker, then the short packet servers send after it.
            self.send(packet(pid, TEXT) + struct.pack("<iii", 14, pid, 0) + b"\0\0\0\x01\0\0")


def main():
    args = {
        "password": sys.argv[1].encode() if len(sys.argv) > 1 else b"",
        "players": int(sys.argv[2]) if len(sys.argv) > 2 else 0,
        "delay": float(sys.argv[3]) if len(sys.argv) > 3 else 0.0,
        "seed": int(sys.argv[4]) if len(sys.argv) > 4 else None,
    }
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=Connection(conn, args).serve, daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
