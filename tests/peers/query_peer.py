#!/usr/bin/env python3
"""Scripted game-server peer for the query tests, on 127.0.0.1 only.

Usage: query_peer.py SCRIPT.json

Prints the port it answers on as the first line of stdout and the port of
its second socket as the second line ("second PORT"); then one line
"got HEX" for every datagram it receives. Ends when stdin closes.

The script is a JSON object {"rules": [RULE, ...]}. The first rule whose
"request" (hexadecimal) is a prefix of a received datagram answers it:
  "replies":  list of {"data": HEX,
                       "delay_ms": wait before sending (default 0),
                       "copies": how many times to send it (default 1),
                       "second_port": send from the second socket}
  "order":    "as-is" (default) or "reverse"
  "split":    cut every reply into pieces of at most this many bytes, each
              sent as its own datagram (for tests of cut answers)
A datagram that no rule matches gets no answer.
"""
import json
import os
import socket
import sys
import threading
import time


def load_rules(path):
    with open(path, "r", encoding="utf-8") as f:
        script = json.load(f)
    rules = []
    for rule in script.get("rules", []):
        replies = []
        for reply in rule.get("replies", []):
            replies.append({
                "data": bytes.fromhex(reply.get("data", "")),
                "delay": reply.get("delay_ms", 0) / 1000.0,
                "copies": max(0, int(reply.get("copies", 1))),
                "second": bool(reply.get("second_port", False)),
            })
        if rule.get("order") == "reverse":
            replies.reverse()
        rules.append((bytes.fromhex(rule.get("request", "")), replies, int(rule.get("split", 0))))
    return rules


def answer(rules, main, second, data, sender):
    for request, replies, split in rules:
        if not data.startswith(request):
            continue
        for reply in replies:
            if reply["delay"]:
                time.sleep(reply["delay"])
            sock = second if reply["second"] else main
            payload = reply["data"]
            pieces = [payload[i:i + split] for i in range(0, len(payload), split)] if split > 0 else [payload]
            for _ in range(reply["copies"]):
                for piece in pieces:
                    sock.sendto(piece, sender)
        return


def serve(rules, main, second):
    while True:
        data, sender = main.recvfrom(65536)
        print("got " + data.hex(), flush=True)
        threading.Thread(target=answer, args=(rules, main, second, data, sender), daemon=True).start()


def main():
    rules = load_rules(sys.argv[1])
    main_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    main_sock.bind(("127.0.0.1", 0))
    second = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    second.bind(("127.0.0.1", 0))
    print(main_sock.getsockname()[1], flush=True)
    print("second %d" % second.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(rules, main_sock, second), daemon=True).start()
    sys.stdin.read()  # the test closed our stdin or ended
    os._exit(0)


if __name__ == "__main__":
    main()
