#!/usr/bin/env python3
"""Draws the program's icons (assets/icons/app-icon.png and tray-urgent.png): a rounded
square in a blue-to-teal gradient holding a white ring around a dot; the urgent variant adds a
red dot at the bottom right. Standard library only; run again after changing the drawing."""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 512


def inside_rounded_square(x, y, margin=24, radius=104):
    lo, hi = margin, SIZE - margin
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and lo <= x <= hi and lo <= y <= hi


def pixel(x, y, urgent):
    px, py = x + 0.5, y + 0.5
    if urgent and (px - 420) ** 2 + (py - 420) ** 2 <= 84 ** 2:
        if (px - 420) ** 2 + (py - 420) ** 2 >= 72 ** 2:
            return (255, 255, 255, 255)
        return (224, 36, 36, 255)
    if not inside_rounded_square(px, py):
        return (0, 0, 0, 0)
    t = (px + py) / (2 * SIZE)
    base = (int(30 + 10 * t), int(64 + 110 * t), int(160 - 10 * t), 255)
    r = math.hypot(px - 256, py - 256)
    if 118 <= r <= 150 or r <= 56:
        return (255, 255, 255, 255)
    return base


def png(urgent):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y, urgent))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets" / "icons")
    out.mkdir(parents=True, exist_ok=True)
    (out / "app-icon.png").write_bytes(png(False))
    (out / "tray-urgent.png").write_bytes(png(True))


if __name__ == "__main__":
    main()
