#!/usr/bin/env python3
"""Draws the program icon (a chip with a download arrow) as a 32x32, 16-colour .ico for
Windows, and the same drawing as PNGs in the hicolor sizes for Linux desktops.

Run it again after changing the drawing: python3 scripts/make_icon.py
"""
import os
import struct
import zlib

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


# The sizes of the hicolor theme that desktops look up for an application icon.
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def scaled(px, size):
    """RGBA rows at `size`: each pixel the average of the drawing's area it covers (8x8
    samples), so small sizes keep the outline and large ones stay sharp."""
    rows = []
    n = 8
    for ty in range(size):
        row = bytearray()
        for tx in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    x = int((tx + (sx + 0.5) / n) * SIZE / size)
                    y = int((ty + (sy + 0.5) / n) * SIZE / size)
                    index = px[y][x]
                    if index:
                        cr, cg, cb = PALETTE[index]
                        r, g, b, a = r + cr, g + cg, b + cb, a + 1
            row += bytes((r // a, g // a, b // a, 255 * a // (n * n)) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    size = len(rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    root = os.path.join(os.path.dirname(__file__), "..")
    px = draw()
    with open(os.path.join(root, "src", "app", "win32", "downloader.ico"), "wb") as f:
        f.write(ico(px))
    icons = os.path.join(root, "packaging", "linux", "icons")
    os.makedirs(icons, exist_ok=True)
    for size in PNG_SIZES:
        with open(os.path.join(icons, f"{size}x{size}.png"), "wb") as f:
            f.write(png(scaled(px, size)))
