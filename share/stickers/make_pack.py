#!/usr/bin/env python3
"""Draws the doodle stickers we ship and packs them into Doodles.zip beside this script.

Each doodle is a small RGBA PNG drawn from simple shapes with a soft edge; run it again after
changing a drawing. Only the standard library is used.
"""
import math
import os
import struct
import zipfile
import zlib

SIZE = 96


def png(pixels):
    raw = b"".join(b"\0" + bytes(row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def draw(inside, colour, line=(38, 50, 79)):
    """`inside(x, y)` is a signed distance: negative inside the shape."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = inside(x + 0.5, y + 0.5)
            if d < -3:
                rgb = colour
            else:
                rgb = line
            alpha = max(0.0, min(1.0, 0.5 - d))
            row.extend([*rgb, round(alpha * 255)])
        rows.append(row)
    return rows


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def star(x, y):
    cx, cy = SIZE / 2, SIZE / 2 + 3
    a = math.atan2(y - cy, x - cx) + math.pi / 2
    k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
    reach = 22 + 22 * abs(1 - 2 * k) ** 1.6
    return math.hypot(x - cx, y - cy) - reach


def heart(x, y):
    """A square standing on a corner, with a round lobe on each of its two upper sides: a true
    distance, so the outline keeps one width all round."""
    cx, cy, side = SIZE / 2, 58, 40
    # The square in coordinates turned by 45 degrees.
    u, v = ((x - cx) + (y - cy)) / math.sqrt(2), ((y - cy) - (x - cx)) / math.sqrt(2)
    qu, qv = abs(u) - side / 2, abs(v) - side / 2
    square = math.hypot(max(qu, 0), max(qv, 0)) + min(max(qu, qv), 0)
    lobe = side / 2 / math.sqrt(2)
    left, right = circle(cx - lobe, cy - side / math.sqrt(2) + lobe, side / 2), circle(cx + lobe, cy - side / math.sqrt(2) + lobe, side / 2)
    return min(square, left(x, y), right(x, y))


def cloud(x, y):
    parts = [circle(30, 56, 18), circle(50, 44, 24), circle(70, 56, 17), lambda x, y: max(abs(x - 50) - 26, abs(y - 64) - 10)]
    return min(p(x, y) for p in parts)


def smile(x, y):
    face = circle(48, 48, 40)(x, y)
    eyes = min(circle(35, 38, 5)(x, y), circle(61, 38, 5)(x, y))
    mouth = abs(math.hypot(x - 48, y - 50) - 22) - 2.5 if y > 58 else 99
    return max(face, -min(eyes, mouth) - 3) if min(eyes, mouth) < 0 else face


DOODLES = {
    "1 star.png": (star, (255, 214, 92)),
    "2 heart.png": (heart, (242, 143, 168)),
    "3 cloud.png": (cloud, (222, 236, 250)),
    "4 smile.png": (smile, (135, 196, 115)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with zipfile.ZipFile(os.path.join(here, "Doodles.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, (shape, colour) in DOODLES.items():
            info = zipfile.ZipInfo("Doodles/" + name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, png(draw(shape, colour)))


if __name__ == "__main__":
    main()
