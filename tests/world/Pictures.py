#!/usr/bin/env python3
"""Writes the local world's pictures (img converts them to DDS):

  loading.tga   the loading screen's picture while the client travels to the demo outpost (map
                id 244, whose map row names picture number 7, file 134765), DXT1: 1024 x 512
                texels, stretched over the screen: an evening sky, hills, the lake and the
                outpost's tower on its rise, in the demo map's colours
  stroke.tga    the compass's stroke texture (file 50465), ARGB8888: 128 x 128 texels of white in
                4 x 4 cells of 32, each a soft round dot (alpha falling off from the cell's
                middle); the compass's drawings and the map's dots draw it under their colours
  skill.tga     the skill bar's picture of a skill without one of its own (file 265559; every
                skill of the world is such), ARGB8888: 64 x 64 texels of royal blue with a pale
                diamond and a dark frame
  border.tga    the skill pictures' border sheet (file 265556), ARGB8888: 256 x 256 texels in
                cells of 56, each clear with a gilt frame the skill's picture shows through
  glow.tga, pending.tga, plain.tga
                the skill pictures' overlays (files 144753 the hovered skill's glow, 143774 the
                use pending, 16 cells of 64 in 256 x 256, and 143776 the plain border of a
                usable skill), ARGB8888, opaque: the renderer draws them as a doubled product
                with the picture below, so their middle is the neutral grey 128 (the skill's
                picture shows unchanged) and only their rim lightens (glow, pending, the
                pending's rim brightening cell by cell) or darkens (plain border) the picture
  files.txt     "ID NAME" a line for the world's description

usage: Pictures.py FOLDER
"""
import math
import os
import struct
import sys

LOADING_FILE = 134765
STROKE_FILE = 50465
WIDTH, HEIGHT = 1024, 512
STROKE_SIZE, STROKE_CELL = 128, 32
SKILL_FILE = 265559
BORDER_FILE = 265556
SKILL_SIZE = 64
GLOW_FILE, PENDING_FILE, PLAIN_FILE = 144753, 143774, 143776
PENDING_SIZE, OVERLAY_RIM = 256, 4
NEUTRAL = (128, 128, 128, 255)
BORDER_SIZE, BORDER_CELL, BORDER_WIDTH = 256, 56, 3
SKILL = (36, 72, 224)
SKILL_LIGHT = (176, 196, 250)
GILT = (212, 176, 88)

SKY_TOP = (34, 46, 92)
SKY_LOW = (232, 168, 104)
HILLS_FAR = (92, 104, 120)
GRASS = (74, 122, 52)
SAND = (196, 180, 132)
WATER = (46, 96, 128)
TOWER = (70, 58, 48)
WINDOW = (250, 214, 120)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def pixel(x, y):
    """The picture's colour at (x, y), y down from the top row."""
    horizon = 300
    far = 250 + 24 * math.sin(x / 90.0) + 12 * math.sin(x / 37.0 + 1.0)
    near = 330 + 30 * math.sin(x / 160.0 + 2.0)
    shore = 400 + 10 * math.sin(x / 55.0)
    # The tower: a column on the rise left of the middle, a lit window near its top.
    if 300 <= x < 352 and 150 <= y < near + 8:
        if 318 <= x < 334 and 176 <= y < 196:
            return WINDOW
        return TOWER
    if 292 <= x < 360 and 138 <= y < 150 and (x // 8) % 2 == 0:
        return TOWER
    if y < far:
        return mix(SKY_TOP, SKY_LOW, min(1.0, y / float(horizon)))
    if y < near:
        return mix(HILLS_FAR, GRASS, (y - far) / max(1.0, near - far) * 0.4)
    if y < shore:
        return mix(GRASS, (50, 84, 36), (y - near) / max(1.0, shore - near))
    if y < shore + 14:
        return SAND
    ripple = 12 if (x + 3 * y) % 41 < 3 else 0
    return tuple(min(255, c + ripple) for c in mix(WATER, (24, 52, 76), (y - shore) / float(HEIGHT - shore)))


def stroke(x, y):
    """The stroke texture's (r, g, b, a) at (x, y): white, a soft dot in each cell."""
    c = (STROKE_CELL - 1) / 2.0
    d = math.hypot(x % STROKE_CELL - c, y % STROKE_CELL - c) / (STROKE_CELL / 2.0)
    a = 255 if d < 0.55 else max(0, int(255 * (1.0 - d) / 0.45))
    return 255, 255, 255, a


def skill(x, y):
    """The placeholder skill picture's (r, g, b, a) at (x, y)."""
    c = (SKILL_SIZE - 1) / 2.0
    if min(x, y, SKILL_SIZE - 1 - x, SKILL_SIZE - 1 - y) < 3:
        p = tuple(v // 3 for v in SKILL)
    elif abs(x - c) + abs(y - c) < 14:
        p = SKILL_LIGHT
    else:
        p = SKILL
    return p + (255,)


def border(x, y):
    """The border sheet's (r, g, b, a) at (x, y): a gilt frame round each cell, clear inside."""
    cx, cy = x % BORDER_CELL, y % BORDER_CELL
    if min(cx, cy, BORDER_CELL - 1 - cx, BORDER_CELL - 1 - cy) < BORDER_WIDTH:
        return GILT + (255,)
    return (0, 0, 0, 0)


def overlay(rim):
    """An overlay cell's (r, g, b, a) at (x, y) for a rim colour: neutral inside, the rim along
    the cell's edges."""
    def colour(x, y):
        cx, cy = x % SKILL_SIZE, y % SKILL_SIZE
        if min(cx, cy, SKILL_SIZE - 1 - cx, SKILL_SIZE - 1 - cy) < OVERLAY_RIM:
            return rim(x, y) + (255,)
        return NEUTRAL
    return colour


def pending_rim(x, y):
    """The use-pending overlay's rim: cell n (4 to a row) a little brighter than cell n - 1."""
    n = (y // SKILL_SIZE) * (PENDING_SIZE // SKILL_SIZE) + x // SKILL_SIZE
    v = 150 + 6 * n
    return (v, v, 128)


def tga(width, height, colour, alpha=False):
    """A 24-bit (32-bit with alpha) TGA, rows bottom-up, of colour(x, y) with y down from the top
    row."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32 if alpha else 24, 8 if alpha else 0)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            p = colour(x, y)
            row += bytes((p[2], p[1], p[0], p[3])) if alpha else bytes((p[2], p[1], p[0]))
        rows.append(bytes(row))
    return header + b"".join(reversed(rows))


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 1
    out = argv[1]
    with open(os.path.join(out, "loading.tga"), "wb") as f:
        f.write(tga(WIDTH, HEIGHT, pixel))
    with open(os.path.join(out, "stroke.tga"), "wb") as f:
        f.write(tga(STROKE_SIZE, STROKE_SIZE, stroke, alpha=True))
    with open(os.path.join(out, "skill.tga"), "wb") as f:
        f.write(tga(SKILL_SIZE, SKILL_SIZE, skill, alpha=True))
    with open(os.path.join(out, "border.tga"), "wb") as f:
        f.write(tga(BORDER_SIZE, BORDER_SIZE, border, alpha=True))
    overlays = (("glow", GLOW_FILE, SKILL_SIZE, overlay(lambda x, y: (240, 224, 160))),
                ("pending", PENDING_FILE, PENDING_SIZE, overlay(pending_rim)),
                ("plain", PLAIN_FILE, SKILL_SIZE, overlay(lambda x, y: (96, 96, 96))))
    for name, _, size, colour in overlays:
        with open(os.path.join(out, name + ".tga"), "wb") as f:
            f.write(tga(size, size, colour, alpha=True))
    with open(os.path.join(out, "files.txt"), "w") as f:
        f.write("%d loading.dds\n%d stroke.dds\n%d skill.dds\n%d border.dds\n" % (
            LOADING_FILE, STROKE_FILE, SKILL_FILE, BORDER_FILE))
        for name, file_id, _, _ in overlays:
            f.write("%d %s.dds\n" % (file_id, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
