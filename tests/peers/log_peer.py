#!/usr/bin/env python3
"""Fake Half-Life/Source log senders for the log stream tests, on loopback only.

Usage: log_peer.py TARGET_PORT

Opens the fake game server on 127.0.0.1 and a second host on 127.0.0.2,
prints the server's port as the first line of stdout and "other PORT" as the
second, then waits for any datagram "go" to the server. Then it sends to
127.0.0.1:TARGET_PORT, 50 ms apart:
  from the server: a Half-Life 'l' log line, a Half-Life line split into a
    1400-byte and a shorter datagram, a Source 'R' line, and a LogMod
    heartbeat;
  from 127.0.0.2: a log line plain, and the same wrapped in "LOGFWD " naming
    the server.
Every datagram that reaches either socket afterwards (for 1.5 s) is printed as
"got server HEX" or "got other HEX"; then "done". Ends when stdin closes.
"""
import os
import select
import socket
import sys
import threading
import time

PREFIX = b"L 01/02/2006 - 10:11:12: "
HEAD = b"\xff\xff\xff\xff"


def say(name, uid, team, text):
    return PREFIX + b'"%s<%d><STEAM_0:0:%d><%s>" say "%s"' % (name, uid, uid, team, text)


def plan(server_port):
    split = b"og " + PREFIX + b'Server say "'
    split += b"x" * (1400 - len(split))
    wrapped = HEAD + b"l" + b"og " + say(b"Eve", 9, b"CT", b"forged wrapped") + b"\n\0"
    return [
        ("server", HEAD + b"l" + b"og " + say(b"Bob", 1, b"CT", b"single") + b"\n\0"),
        ("server", HEAD + b"l" + split),
        ("server", HEAD + b"l" + b"y" * 300 + b'"\n\0'),
        ("server", HEAD + b"R" + say(b"Al", 2, b"TERRORIST", b"source") + b"\n\0"),
        ("server", HEAD + b"l" + b"og " + PREFIX + b"[LogMod] Heartbeat?\0"),
        ("other", HEAD + b"l" + b"og " + say(b"Eve", 9, b"CT", b"forged plain") + b"\n\0"),
        ("other", b"LOGFWD 127.0.0.1:%d\0" % server_port + wrapped),
    ]


def main():
    target = ("127.0.0.1", int(sys.argv[1]))
    sockets = {}
    for name, host in (("server", "127.0.0.1"), ("other", "127.0.0.2")):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((host, 0))
        sockets[name] = s
    print(sockets["server"].getsockname()[1], flush=True)
    print("other", sockets["other"].getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

    while sockets["server"].recvfrom(65536)[0] != b"go":
        pass
    for name, data in plan(sockets["server"].getsockname()[1]):
        sockets[name].sendto(data, target)
        time.sleep(0.05)

    end = time.time() + 1.5
    while time.time() < end:
        ready, _, _ = select.select(list(sockets.values()), [], [], max(0.0, end - time.time()))
        for name, s in sockets.items():
            if s in ready:
                data = s.recvfrom(65536)[0]
                print("got", name, data.hex(), flush=True)
    print("done", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
