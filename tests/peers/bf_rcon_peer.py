#!/usr/bin/env python3
"""Fake Battlefield consoles (TCP RCON) for the tests, on 127.0.0.1 only.

Prints its port on the first line of stdout, then one line per event:
"login ok", "login bad", "cmd <text>", "key <char code>", "refused <text>".
Ends when stdin closes.

Arguments: bf|bf2 password [user] [options...]
  bf     the first generation: a random 10-byte key, the login xor-ed with
         it, a one-byte result, messages of length-prefixed strings, and
         keystrokes echoed as the input line
  bf2    the line console: a random digest seed, the login checked with
         hashlib, replies ended by 04
Options:
  result=N  (bf) answer every login with the byte N
  chop=S    cut every answer at random places with seed S; bf2 also merges
            the replies to the lines of one read into one send
  strict    (bf2) like a stock server: only login, users and exec at the
            top level, everything else refused

The console knows four players, two banned addresses, two banned keys and
three maps; admin.kickPlayer N removes player N.
"""
import hashlib
import os
import random
import socket
import struct
import sys
import threading
import time

out_lock = threading.Lock()

PLAYERS = [
    (3, "Al Bo", "10.0.0.1:1234", "0123456789abcdef0123456789abcdef"),
    (5, "Cy", "10.0.0.2:2345", "fedcba9876543210fedcba9876543210"),
    (8, "Di Ed", "192.168.1.9:3456", "00112233445566778899aabbccddeeff"),
    (12, "Fo", "172.16.0.4:4567", "ffeeddccbbaa99887766554433221100"),
]
ADDRESSES = ["IP: 1.2.3.4 perm", "IP: 5.6.7.8 3600"]
KEYS = ["Key: 0123456789abcdef0123456789abcdef perm", "Key: 00000000000000000000000000000001 round"]
MAPS = ["Map: 'strike_at_karkand' Mod:bf2 GPM:gpm_cq", "Map: 'wake_island_2007' Mod:bf2 GPM:gpm_cq",
        "Map: 'gulf_of_oman' Mod:bf2 GPM:gpm_coop"]
WORDS = ["map ", "maxPlayers", "game.listPlayers"]


def say(line):
    with out_lock:
        print(line, flush=True)


class Console:
    """What both consoles answer to a command."""

    def __init__(self):
        self.players = list(PLAYERS)

    def answer(self, command):
        word = command.split(" ", 1)
        verb = word[0].lower()
        if verb == "game.listplayers":
            return ["Id: %2d - %s is remote ip: %s hash: %s" % p for p in self.players]
        if verb == "admin.listbannedaddresses":
            return list(ADDRESSES)
        if verb == "admin.listbannedkeys":
            return list(KEYS)
        if verb == "game.listmaps":
            return list(MAPS)
        if verb == "admin.kickplayer" and len(word) == 2:
            before = len(self.players)
            self.players = [p for p in self.players if str(p[0]) != word[1].strip()]
            return ["Player kicked" if len(self.players) < before else "No such player"]
        if verb == "qvox.end":
            return ["end"]
        return ["Unknown object or method!"]


class Connection:
    def __init__(self, conn, args):
        self.conn, self.args = conn, args
        self.rng = random.Random(args["chop"]) if args["chop"] is not None else None
        self.console = Console()

    def send(self, data):
        if not self.rng:
            self.conn.sendall(data)
            return
        at = 0
        while at < len(data):
            n = self.rng.randint(1, 40)
            self.conn.sendall(data[at:at + n])
            at += n
            time.sleep(0.001)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            got = self.conn.recv(n - len(data))
            if not got:
                raise EOFError
            data += got
        return data

    def serve(self):
        with self.conn:
            try:
                if self.args["dialect"] == "bf":
                    self.serve_bf()
                else:
                    self.serve_bf2()
            except (OSError, EOFError):
                pass

    # --- bf ---

    def u32(self):
        return struct.unpack("<I", self.recv_exact(4))[0]

    def read_message(self):
        strings = []
        for _ in range(self.u32()):
            strings.append(self.recv_exact(self.u32()).split(b"\0")[0])
        return strings

    @staticmethod
    def message(strings):
        out = struct.pack("<I", len(strings))
        for s in strings:
            out += struct.pack("<I", len(s) + 1) + s + b"\0"
        return out

    def serve_bf(self):
        key = os.urandom(10)
        self.send(key)
        fields = []
        for _ in range(2):
            raw = self.recv_exact(self.u32())
            if not raw.endswith(b"\0"):
                raise EOFError
            fields.append(bytes(b ^ key[i % 10] for i, b in enumerate(raw[:-1])))
        ok = fields == [self.args["user"], self.args["password"]]
        say("login ok" if ok else "login bad")
        result = self.args["result"] if self.args["result"] is not None else (1 if ok else 0)
        self.send(bytes([result]))
        if result != 1:
            return
        line = "xy"  # what the server's console has typed
        while True:
            strings = self.read_message()
            if len(strings) != 2:
                continue
            verb, arg = strings[0].decode(), strings[1].decode("latin-1")
            if verb == "ConsoleMessage 0":
                command = arg.rstrip("\r")
                say("cmd " + command)
                self.send(self.message([s.encode() for s in self.console.answer(command)]))
            elif verb == "ConsoleRun 0" and len(arg) == 1:
                say("key %d" % ord(arg))
                if arg == "\x08":
                    line = line[:-1]
                elif arg == "\t":
                    line = next((w for w in WORDS if w.startswith(line)), line)
                else:
                    line += arg
                self.send(self.message([line.encode("latin-1")]))

    # --- bf2 ---

    def serve_bf2(self):
        seed = "".join(random.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(16))
        self.send(("### Battlefield 2 ModManager Rcon v8.5.\n### Digest seed: %s\n\n" % seed).encode())
        digest = hashlib.md5(seed.encode() + self.args["password"]).hexdigest()
        logged_in = False
        pending = b""
        while True:
            got = self.conn.recv(65536)
            if not got:
                return
            pending += got
            replies = b""
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                text = raw.decode("latin-1")
                if not text:
                    continue  # an empty line has no reply
                if text.startswith("\x02login "):
                    logged_in = text[7:] == digest
                    say("login ok" if logged_in else "login bad")
                    reply = "Authentication successful, rcon ready.\n" if logged_in else "Authentication failed.\n"
                elif not logged_in:
                    reply = "Not authenticated.\n"
                elif text.startswith("exec "):
                    say("cmd " + text[5:])
                    reply = "".join(s + "\n" for s in self.console.answer(text[5:]))
                elif text == "users":
                    reply = "1 user logged in\n"
                elif self.args["strict"]:
                    say("refused " + text)
                    reply = "Unknown command: %s\n" % text.split(" ")[0]
                else:
                    say("cmd " + text)
                    reply = "".join(s + "\n" for s in self.console.answer(text))
                replies += reply.encode("latin-1") + b"\x04"
            if replies:
                self.send(replies)


def main():
    args = {"dialect": sys.argv[1], "password": sys.argv[2].encode(),
            "user": sys.argv[3].encode() if len(sys.argv) > 3 else b"",
            "result": None, "chop": None, "strict": False}
    for option in sys.argv[4:]:
        name, _, value = option.partition("=")
        args[name] = True if name == "strict" else int(value)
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
