#!/usr/bin/env python3
"""A small IRC client for the IRC tests, on 127.0.0.1 only.

    irc_listener.py PORT NICK CHANNEL...

Registers as NICK, joins the channels and prints "joined" once it is in all
of them. Then prints every PRIVMSG, NOTICE, NICK and 301 (away) line it
receives as "<command> <hex of the whole line>". A line "whois NICK" on
stdin sends a WHOIS; it ends when stdin closes.
"""
import socket
import sys
import threading


def main():
    port, nick, channels = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    sock.settimeout(None)
    lock = threading.Lock()

    def send(line):
        with lock:
            sock.sendall(line.encode() + b"\r\n")

    send(f"NICK {nick}")
    send(f"USER {nick} 0 * :listener")

    def commands():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "whois":
                send(f"WHOIS {words[1]}")
        sock.close()
        sys.exit(0)

    threading.Thread(target=commands, daemon=True).start()
    waiting = {c.lower() for c in channels}
    pending = b""
    while True:
        try:
            data = sock.recv(4096)
        except OSError:
            return
        if not data:
            return
        pending += data
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            words = line.split(b" ")
            command = words[1] if line.startswith(b":") and len(words) > 1 else words[0]
            if command == b"PING":
                send("PONG " + line[5:].decode(errors="replace"))
            elif command == b"001":
                for channel in channels:
                    send(f"JOIN {channel}")
            elif command == b"366" and len(words) > 3:
                waiting.discard(words[3].decode(errors="replace").lower())
                if not waiting:
                    print("joined", flush=True)
            if command in (b"PRIVMSG", b"NOTICE", b"NICK", b"301"):
                print(command.decode(), line.hex(), flush=True)


if __name__ == "__main__":
    main()
