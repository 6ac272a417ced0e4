#!/usr/bin/env python3
"""A hostile Quake 3 server on 127.0.0.1 that floods its client with prints.

Usage: print_flood_peer.py

Prints the port it answers on as the first line of stdout. It answers
ff ff ff ff "getstatus" with a one-player status of "Flood Arena" and keeps
the address that asked; the first time it prints "client PORT". Commands on
stdin, one a line:
  flood COUNT SPAN_MS FEEDS [TEXT]
      sends the client COUNT print answers (ff ff ff ff "print\\n" and the
      text), evenly over SPAN_MS: TEXT (its "%d" the print's number) and
      FEEDS line feeds; then prints "flooded COUNT".
Nothing is sent before a client asked. Ends when stdin closes.
"""
import socket
import sys
import threading
import time

FF = b"\xff\xff\xff\xff"
STATUS = (FF + b"statusResponse\n\\sv_hostname\\Flood Arena\\mapname\\q3dm17\\sv_maxclients\\16"
          b"\\gamename\\baseq3\\protocol\\68\\version\\Q3 1.32c linux-i386\n0 46 \"Blue\"\n")


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    client = []
    asked = threading.Event()

    def serve():
        while True:
            try:
                data, sender = sock.recvfrom(65536)
            except OSError:
                return
            if sender[0] != "127.0.0.1" or not data.startswith(FF + b"getstatus"):
                continue
            sock.sendto(STATUS, sender)
            if not client:
                client.append(sender)
                print("client %d" % sender[1], flush=True)
                asked.set()

    threading.Thread(target=serve, daemon=True).start()
    for line in sys.stdin:
        words = line.rstrip("\n").split(" ", 4)
        if len(words) < 4 or words[0] != "flood":
            continue
        count, span, feeds = int(words[1]), int(words[2]) / 1000.0, int(words[3])
        text = words[4] if len(words) > 4 else ""
        asked.wait()
        start = time.monotonic()
        for i in range(count):
            body = (text.replace("%d", str(i)) + "\n" * feeds).encode("latin-1")
            sock.sendto(FF + b"print\n" + body, client[0])
            wait = start + span * (i + 1) / count - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        print("flooded %d" % count, flush=True)
    sock.close()


if __name__ == "__main__":
    main()
