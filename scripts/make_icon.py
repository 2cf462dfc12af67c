#!/usr/bin/env python3
"""Draws the program icon (a chip with a download arrow) as a 32x32, 16-colour .ico.

Run it again after changing the drawing: python3 scripts/make_icon.py
"""
import os
import struct

SIZE = 32
# Palette index: 0 transparent (masked), 1 chip body, 2 pins, 3 arrow, 4 outline.
PALETTE = [(0, 0, 0), (40, 44, 52), (200, 200, 200), (30, 160, 60), (0, 0, 0)]


def draw():
    px = [[0] * SIZE for _ in range(SIZE)]
    for y in range(6, 26):
        for x in range(6, 26):
            edge = x in (6, 25) or y in (6, 25)
            px[y][x] = 4 if edge else 1
    for k in range(8, 25, 4):
        for d in range(2, 6):
            px[k][d] = px[k][SIZE - 1 - d] = 2
            px[k + 1][d] = px[k + 1][SIZE - 1 - d] = 2
    for y in range(9, 18):
        for x in range(14, 18):
            px[y][x] = 3
    for row, y in enumerate(range(18, 23)):
        for x in range(11 + row, 21 - row):
            px[y][x] = 3
    return px


def ico(px):
    xor = b""
    mask = b""
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = px[y]
        xor += bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if row[x] == 0 else 0)
        mask += struct.pack(">I", bits)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    palette += b"\0" * (64 - len(palette))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    image = header + palette + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(__file__), "..", "src", "app", "win32", "downloader.ico")
    with open(out, "wb") as f:
        f.write(ico(draw()))
