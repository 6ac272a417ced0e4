#!/usr/bin/env python3
"""Fake master server for the master-client tests, on 127.0.0.x only.

First line of stdout: "<tcp port> <udp port> <echo port>". The TCP listener
and the UDP socket are on 127.0.0.1; three address-echo sockets answer
"GETIP" on 127.0.0.2, 127.0.0.3 and 127.0.0.4, all on the echo port.

Every frame and datagram received is printed as one line:
  tcp <sender> <hex of the unscrambled message>
  udp <sender> <hex of the unscrambled message>
  echo <own address> <sender> <hex as received>
A frame or datagram that is not a scrambled message prints "raw" before its
hex. Ends when stdin closes.

Commands, one JSON object a line on stdin ("hex" fields are hexadecimal):
  {"tcp": hex}                      scramble, frame and send to the connection
  {"tcp": hex, "split": [n, ...]}   the same frame written in pieces cut at n...
  {"tcp": [hex, hex, ...]}          several frames in one write
  {"tcp": hex, "repeat": n}         the same frame n times, in writes of about
                                    a megabyte
  {"tcp_raw": hex}                  bytes as they are
  {"tcp_raw": hex, "seconds": s}    the same bytes again and again, as fast as
                                    the connection takes them, until s seconds
                                    passed; then "sent <n>" (the times written)
  {"udp": hex, "port": n}           scramble and send to 127.0.0.1:n (default:
                                    the last UDP sender)
  {"udp_raw": hex, "port": n}       bytes as they are
  {"close": true}                   close the TCP connection
  {"list_reply": hex}               answer the next list request (type 1) on
                                    TCP with this message, framed, and close
  {"login_reply": [hex, ...]}       answer the next login (type 5) with these
                                    messages, framed, in one write
  {"random": n}                     the random byte of later scrambling
  {"frames": true}                  also print each TCP frame whole, as
                                    "frame <sender> <hex>", before its line
  {"echo_raw": hex, "from": a, "port": n}
                                    bytes as they are from the echo socket
                                    on address a to 127.0.0.1:n
  {"hello_key": hex}                the 48-byte key of the hello's brand text
A hello datagram (type 0C) also prints, after its line,
  hello <id hex> <version hex> <update type> <vendor> <signature> <brand hex>
with the brand text decoded by the key.
Every command is acknowledged with the line "ok".
"""
import json
import os
import random
import socket
import sys
import threading
import time

lock = threading.Lock()
state = {"conn": None, "udp_peer": None, "list_reply": None, "login_reply": None, "random": None, "frames": False,
         "hello_key": b"q7Vx!2hM9#lP4@zR8$tB3&nK6*wD1%fY5^gC0+jS7=uE2?rA", "echo": {}}


def say(line):
    with lock:
        try:
            print(line, flush=True)
        except OSError:
            os._exit(0)  # the test has stopped reading: it is done with us


def scramble(message):
    """01, a random byte, then the bytes from the third on and the first two,
    each XORed with the scrambled byte before it."""
    if len(message) < 2:
        raise ValueError("a message has at least two bytes")
    r = state["random"] if state["random"] is not None else random.randrange(256)
    plain = message[2:] + message[:2]
    out = bytearray([1, r])
    for byte in plain:
        out.append(out[-1] ^ byte)
    return bytes(out)


def unscramble(data):
    """None when data is not a scrambled message."""
    if len(data) < 2 or data[0] != 1:
        return None
    plain = bytes(data[i] ^ data[i - 1] for i in range(2, len(data)))
    return plain[-2:] + plain[:-2]


def frame(message):
    body = scramble(message)
    return (len(body) + 4).to_bytes(4, "little") + body


def describe(kind, sender, data, message):
    where = "%s:%d" % sender
    if message is None:
        say("%s %s raw %s" % (kind, where, data.hex()))
    else:
        say("%s %s %s" % (kind, where, message.hex()))


def serve_connection(conn, sender):
    buffered = b""
    while True:
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data:
            say("tcp %s:%d closed" % sender)
            return
        buffered += data
        while len(buffered) >= 4:
            length = int.from_bytes(buffered[:4], "little")
            if length < 4:
                say("tcp %s:%d raw %s" % (sender + (buffered.hex(),)))
                buffered = b""
                break
            if length > len(buffered):
                break
            if state["frames"]:
                say("frame %s:%d %s" % (sender + (buffered[:length].hex(),)))
            body, buffered = buffered[4:length], buffered[length:]
            message = unscramble(body)
            describe("tcp", sender, body, message)
            login = state["login_reply"]
            if message and message[0] == 5 and login is not None:
                state["login_reply"] = None
                conn.sendall(b"".join(frame(m) for m in login))
            reply = state["list_reply"]
            if message and message[0] == 1 and reply is not None:
                state["list_reply"] = None
                conn.sendall(frame(reply))
                conn.close()
                return


def serve_tcp(listener):
    while True:
        conn, sender = listener.accept()
        state["conn"] = conn
        threading.Thread(target=serve_connection, args=(conn, sender), daemon=True).start()


def describe_hello(message):
    """The hello's fields; None when they do not fit the message."""
    try:
        at = 1
        id_length = message[at]
        ident = message[at + 1:at + 1 + id_length]
        at += 1 + id_length
        end = message.index(0, at)
        version = message[at:end]
        at = end + 1
        update, vendor = message[at], message[at + 1]
        signature = int.from_bytes(message[at + 2:at + 6], "little")
        at += 6
        brand_length = message[at]
        coded = message[at + 1:at + 1 + brand_length]
        if len(coded) != brand_length or at + 1 + brand_length != len(message):
            return None
        key = state["hello_key"]
        brand = bytes((b - key[i]) % 256 for i, b in enumerate(coded))
        return "hello %s %s %d %d %d %s" % (ident.hex(), version.hex(), update, vendor, signature, brand.hex())
    except (IndexError, ValueError):
        return None


def serve_udp(sock):
    while True:
        data, sender = sock.recvfrom(65536)
        state["udp_peer"] = sender
        message = unscramble(data)
        describe("udp", sender, data, message)
        if message and message[0] == 0x0C:
            say(describe_hello(message) or "hello malformed")


def serve_echo(sock, own):
    while True:
        data, sender = sock.recvfrom(65536)
        say("echo %s %s:%d %s" % (own, sender[0], sender[1], data.hex()))
        if data == b"GETIP":
            sock.sendto(b"GETIP\0" + sender[1].to_bytes(2, "big") + socket.inet_aton(sender[0]), sender)


def bind_echo_sockets():
    """One port free on all three addresses."""
    for _ in range(50):
        socks = []
        try:
            first = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            socks.append(first)
            first.bind(("127.0.0.2", 0))
            port = first.getsockname()[1]
            for host in ("127.0.0.3", "127.0.0.4"):
                sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(sock)
                sock.bind((host, port))
            return port, socks
        except OSError:
            for sock in socks:
                sock.close()
    raise OSError("no echo port free on 127.0.0.2-4")


def send_tcp(data, split=None):
    conn = state["conn"]
    if conn is None:
        raise ValueError("no TCP connection")
    cuts = [0] + list(split or []) + [len(data)]
    for start, end in zip(cuts, cuts[1:]):
        conn.sendall(data[start:end])
        if end != len(data):
            time.sleep(0.05)


def run(command, udp):
    if "random" in command:
        state["random"] = command["random"]
    if "frames" in command:
        state["frames"] = bool(command["frames"])
    if "tcp" in command:
        value = command["tcp"]
        if isinstance(value, list):
            send_tcp(b"".join(frame(bytes.fromhex(m)) for m in value))
        elif "repeat" in command:
            framed = frame(bytes.fromhex(value))
            per_write = max(1, (1 << 20) // len(framed))
            left = command["repeat"]
            while left > 0:
                send_tcp(framed * min(left, per_write))
                left -= per_write
        else:
            send_tcp(frame(bytes.fromhex(value)), command.get("split"))
    if "tcp_raw" in command:
        data = bytes.fromhex(command["tcp_raw"])
        end = time.monotonic() + command.get("seconds", 0)
        send_tcp(data)
        times = 1
        while time.monotonic() < end:
            send_tcp(data)
            times += 1
        if "seconds" in command:
            say("sent %d" % times)
    for key, scrambled in (("udp", True), ("udp_raw", False)):
        if key in command:
            data = bytes.fromhex(command[key])
            target = ("127.0.0.1", command["port"]) if "port" in command else state["udp_peer"]
            udp.sendto(scramble(data) if scrambled else data, target)
    if command.get("close") and state["conn"] is not None:
        state["conn"].shutdown(socket.SHUT_RDWR)
        state["conn"].close()
        state["conn"] = None
    if "hello_key" in command:
        state["hello_key"] = bytes.fromhex(command["hello_key"])
    if "echo_raw" in command:
        state["echo"][command["from"]].sendto(bytes.fromhex(command["echo_raw"]), ("127.0.0.1", command["port"]))
    if "list_reply" in command:
        state["list_reply"] = bytes.fromhex(command["list_reply"])
    if "login_reply" in command:
        state["login_reply"] = [bytes.fromhex(m) for m in command["login_reply"]]


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    echo_port, echo_socks = bind_echo_sockets()
    say("%d %d %d" % (listener.getsockname()[1], udp.getsockname()[1], echo_port))
    threading.Thread(target=serve_tcp, args=(listener,), daemon=True).start()
    threading.Thread(target=serve_udp, args=(udp,), daemon=True).start()
    for sock in echo_socks:
        state["echo"][sock.getsockname()[0]] = sock
        threading.Thread(target=serve_echo, args=(sock, sock.getsockname()[0]), daemon=True).start()
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            run(json.loads(line), udp)
            say("ok")
        except (ValueError, OSError, TypeError, KeyError) as error:
            say("error %s" % error)
    os._exit(0)  # the test closed our stdin or ended


if __name__ == "__main__":
    main()
