#!/bin/sh
# Remakes the BMP test pictures from the source pictures (*.ppm) beside this
# script. ImageMagick writes every form it can; the forms no encoder here
# writes (RLE4, RLE8 with absolute runs and deltas, bit fields after a 40-byte
# header, 16 bits without bit fields, top-down rows) are built byte by byte.
set -e
cd "$(dirname "$0")"
im=/usr/bin/convert
$im two.ppm -type Palette BMP3:p1.bmp
$im few.ppm -type Palette BMP3:p4.bmp
$im many.ppm -type Palette -compress None BMP3:p8.bmp
$im many.ppm -type Palette -compress RLE BMP3:rle8.bmp
$im true.ppm -type TrueColor BMP3:b24.bmp
$im true.ppm -alpha on -define bmp:format=bmp4 BMP:b32v4.bmp
$im true.ppm -define bmp:subtype=RGB565 BMP:b565v5.bmp
$im true.ppm -define bmp:subtype=RGB555 BMP:b555v5.bmp
$im few.ppm -type Palette BMP2:os2.bmp
$im many.ppm -type Palette -compress None BMP:v5pal.bmp
python3 - <<'PY'
import struct

def ppm(name):
    data = open(name, 'rb').read().split(b'\n', 3)
    w, h = map(int, data[1].split())
    px = data[3]
    return w, h, [tuple(px[i:i + 3]) for i in range(0, len(px), 3)]

def bmp(name, w, h, bits, comp, palette, pixels, extra=b'', top_down=False):
    info = struct.pack('<IiiHHIIiiII', 40, w, -h if top_down else h, 1, bits, comp, len(pixels), 2835, 2835,
                       len(palette), 0)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + len(info) + len(extra) + len(pal)
    open(name, 'wb').write(b'BM' + struct.pack('<IHHI', off + len(pixels), 0, 0, off) + info + extra + pal + pixels)

def pad(row):
    return row + b'\0' * (-len(row) % 4)

w, h, px = ppm('true.ppm')
rows = [px[y * w:(y + 1) * w] for y in range(h)][::-1]
# Channels scaled as ImageMagick scales them: value * max / 255, rounded down.
p565 = lambda c: (c[0] * 31 // 255) << 11 | (c[1] * 63 // 255) << 5 | c[2] * 31 // 255
p555 = lambda c: (c[0] * 31 // 255) << 10 | (c[1] * 31 // 255) << 5 | c[2] * 31 // 255
bmp('bf565.bmp', w, h, 16, 3, [], b''.join(pad(b''.join(struct.pack('<H', p565(c)) for c in r)) for r in rows),
    extra=struct.pack('<III', 0xF800, 0x07E0, 0x001F))
bmp('rgb555.bmp', w, h, 16, 0, [], b''.join(pad(b''.join(struct.pack('<H', p555(c)) for c in r)) for r in rows))
bmp('topdown24.bmp', w, h, 24, 0, [],
    b''.join(pad(b''.join(bytes((c[2], c[1], c[0])) for c in r)) for r in rows[::-1]), top_down=True)

# RLE8, 9 x 5, bottom row first: runs, odd absolute runs (3 and 5, each with
# a padding byte), a delta over pixels left at index 0, end-of-line codes.
pal6 = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (128, 64, 32)]
rle8 = bytes([
    3, 1, 0, 3, 2, 3, 4, 0, 2, 5, 0, 0,   # row 0: 1 1 1 2 3 4 5 5 0
    0, 5, 1, 2, 3, 4, 5, 0, 4, 4, 0, 0,   # row 1: 1 2 3 4 5 4 4 4 4
    2, 3, 0, 2, 3, 1, 2, 2, 0, 0,         # row 2: 3 3, then 3 right and 1 up: row 3 gets 2 2 at 5-6
    0, 3, 5, 4, 3, 0, 6, 1,               # row 4: 5 4 3 1 1 1 1 1 1
    0, 1,
])
bmp('rle8_hand.bmp', 9, 5, 8, 1, pal6, rle8)

# RLE4, 11 x 4, nibbles high first: alternating runs, odd absolute runs of
# 3 pixels (2 bytes) and 5 pixels (3 bytes and a padding byte), a delta.
pal16 = [((i * 17) % 256, (i * 50) % 256, (255 - i * 16) % 256) for i in range(16)]
rle4 = bytes([
    5, 0x12, 0, 3, 0x34, 0x50, 3, 0xFF, 0, 0,           # row 0: 1 2 1 2 1 3 4 5 F F F
    0, 5, 0x67, 0x89, 0xA0, 0, 6, 0xBC, 0, 0,           # row 1: 6 7 8 9 A B C B C B C
    0, 2, 4, 1, 4, 0xDE,                                # 4 right, 1 up: row 3 gets D E D E at 4-7
    0, 1,
])
bmp('rle4_hand.bmp', 11, 4, 4, 2, pal16, rle4)
PY
