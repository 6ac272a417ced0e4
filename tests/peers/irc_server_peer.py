#!/usr/bin/env python3
"""A fake IRC server that turns hostile, on 127.0.0.1 only.

Prints its port on the first line of stdout and ends when stdin closes. It
takes one client at a time: on the client's NICK and USER it sends 001 and
prints "registered <nick>"; every PONG it receives prints "pong <text>".

Commands, one a line on stdin:
  joins N LENGTH   N lines ":<nick>!u@h JOIN #<name>", each name a new one of
                   LENGTH bytes (0: "c<k>" for the k-th), in writes of about
                   a megabyte
  ping TEXT        "PING :TEXT"
Each command is acknowledged with "ok" once its bytes are written.
"""
import socket
import sys
import threading

lock = threading.Lock()
state = {"conn": None, "nick": None}


def say(line):
    with lock:
        print(line, flush=True)


def serve(conn):
    state["conn"] = conn
    user = False
    pending = b""
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            return
        if not data:
            return
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            words = line.rstrip(b"\r").decode(errors="replace").split(" ")
            command = words[0].upper()
            if command == "NICK" and len(words) > 1:
                state["nick"] = words[1]
            elif command == "USER":
                user = True
            elif command == "PONG":
                say("pong " + " ".join(words[1:]).lstrip(":"))
            if user and state["nick"] and command in ("NICK", "USER"):
                conn.sendall((":fake 001 %s :Welcome\r\n" % state["nick"]).encode())
                say("registered " + state["nick"])


def accept(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def joins(count, length):
    prefix = (":%s!u@h JOIN #" % state["nick"]).encode()
    chunk = []
    size = 0
    for k in range(count):
        name = str(k).encode()
        name = name + b"c" * max(0, length - 1 - len(name)) if length else b"c" + name
        line = prefix + name + b"\r\n"
        chunk.append(line)
        size += len(line)
        if size >= 1 << 20:
            state["conn"].sendall(b"".join(chunk))
            chunk, size = [], 0
    state["conn"].sendall(b"".join(chunk))


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    say(str(listener.getsockname()[1]))
    threading.Thread(target=accept, args=(listener,), daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "joins":
                joins(int(words[1]), int(words[2]))
            elif words[0] == "ping":
                state["conn"].sendall(("PING :%s\r\n" % words[1]).encode())
            say("ok")
        except (OSError, IndexError, ValueError, AttributeError) as error:
            say("error %s" % error)


if __name__ == "__main__":
    main()
