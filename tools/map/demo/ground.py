#!/usr/bin/env python3
"""Draws the demo map's textures as 256 x 256 32-bit TGA files (img converts them to DXT3):
the ground's sand, grass and rock, each a noisy colour whose alpha holds in its four 128 x 128
quadrants the blend masks the terrain lays it over lower-ranked ground with (quadrant 0 the
edge of a cell's lower corners, 1 its upper right corner, 2 the edge of its left corners, 3 its
lower right corner), and the water's opaque base texture.

usage: ground.py FOLDER      (writes sand.tga, grass.tga, rock.tga and water.tga there)
"""
import math
import os
import random
import struct
import sys

SIZE = 256
KINDS = {
    # name: (red, green, blue), colour spread, seed, whether the alpha holds the blend masks
    "sand": ((196, 180, 132), 18, 1, True),
    "grass": ((74, 122, 52), 26, 2, True),
    "rock": ((118, 112, 106), 34, 3, True),
    "water": ((46, 96, 128), 14, 4, False),
}


def smooth(lo, hi, x):
    t = min(1.0, max(0.0, (x - lo) / (hi - lo)))
    return t * t * (3 - 2 * t)


def mask(u, v):
    """The alpha (0..1) at texel (u, v) of the tile, by quadrant."""
    q = (1 if u >= 0.5 else 0) + (2 if v >= 0.5 else 0)
    a = (u % 0.5) * 2.0  # across the quadrant, as across a cell
    b = (v % 0.5) * 2.0
    if q == 0:
        return smooth(0.25, 0.75, b)  # the lower edge (corners 2 and 3)
    if q == 2:
        return 1.0 - smooth(0.25, 0.75, a)  # the left edge (corners 0 and 2)
    corner = (1.0, 0.0) if q == 1 else (1.0, 1.0)  # corner 1, corner 3
    return 1.0 - smooth(0.45, 0.95, math.hypot(a - corner[0], b - corner[1]))


def texture(name):
    (base, spread, seed, masked) = KINDS[name]
    rnd = random.Random(seed)
    waves = [(rnd.uniform(2, 9), rnd.uniform(2, 9), rnd.uniform(0, 6.3)) for _ in range(4)]
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            u, v = x / SIZE, y / SIZE
            shade = sum(math.sin(2 * math.pi * (fx * u + fy * v) + p) for fx, fy, p in waves) / 4.0
            shade += rnd.uniform(-0.5, 0.5)
            colour = [max(0, min(255, int(c + spread * shade))) for c in base]
            alpha = max(0, min(255, int(255 * mask(u, v) + rnd.uniform(-12, 12)))) if masked else 255
            row += bytes((colour[2], colour[1], colour[0], alpha))
        rows.append(bytes(row))
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 32, 8)
    return header + b"".join(reversed(rows))  # rows bottom-up


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.stderr.write("usage: ground.py FOLDER\n")
        return 1
    for name in KINDS:
        with open(os.path.join(sys.argv[1], name + ".tga"), "wb") as f:
            f.write(texture(name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
