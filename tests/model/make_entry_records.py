#!/usr/bin/env python3
"""Writes server list entry records of every format version 0 to 28 from the
record table, for the entry reader's tests. Each file is one framed record
(blob from version 9 on, not scrambled below it)."""
import struct
import sys
from pathlib import Path


def cstr(text: bytes) -> bytes:
    assert len(text) < 255
    return bytes([len(text)]) + text


def i8(v): return struct.pack('<B', v)
def i16(v): return struct.pack('<H', v)
def s16(v): return struct.pack('<h', v)
def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def i64(v): return struct.pack('<q', v)
def f32(v): return struct.pack('<f', v)


def record(v: int) -> bytes:
    # The address holds the query port for V <= 17 (the reader swaps back).
    port, query = (27016, 27015) if v <= 17 else (27015, 27016)
    out = cstr(b'10.0.0.1') + (bytes([10, 0, 0, 1]) if v >= 12 else b'') + u32(port)
    if v <= 1: return out
    out += cstr(b'Name') + i32(1) + i32(0) + cstr(b'pw')
    if v <= 2: return out
    out += cstr(b'note') + i32(42) + f32(40.5) + cstr(b'de_dust') + cstr(b'cstrike') + cstr(b'Counter-Strike')
    if v <= 7: out += i32(1)
    out += (i8(10) + i8(20)) if v <= 13 else (i16(10) + i16(20))
    out += b'\0\0\0' if v <= 17 else i32(2) + i32(2)
    out += i8(1)
    if v <= 18: out += i8(1)
    if v <= 3: return out
    out += i32(3) + i64(1000)
    if v <= 7: out += i32(1)
    rules = [(b'hostport', str(query).encode()), (b'mp_roundtime', b'3')]
    out += i32(len(rules)) + b''.join(cstr(n) + cstr(x) for n, x in rules)
    out += i32(0) * 4 + cstr(b'')
    if v <= 4: return out
    out += i64(500) + i64(2000) + i64(3000)
    player = i8(1) + cstr(b'Bob') + i32(7) + u32(60)
    if v >= 16: player += i32(1) + i32(9) + struct.pack('<h', 50) + cstr(b'CT')
    if v >= 25: player += s16(0)
    out += s16(1) + player
    if v <= 6: return out
    out += i32(1) + i32(1) + i32(0) + cstr(b'rc')
    if v <= 7: return out
    out += i32(1) + i32(0)
    if v <= 8: return out
    out += i32(1) + i32(0) + cstr(b'key') + cstr(b'adm')
    if v <= 9: return out
    out += i32(1)
    if v <= 10: return out
    out += i64(4000) + i32(1) + cstr(b'de_dust') + cstr(b'de_dust')
    if v <= 12: return out
    out += i16(query)
    if v <= 13: return out
    out += cstr(b'1.6')
    if v <= 14: return out
    out += cstr(b'ctf')
    if v <= 16: return out
    out += i64(5000)
    if v <= 17: return out
    out += i8(1) + s16(1) + cstr(b'm1') + cstr(b'first') + i64(0) + cstr(b'-nojoy')
    if v <= 19: return out
    out += i32(1) + cstr(b'Team') + cstr(b'Red')
    if v <= 21: return out
    out += cstr(b'admin') + i16(27020)
    if v <= 22: return out
    out += i64(6000) + b''.join(i32(x) for x in (30, 125, 50, -1, 0, -1, 0, -1))
    out += i16(2) + i16(1) + i8(100)
    if v >= 27:
        out += s16(2) + cstr(b'AMX') + cstr(b'1.0') + i32(0) + cstr(b'') + cstr(b'VAC') + cstr(b'2') + i32(1) + cstr(b'')
    else:
        out += s16(2) + cstr(b'AMX') + cstr(b'1.0') + i8(1) + cstr(b'VAC') + cstr(b'2') + i8(0)
    if v <= 24: return out
    out += s16(0)
    if v >= 28: out += cstr(b'de_nuke')
    if v >= 26: out += u32(0xCCCCCCCC)
    return out


def framed(v: int) -> bytes:
    rec = record(v)
    if v <= 8: return rec
    b = bytearray(rec)
    for i in range(len(b) - 1, 0, -1):
        b[i] ^= rec[i - 1]
    return u32(len(b)) + bytes(b)


if __name__ == '__main__':
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for v in range(29):
        (out / f'entry_v{v:02d}.bin').write_bytes(framed(v))
