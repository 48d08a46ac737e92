#!/usr/bin/env python3
"""Draws the position-source status icons (PNG resources 168, 170 and 206):
a receiver dot with two signal arcs, green while the source delivers, amber
and grey for the two blink phases, as <folder>/<resource>.png (the folder must
exist)."""
import argparse
import math
import struct
import zlib

SIZE = 48
SAMPLES = 4  # per axis, for smooth edges


def covered(x, y, arcs):
    cx, cy = SIZE * 0.3, SIZE * 0.7
    d = math.hypot(x - cx, y - cy)
    if d <= SIZE * 0.11:
        return True
    ang = math.degrees(math.atan2(cy - y, x - cx))
    if not (0 <= ang <= 90):
        return False
    return any(abs(d - r * SIZE) <= SIZE * 0.045 for r in arcs)


def icon(rgb, arcs):
    rows = []
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            hits = sum(covered(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES, arcs)
                       for i in range(SAMPLES) for j in range(SAMPLES))
            row += bytes(rgb) + bytes([round(255 * hits / SAMPLES ** 2)])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    ap = argparse.ArgumentParser(prog="make_status_icons.py", description=__doc__)
    ap.add_argument("folder", help="where the icons are written")
    out = ap.parse_args().folder
    arcs = (0.3, 0.5)
    for name, rgb, shown in (("168", (40, 200, 90), arcs), ("206", (255, 170, 0), arcs), ("170", (150, 150, 150), ())):
        with open(f"{out}/{name}.png", "wb") as f:
            f.write(icon(rgb, shown))


if __name__ == "__main__":
    main()
