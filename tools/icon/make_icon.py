#!/usr/bin/env python3
"""Draws Icon.png: a receiver's channel bars under an orbit, 64 x 64 RGBA.

Standard library only, so anyone can redraw it: python3 tools/icon/make_icon.py
"""
import math
import struct
import zlib

SIZE = 64
NAVY = (20, 36, 74, 255)
ORBIT = (235, 200, 60, 255)
BARS = [(10, (70, 180, 90)), (22, (230, 210, 60)), (30, (70, 180, 90)),
        (16, (80, 200, 220)), (26, (70, 180, 90))]


def pixel(x, y):
    # Rounded square background.
    r = 10
    cx = min(max(x, r), SIZE - 1 - r)
    cy = min(max(y, r), SIZE - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    # Channel bars along the bottom.
    for i, (height, colour) in enumerate(BARS):
        left = 9 + i * 10
        if left <= x < left + 7 and 54 - height <= y < 54:
            return colour + (255,)
    if 55 <= y < 57 and 7 <= x < 57:
        return (200, 210, 230, 255)
    # An elliptic orbit with a satellite dot.
    ex, ey = (x - 32) / 24.0, (y - 20) / 9.0
    if abs(math.hypot(ex, ey) - 1.0) < 0.07:
        return ORBIT
    if (x - 50) ** 2 + (y - 14) ** 2 <= 9:
        return (255, 255, 255, 255)
    return NAVY


def chunk(tag, data):
    body = tag + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    rows = b"".join(b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y))
                    for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    with open("Icon.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
