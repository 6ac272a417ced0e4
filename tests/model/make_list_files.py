#!/usr/bin/env python3
"""Writes native server list files of a few format versions from the file
table, for the list reader's tests. The entries are the records of
make_entry_records.py moved to other addresses."""
import sys
from pathlib import Path

from make_entry_records import cstr, i8, i16, i32, u32, i64, record


def entry(v: int, host: bytes, ip: bytes, name: bytes = b'Name') -> bytes:
    """The generator's record with another host text and IPv4 and server name."""
    old = cstr(b'10.0.0.1') + (bytes([10, 0, 0, 1]) if v >= 12 else b'')
    rec = record(v)
    assert rec.startswith(old)
    rec = cstr(host) + (ip if v >= 12 else b'') + rec[len(old):]
    if v >= 2: rec = rec.replace(cstr(b'Name'), cstr(name), 1)
    if v <= 8: return rec
    b = bytearray(rec)
    for i in range(len(b) - 1, 0, -1):
        b[i] ^= rec[i - 1]
    return u32(len(b)) + bytes(b)


def header(v: int, list_type: int) -> bytes:
    out = i32(v)
    if v >= 6: out += cstr(b'Old list')
    if v >= 13:
        out += i8(list_type)
        if list_type == 1:
            # periodic, auto-delete, one game with two port ranges
            out += i8(1) + i8(1) + i8(1) + u32(3) + i16(2) + u32(27015 | 27020 << 16) + u32(28000 | 28000 << 16)
    if v >= 19:
        # filter version 2: max ping 90, mod "cstrike", one add-on
        out += i32(2) + cstr(b'f') + i8(1) + i16(90) + u32(0) + cstr(b'')
        out += b''.join(i32(-1) for _ in range(14)) + u32(0) + cstr(b'cstrike') + cstr(b'') + u32(1) + cstr(b'amx') + i8(1)
        # search: game 4, mod, map, country, three ranges, flags
        out += u32(4) + cstr(b'tfc') + cstr(b'2fort') + cstr(b'DE') + b''.join(i32(x) for x in (1, 2, 3, 4, 5, 6)) + u32(9)
    if v >= 21: out += i8(1) + i8(12)
    if v >= 25: out += i64(777) + u32(3) + cstr(b'http://127.0.0.1/list.txt')
    return out


def list_file(v: int) -> bytes:
    entries = [
        entry(v, b'10.0.0.1', bytes([10, 0, 0, 1]), b'First'),
        entry(v, b'10.0.0.2', bytes([10, 0, 0, 2]), b'Second'),
        entry(v, b'10.0.0.1', bytes([10, 0, 0, 1]), b'Again'),   # duplicate: merged
        entry(v, b'', bytes([0, 0, 0, 0]), b'Broken'),            # invalid: dropped
    ]
    return header(v, 1 if v >= 24 else 0) + i16(len(entries)) + b''.join(entries)


if __name__ == '__main__':
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for v in (5, 12, 18, 24):
        (out / f'list.sl{v:02d}').write_bytes(list_file(v))
    # A host name without its IPv4 (version 11): left for the resolver.
    named = i32(11) + cstr(b'Named') + i16(1) + entry(11, b'game.example.invalid', b'')
    (out / 'named.sl11').write_bytes(named)
