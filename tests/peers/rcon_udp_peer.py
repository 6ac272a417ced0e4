#!/usr/bin/env python3
"""A UDP remote-console peer on 127.0.0.1 for the RCON tests.

Usage: rcon_udp_peer.py DIALECT PASSWORD   (DIALECT: hl, q3, mohaa or d3)

Prints the port it answers on as the first line of stdout, then one line per
command it accepted: "cmd TEXT". Ends when stdin closes.

hl:    answers ff ff ff ff "challenge rcon" with "challenge rcon N\n"; a command
       ff ff ff ff "rcon N \"PASSWORD\" TEXT" 00 with a stale or missing N gets
       the rejection ff ff ff ff '9' "Bad challenge.\n" 00; a good one is
       answered with ff ff ff ff 'l' and the reply text. The command
       "newchallenge" makes the current challenge stale.
q3:    ff ff ff ff "rcon \"PASSWORD\" TEXT" 00, answered with
       ff ff ff ff "print\n" and the reply.
mohaa: ff ff ff ff 02 "rcon \"PASSWORD\" TEXT" 00, answered with
       ff ff ff ff 01 "print\n" and the reply.
d3:    ff ff "rcon" 00 PASSWORD 00 TEXT 00, answered with ff ff "print" 00,
       the type 2 as 32 bits little-endian, the reply and 00.
The reply to "echo X" is "X\n", to "status" a short status text, to "meta
list" a Metamod table of two plug-ins, to "meta pause N" Metamod's failure
line, to anything else "ok TEXT\n".
hl also keeps a log as a Half-Life server does: "log" tells whether it logs
(usage line, then "currently logging" or "not currently logging"), "log on"
starts it, "logaddress_add IP PORT" and "logaddress_del IP PORT" (only
127.0.0.1) add and remove a log target; while it logs, every accepted command
is logged to each target as ff ff ff ff "log L <date>: Rcon: ..." from the
peer's own socket, and "say X" also as a "Server say" line. A wrong password gets "Bad rcon_password.\n" (hl, mohaa) or
the type 0 text "#str_04847" (d3).
"""
import random
import socket
import struct
import sys
import threading

FF = b"\xff\xff\xff\xff"


META_HEADER = "      description      stat pend  file              vers      src  load  unlod"
META_ROWS = [
    " [%2d] %-17s%-5s%-6s%-18s%-10s%-5s%-6s%-5s" % row
    for row in [(1, "AMX Mod X", "RUN", "-", "amxmodx_mm.so", "v1.8.2", "ini", "Start", "ANY"),
                (2, "StatsMe", "RUN", "-", "stats_mm.so", "v2.8", "ini", "ANY", "ANY")]
]


def reply_text(command):
    if command == "meta list":
        return "Currently loaded plugins:\n" + META_HEADER + "\n" + "\n".join(META_ROWS) + "\n2 plugins, 2 running\n"
    if command.startswith("meta pause "):
        return "Pause failed for plugin '%s'\n" % command[11:]
    if command.startswith("echo "):
        return command[5:] + "\n"
    if command == "status":
        return "map: peer_map\nnum score ping name\n"
    return "ok " + command + "\n"


def main():
    dialect, password = sys.argv[1], sys.argv[2].encode()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), sock.close()), daemon=True).start()
    challenge = None
    logging = False
    log_targets = []

    def log(line):
        if logging:
            for target in log_targets:
                sock.sendto(FF + b"log L 01/02/2006 - 10:11:12: " + line.encode("latin-1") + b"\n\0", target)

    def hl_reply(text):
        nonlocal logging
        words = text.split(" ")
        if text == "log":
            state = "currently logging" if logging else "not currently logging"
            return "usage:  log < on | off >\n" + state + "\n"
        if text == "log on":
            logging = True
            return "Server logging data to file logs/L0102000.log\n"
        if len(words) == 3 and words[0] in ("logaddress_add", "logaddress_del") and words[1] == "127.0.0.1":
            target = ("127.0.0.1", int(words[2]))
            if words[0] == "logaddress_add" and target not in log_targets:
                log_targets.append(target)
            elif words[0] == "logaddress_del" and target in log_targets:
                log_targets.remove(target)
            return "%s:  127.0.0.1:%s\n" % (words[0], words[2])
        return reply_text(text)

    def answer(data, to, ok=True):
        if dialect == "hl":
            sock.sendto(FF + b"l" + data.encode() + b"\0", to)
        elif dialect == "mohaa":
            sock.sendto(FF + b"\x01print\n" + data.encode(), to)
        elif dialect == "q3":
            sock.sendto(FF + b"print\n" + data.encode(), to)
        elif ok:
            sock.sendto(b"\xff\xffprint\0" + struct.pack("<I", 2) + data.encode() + b"\0", to)
        else:
            sock.sendto(b"\xff\xffprint\0" + struct.pack("<I", 0) + b"#str_04847\0", to)

    while True:
        try:
            data, sender = sock.recvfrom(65536)
        except OSError:
            return
        if sender[0] != "127.0.0.1":
            continue
        given = None
        command = None
        if dialect == "hl":
            if data == FF + b"challenge rcon":
                challenge = random.randint(1, 4294967295)
                sock.sendto(FF + b"challenge rcon %d\n" % challenge, sender)
                continue
            if not data.startswith(FF + b"rcon ") or not data.endswith(b"\0"):
                continue
            words = data[9:-1].split(b" ", 2)
            if len(words) < 3 or not words[0].isdigit() or challenge is None or int(words[0]) != challenge:
                sock.sendto(FF + b"9Bad challenge.\n\0", sender)
                continue
            given, command = words[1], words[2]
        elif dialect in ("mohaa", "q3"):
            start = FF + (b"\x02rcon " if dialect == "mohaa" else b"rcon ")
            if not data.startswith(start) or not data.endswith(b"\0"):
                continue
            words = data[len(start):-1].split(b" ", 1)
            if len(words) < 2:
                continue
            given, command = words
        else:
            parts = data.split(b"\0")
            if not data.startswith(b"\xff\xffrcon\0") or len(parts) != 4 or parts[3] != b"":
                continue
            given, command = b'"' + parts[1] + b'"', parts[2]
        if given != b'"' + password + b'"':
            answer("Bad rcon_password.\n", sender, ok=False)
            continue
        text = command.decode("latin-1")
        print("cmd " + text, flush=True)
        if text == "newchallenge":
            challenge = random.randint(1, 4294967295)
        if dialect != "hl":
            answer(reply_text(text), sender)
            continue
        answer(hl_reply(text), sender)
        log('Rcon: "rcon %d \"%s\" %s" from "%s:%d"' % (challenge, password.decode("latin-1"), text, sender[0], sender[1]))
        if text.startswith("say "):
            log('Server say "%s"' % text[4:])


if __name__ == "__main__":
    main()
