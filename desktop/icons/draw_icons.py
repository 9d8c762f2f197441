#!/usr/bin/env python3
"""Draws BrightDock's icon and writes it, next to this script, in the sizes we ship.

The icon is a blue disc on a dark navy field with a five-petal flower drawn as a white outline in
the middle of the disc. Every pixel is opaque: edges are smoothed by supersampling and blending the
colours, never through alpha, so the icon looks the same on any background.

Outputs (8-bit RGBA PNG, no interlace, no ancillary chunks, so re-running gives the same bytes):
  32x32.png        32 x 32, also the window icon the program embeds at build time
  128x128.png      128 x 128
  128x128@2x.png   256 x 256
  icon.ico         the three PNGs above as PNG-compressed ICO entries

Only the Python standard library is used.
"""

import math
import os
import struct
import zlib

NAVY = (11, 18, 32)
BLUE = (37, 99, 235)
WHITE = (255, 255, 255)

# Geometry in icon units: the icon spans [-1, 1] on both axes, y pointing down.
DISC_RADIUS = 0.88
PETALS = 5
PETAL_DISTANCE = 0.30  # from the centre of the disc to the centre of each petal
PETAL_LENGTH = 0.26  # semi-axis along the petal
PETAL_WIDTH = 0.145  # semi-axis across the petal
STROKE = 0.075  # outline width at large sizes
MIN_STROKE_PIXELS = 2.0  # keeps the outline readable at 32 x 32

SIZES = (32, 128, 256)
FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))


def _petal_frames():
    """Centre, axis direction and normal of each petal; the first one points straight up."""
    frames = []
    for k in range(PETALS):
        angle = -math.pi / 2 + k * 2 * math.pi / PETALS
        c, s = math.cos(angle), math.sin(angle)
        frames.append((PETAL_DISTANCE * c, PETAL_DISTANCE * s, c, s))
    return frames


PETAL_FRAMES = _petal_frames()


def ellipse_distance(u, v, a, b):
    """Approximate signed distance from (u, v) to the ellipse with semi-axes a and b.

    Uses |p/r| (|p/r| - 1) / |p/r^2|, which is exact on the boundary to first order and is all an
    outline a few pixels wide needs.
    """
    k0 = math.hypot(u / a, v / b)
    k1 = math.hypot(u / (a * a), v / (b * b))
    if k1 == 0.0:
        return -min(a, b)
    return k0 * (k0 - 1.0) / k1


def flower_distance(x, y):
    """Signed distance to the flower's silhouette: the union of the petals."""
    best = math.inf
    for cx, cy, c, s in PETAL_FRAMES:
        dx, dy = x - cx, y - cy
        along = dx * c + dy * s
        across = -dx * s + dy * c
        best = min(best, ellipse_distance(along, across, PETAL_LENGTH, PETAL_WIDTH))
    return best


def colour_at(x, y, half_stroke):
    if abs(flower_distance(x, y)) <= half_stroke:
        return WHITE
    if x * x + y * y <= DISC_RADIUS * DISC_RADIUS:
        return BLUE
    return NAVY


def render(size, samples=8):
    """Returns the icon as size x size RGBA rows (bytes, no padding)."""
    unit = 2.0 / size  # icon units per pixel
    half_stroke = max(STROKE, MIN_STROKE_PIXELS * unit) / 2
    # A pixel whose centre is farther than this from every edge is one colour throughout, so it
    # needs a single sample; the margin covers the pixel's half-diagonal with room to spare for
    # the approximate distance.
    margin = 2.0 * unit
    count = samples * samples
    offsets = [(i + 0.5) / samples for i in range(samples)]

    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            x = (px + 0.5) * unit - 1.0
            y = (py + 0.5) * unit - 1.0
            near_disc = abs(math.hypot(x, y) - DISC_RADIUS) < margin
            near_flower = abs(abs(flower_distance(x, y)) - half_stroke) < margin
            if not (near_disc or near_flower):
                row += bytes(colour_at(x, y, half_stroke)) + b"\xff"
                continue
            r = g = b = 0
            for oy in offsets:
                sy = (py + oy) * unit - 1.0
                for ox in offsets:
                    cr, cg, cb = colour_at((px + ox) * unit - 1.0, sy, half_stroke)
                    r += cr
                    g += cg
                    b += cb
            row += bytes(((r + count // 2) // count, (g + count // 2) // count,
                          (b + count // 2) // count, 255))
        rows.append(bytes(row))
    return rows


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_row(row, previous, bpp=4):
    """Picks, per row, the PNG filter with the smallest sum of absolute values (the usual rule)."""
    candidates = []
    n = len(row)
    for kind in range(5):
        out = bytearray(n)
        for i in range(n):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            predictor = (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]
            out[i] = (row[i] - predictor) & 0xFF
        score = sum(v if v < 128 else 256 - v for v in out)
        candidates.append((score, kind, out))
    score, kind, out = min(candidates, key=lambda t: (t[0], t[1]))
    return bytes([kind]) + bytes(out)


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rows):
    """8-bit RGBA, no interlace, only IHDR, IDAT and IEND."""
    height = len(rows)
    width = len(rows[0]) // 4
    raw = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        raw += _filter_row(row, previous)
        previous = row
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def encode_ico(pngs):
    """An ICO file whose entries are PNG images; a width or height byte of 0 stands for 256."""
    directory = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(directory) + 16 * len(pngs)
    entries = b""
    for size, data in pngs:
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in pngs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    pngs = {size: encode_png(render(size)) for size in SIZES}
    for name, size in FILES:
        with open(os.path.join(here, name), "wb") as out:
            out.write(pngs[size])
    with open(os.path.join(here, "icon.ico"), "wb") as out:
        out.write(encode_ico([(size, pngs[size]) for size in SIZES]))


if __name__ == "__main__":
    main()
