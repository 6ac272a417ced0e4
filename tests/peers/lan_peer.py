#!/usr/bin/env python3
"""A LAN for the LAN search tests; run only inside a network namespace the
test made, since it binds every address of the machine.

Usage: lan_peer.py GAME_PORT LAN_KIND LISTED_PORT

Answers the LAN search request on UDP port 7140 with a reply that lists one
server (game kind LAN_KIND at 127.0.0.1:LISTED_PORT), and any datagram on
GAME_PORT that starts with ff ff ff ff with a Quake 3 status answer. Prints
GAME_PORT as its first line, then "lan" or "probe" for every datagram it
answered. Ends when stdin closes.
"""
import select
import socket
import struct
import sys

REQUEST = b"\xff\xff\xff\xffQVOXLANSEARCH\x00"
STATUS = (b"\xff\xff\xff\xffstatusResponse\n\\sv_hostname\\LanArena\\mapname\\q3dm6\\sv_maxclients\\4\n"
          b"2 30 \"Carol\"\n")


def main():
    game_port, kind, listed_port = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    lan = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    lan.bind(("0.0.0.0", 7140))
    game = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    game.bind(("0.0.0.0", game_port))
    print(game_port, flush=True)
    reply = REQUEST + struct.pack("<H", kind) + socket.inet_aton("127.0.0.1") + struct.pack("<HH", listed_port, 0)
    while True:
        ready, _, _ = select.select([lan, game, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.readline():
            return
        if lan in ready:
            data, sender = lan.recvfrom(2048)
            if data[:17] == REQUEST[:17]:
                lan.sendto(reply, sender)
                print("lan", flush=True)
        if game in ready:
            data, sender = game.recvfrom(2048)
            if data.startswith(b"\xff\xff\xff\xff"):
                game.sendto(STATUS, sender)
                print("probe", flush=True)


if __name__ == "__main__":
    main()
