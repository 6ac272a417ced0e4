#!/usr/bin/env python3
"""Ventrilo voice server status peer for the query tests, on 127.0.0.1 only.

Usage: ventrilo_peer.py STATUS_TEXT_FILE [PART_SIZE [ORDER]]

Prints the port it answers on as the first line of stdout; then, for every
datagram it receives, one line "got COMMAND REQUEST_ID ok" (or "... bad"
when the request's checksum does not match its data, or "junk HEX" when it
is no Ventrilo request). A valid request is answered with the status text
cut into parts of at most PART_SIZE bytes (default 200), each scrambled with
keys of its own and sent in ORDER: "reverse" (default) or "forward". Ends
when stdin closes.
"""
import os
import random
import socket
import sys
import threading

# The protocol's two scramble tables, 256 bytes each.
HEADER_TABLE = bytes.fromhex(
    "80 e5 0e 38 ba 63 4c 99 88 63 4c d6 54 b8 65 7e "
    "bf 8a f0 17 8a aa 4d 0f b7 23 27 f6 eb 12 f8 ea "
    "17 b7 cf 52 57 cb 51 cf 1b 14 fd 6f 84 38 b5 24 "
    "11 cf 7a 75 7a bb 78 74 dc bc 42 f0 17 3f 5e eb "
    "74 77 04 4e 8c af 23 dc 65 df a5 65 dd 7d f4 3c "
    "4c 95 bd eb 65 1c f4 24 5d 82 18 fb 50 86 b8 53 "
    "e0 4e 36 96 1f b7 cb aa af ea cb 20 27 30 2a ae "
    "b9 07 40 df 12 75 c9 09 82 9c 30 80 5d 8f 0d 09 "
    "a1 64 ec 91 d8 8a 50 1f 40 5d f7 08 2a f8 60 62 "
    "a0 4a 8b ba 4a 6d 00 0a 93 32 12 e5 07 01 65 f5 "
    "ff e0 ae a7 81 d1 ba 25 62 61 b2 85 ad 7e 9d 3f "
    "49 89 26 e5 d5 ac 9f 0e d7 6e 47 94 16 84 c8 ff "
    "44 ea 04 40 e0 33 11 a3 5b 1e 82 ff 7a 69 e9 2f "
    "fb ea 9a c6 7b db b1 ff 97 76 56 f3 52 c2 3f 0f "
    "b6 ac 77 c4 bf 59 5e 80 74 bb f2 de 57 62 4c 1a "
    "ff 95 6d c7 04 a2 3b c4 1b 72 c7 6c 82 60 d1 0d "
)
DATA_TABLE = bytes.fromhex(
    "82 8b 7f 68 90 e0 44 09 19 3b 8e 5f c2 82 38 23 "
    "6d db 62 49 52 6e 21 df 51 6c 76 37 86 50 7d 48 "
    "1f 65 e7 52 6a 88 aa c1 32 2f f7 54 4c aa 6d 7e "
    "6d a9 8c 0d 3f ff 6c 09 b3 a5 af df 98 02 b4 be "
    "6d 69 0d 42 73 e4 34 50 07 30 79 41 2f 08 3f 42 "
    "73 a7 68 fa ee 88 0e 6e a4 70 74 22 16 ae 3c 81 "
    "14 a1 da 7f d3 7c 48 7d 3f 46 fb 6d 92 25 17 36 "
    "26 db df 5a 87 91 6f d6 cd d4 ad 4a 29 dd 7d 59 "
    "bd 15 34 53 b1 d8 50 11 83 79 66 21 9e 87 5b 24 "
    "2f 4f d7 73 34 a2 f7 09 d5 d9 42 9d f8 15 df 0e "
    "10 cc 05 04 35 81 b2 d5 7a d2 a0 a5 7b b8 75 d2 "
    "35 0b 39 8f 1b 44 0e ce 66 87 1b 64 ac e1 ca 67 "
    "b4 ce 33 db 89 fe d8 8e cd 58 92 41 50 40 cb 08 "
    "e1 15 ee f4 64 fe 1c ee 25 e7 21 e6 6c c6 a6 2e "
    "52 23 a7 20 d2 d7 28 07 23 14 24 3d 45 a5 c7 90 "
    "db 77 dd ea 38 59 89 32 bc 00 3a 6d 61 4e db 29 "
)


def crc_table():
    table = []
    for k in range(256):
        crc = k << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
        table.append(crc)
    return table


CRC_TABLE = crc_table()


def checksum16(data):
    # The protocol mixes each byte in after the table step.
    crc = 0
    for byte in data:
        crc = CRC_TABLE[crc >> 8] ^ ((crc << 8) & 0xFFFF) ^ byte
    return crc


def unscramble(data, key, table, period):
    step, start = key & 0xFF, key >> 8
    if step == 0:
        return bytes(data)
    out = bytearray(data)
    for i in range(len(out)):
        out[i] = (out[i] - table[start] - i % period) & 0xFF
        start = (start + step) & 0xFF
    return bytes(out)


def scramble(data, key, table, period):
    step, start = key & 0xFF, key >> 8
    out = bytearray(data)
    for i in range(len(out)):
        out[i] = (out[i] + table[start] + i % period) & 0xFF
        start = (start + step) & 0xFF
    return bytes(out)


def read_header(datagram):
    key = datagram[0] << 8 | datagram[1]
    plain = datagram[:2] + unscramble(datagram[2:20], key, HEADER_TABLE, 5)
    return [plain[2 * i] << 8 | plain[2 * i + 1] for i in range(10)]


def make_datagram(words, data):
    header_key = random.randint(1, 0x7F) << 8 | random.randint(1, 0xFF)
    data_key = random.randint(1, 0x7F) << 8 | random.randint(1, 0xFF)
    words = [header_key] + words[1:8] + [data_key, words[9]]
    plain = b"".join(bytes([w >> 8, w & 0xFF]) for w in words)
    header = plain[:2] + scramble(plain[2:], header_key, HEADER_TABLE, 5)
    return header + scramble(data, data_key, DATA_TABLE, 72)


def answer(sock, sender, request_id, text, part_size, order):
    parts = [text[i:i + part_size] for i in range(0, len(text), part_size)] or [b""]
    checksum = checksum16(text)
    datagrams = []
    for number, part in enumerate(parts):
        words = [0, 0, 3, request_id, len(text), len(part), len(parts), number, 0, checksum]
        datagrams.append(make_datagram(words, part))
    if order == "reverse":
        datagrams.reverse()
    for datagram in datagrams:
        sock.sendto(datagram, sender)


def serve(sock, text, part_size, order):
    while True:
        datagram, sender = sock.recvfrom(65536)
        if len(datagram) < 20:
            print("junk " + datagram.hex(), flush=True)
            continue
        words = read_header(datagram)
        _, zero, command, request_id, total, length, count, number, data_key, checksum = words
        if zero != 0 or command not in (1, 2) or length != len(datagram) - 20 or count != 1 or number != 0:
            print("junk " + datagram.hex(), flush=True)
            continue
        data = unscramble(datagram[20:], data_key, DATA_TABLE, 72)
        verdict = "ok" if checksum16(data) == checksum else "bad"
        print("got %d %d %s" % (command, request_id, verdict), flush=True)
        if verdict == "ok":
            answer(sock, sender, request_id, text, part_size, order)


def main():
    with open(sys.argv[1], "rb") as f:
        text = f.read()
    part_size = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    order = sys.argv[3] if len(sys.argv) > 3 else "reverse"
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print(sock.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(sock, text, part_size, order), daemon=True).start()
    sys.stdin.read()  # the test closed our stdin or ended
    os._exit(0)


if __name__ == "__main__":
    main()
