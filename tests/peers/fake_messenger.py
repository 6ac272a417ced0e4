#!/usr/bin/env python3
"""Fake messenger: publishes a window tree on FOLDER/<pid>.sock for the
message-window tests and benchmarks.

    fake_messenger.py FOLDER SCRIPT

Prints its pid on the first line of stdout once it listens, then one line per
request it gets:  send|post <id> <message> <wparam> <lparam>  or
show <id> <command>; an lParam window prints as win:<id> (its own id) or
win:0x<handle>, a text as text:<text> with line feeds as \\n. Ends when stdin
closes and removes its socket.

SCRIPT is JSON text or the path of a JSON file:
  {"windows": [{"id": 1, "class": "Miranda", "title": "Miranda IM",
                "parent": 0, "control": 0, "show": 1, "stamp": 10}, ...],
   "reactions": [{"window": 1, "message": 273, "wparam": 40073,
                  "result": 5, "create": [window, ...], "close": [id, ...],
                  "delay_ms": 50, "never": true}, ...],
   "list_raw": "hex bytes sent instead of every list answer"}
A reaction matches the requests whose fields equal its window, message and
wparam (missing ones match anything); the first match applies to a send or a
post: it closes and creates windows (before a send is answered), then a send
waits delay_ms and answers result (default 0), or is never answered. A
window created later gets the newest stamp unless it names one.
"""
import json
import os
import selectors
import socket
import struct
import sys
import time

LIST, SEND, POST, SHOW = 1, 2, 3, 4
MAX_FRAME = 64 * 1024


class Messenger:
    def __init__(self, script):
        self.windows = {}
        self.stamp = 0
        for w in script.get("windows", []):
            self.add(w)
        self.reactions = script.get("reactions", [])
        raw = script.get("list_raw")
        self.list_raw = bytes.fromhex(raw) if raw is not None else None

    def add(self, w):
        w = dict(w)
        w.setdefault("parent", 0)
        if "stamp" not in w and w["parent"] == 0:
            w["stamp"] = self.stamp + 1
        self.stamp = max(self.stamp, w.get("stamp", 0))
        self.windows[w["id"]] = w

    def close(self, wid):
        self.windows.pop(wid, None)
        for child in [c for c, w in self.windows.items() if w["parent"] == wid]:
            self.close(child)

    def list_answer(self):
        if self.list_raw is not None:
            return self.list_raw
        body = struct.pack("<I", len(self.windows))
        for wid, w in self.windows.items():
            cls = w.get("class", "").encode()
            title = w.get("title", "").encode()
            body += struct.pack("<IIIiQ", wid, w["parent"], w.get("control", 0), w.get("show", 1),
                                w.get("stamp", 0))
            body += struct.pack("<H", len(cls)) + cls + struct.pack("<H", len(title)) + title
        return frame(LIST, body)

    def reaction(self, wid, message, wparam):
        for r in self.reactions:
            if all(r.get(key, value) == value
                   for key, value in (("window", wid), ("message", message), ("wparam", wparam))):
                return r
        return None

    def react(self, r):
        for wid in r.get("close", []):
            self.close(wid)
        for w in r.get("create", []):
            self.add(w)


def frame(kind, body):
    return struct.pack("<IB", len(body) + 1, kind) + body


def lparam_text(kind, rest):
    if kind == 2:
        (size,) = struct.unpack_from("<I", rest)
        return "text:" + rest[4:4 + size].decode(errors="replace").replace("\n", "\\n")
    (value,) = struct.unpack_from("<Q", rest)
    if kind == 1:
        return "win:%d" % (value & 0xFFFFFFFF) if value >> 32 == os.getpid() else "win:0x%x" % value
    return str(value)


def handle(messenger, kind, body, conn):
    if kind == LIST:
        conn.sendall(messenger.list_answer())
    elif kind == SHOW:
        wid, command = struct.unpack("<Ii", body)
        print("show %d %d" % (wid, command), flush=True)
        if wid in messenger.windows:
            messenger.windows[wid]["show"] = command
    elif kind in (SEND, POST):
        wid, message, wparam, lkind = struct.unpack_from("<IIQB", body)
        print("%s %d %d %d %s" % ("send" if kind == SEND else "post", wid, message, wparam,
                                  lparam_text(lkind, body[17:])), flush=True)
        known = wid in messenger.windows
        r = messenger.reaction(wid, message, wparam) if known else None
        if r:
            messenger.react(r)
        if kind == SEND:
            if r and r.get("never"):
                return
            if r and r.get("delay_ms"):
                time.sleep(r["delay_ms"] / 1000.0)
            result = r.get("result", 0) if r else 0
            conn.sendall(frame(SEND, struct.pack("<Bq", 1 if known else 0, result)))


def main():
    folder, script = sys.argv[1], sys.argv[2]
    if not script.lstrip().startswith("{"):
        with open(script) as f:
            script = f.read()
    messenger = Messenger(json.loads(script))

    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "%d.sock" % os.getpid())
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    old = os.umask(0o177)
    listener.bind(path)
    os.umask(old)
    listener.listen(16)
    print(os.getpid(), flush=True)

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ, "listener")
    selector.register(sys.stdin, selectors.EVENT_READ, "stdin")
    buffers = {}
    try:
        while True:
            for key, _ in selector.select():
                if key.data == "stdin":
                    if not sys.stdin.readline():
                        return
                elif key.data == "listener":
                    conn, _ = listener.accept()
                    buffers[conn] = b""
                    selector.register(conn, selectors.EVENT_READ, "conn")
                else:
                    conn = key.fileobj
                    try:
                        data = conn.recv(65536)
                    except OSError:
                        data = b""
                    buffers[conn] = buffers.get(conn, b"") + data
                    while len(buffers[conn]) >= 5:
                        size, kind = struct.unpack_from("<IB", buffers[conn])
                        if size == 0 or size > MAX_FRAME:
                            data = b""
                            break
                        if len(buffers[conn]) < 4 + size:
                            break
                        body = buffers[conn][5:4 + size]
                        buffers[conn] = buffers[conn][4 + size:]
                        try:
                            handle(messenger, kind, body, conn)
                        except OSError:
                            data = b""
                            break
                    if not data:
                        selector.unregister(conn)
                        buffers.pop(conn, None)
                        conn.close()
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass


if __name__ == "__main__":
    main()
