#!/usr/bin/env python3
"""Writes the sources of the local world's world-map pictures (img converts them to DDS) for the
world the demo outpost (map id 244) lies in, world layout 2: 16 x 12 tiles of 512 map units, its
land inside the bounds (0, 0) - (6144, 4608). The land is an invented continent: a coast drawn
from a few waves around the bounds' middle, sea outside it, beaches, grassland, forests and grey
hills inside, with the outpost's area (its corner at (3070, 1318)) near a lake of the grassland,
drawn as a place: its grass in a clearing with roofs around it, a palisade of about 250 map
units across with three gates and the roads that leave them (the minimap's tiles,
tests/world/Minimap.py, draw the same around the outpost's own ground).

  base-C-R.tga     the base picture (DXT1): a 4 x 3 grid of 512 x 512 texels over the whole
                   world (4 map units a texel), one file a cell the client's world tables name
                   for it (the two cells of the top row's right half have none: the client draws
                   them black, as it draws every cell without a file)
  detail-C-R.tga   the detail pictures (DXT3, copied whole into the client's explored-area
                   textures, which write their alpha): a 2 x 2 grid of 512 x 512 texels (8 map
                   units a texel), the same land in paler, paper-like colours
  overlay-a0.tga, overlay-a1.tga
                   the world view's drifting clouds (ARGB8888, files 78881 and 78880): white
                   wisps of low alpha
  overlay-b.tga, overlay-c.tga
                   the map's shade and grain (ARGB8888, files 72304 and 72168), drawn as a product
                   of the picture below with their complement: black (the map shows unchanged)
                   with faint cloud shadows (B) and a faint paper grain (C)
  ramp.tga         the explored-area ramp (file 52024, ARGB8888): the high-resolution tiles look
                   their explored fraction up in it (both coordinates the fraction): white, its
                   alpha rising from 0 (unexplored) to 255 (explored) along the diagonal
  trail.tga        a dot of the player's trail (file 66630, ARGB8888): a soft round white dot
  marker.tga       the active quest's markers (file 111829, ARGB8888): the right half an arrow,
                   the left half a ring, both gold
  place.tga        the world markers' icon (file 327001, ARGB8888, the file the local game server
                   names for every marker): 32 x 32 texels, a lantern-gold diamond with a dark rim
  arrow.tga        the player's arrow on the maps (file 23867, ARGB8888): a white arrowhead
                   pointing up with a dark rim
  files.txt        "ID NAME" a line for the world's description

usage: WorldMap.py FOLDER
"""
import math
import os
import struct
import sys

WORLD_W, WORLD_H = 16 * 512, 12 * 512
BOUNDS = (0, 0, 6144, 4608)
OUTPOST = (3070, 1318)
# File ids by (column, row), as the client's world tables give them for layout 2.
BASE = {(0, 0): 135246, (1, 0): 282732, (0, 1): 186634, (1, 1): 174198, (2, 1): 306012, (3, 1): 151032,
        (0, 2): 168143, (1, 2): 209871, (2, 2): 200374, (3, 2): 200461}
DETAIL = {(1, 0): 268259, (0, 1): 305508, (1, 1): 212160}
BASE_GRID, DETAIL_GRID = (4, 3), (2, 2)
SIZE = 512
OVERLAY_A0, OVERLAY_A1, OVERLAY_B, OVERLAY_C = 78881, 78880, 72304, 72168
TRAIL, MARKER, ARROW, PLACE = 66630, 111829, 23867, 327001
RAMP = 52024

DEEP = (28, 58, 96)
SHALLOW = (58, 108, 140)
SAND = (204, 188, 140)
GRASS = (92, 136, 64)
FOREST = (52, 96, 50)
HILLS = (132, 118, 92)
PEAKS = (186, 184, 178)
LAKE = (60, 112, 142)
GOLD = (232, 196, 96)
# Heights are sampled every CELL map units and blended between.
CELL = 16


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def raw_height(mx, my):
    """The land's height at a map point: above 0 is land."""
    cx, cy = (BOUNDS[0] + BOUNDS[2]) / 2, (BOUNDS[1] + BOUNDS[3]) / 2
    dx, dy = (mx - cx) / (BOUNDS[2] - BOUNDS[0]) * 2, (my - cy) / (BOUNDS[3] - BOUNDS[1]) * 2
    r = math.hypot(dx, dy)
    a = math.atan2(dy, dx)
    coast = 0.78 + 0.08 * math.sin(3 * a + 0.7) + 0.05 * math.sin(7 * a + 2.1) + 0.03 * math.sin(13 * a)
    h = (coast - r) * 3.0
    h += 0.18 * math.sin(mx / 410.0 + 1.3) * math.sin(my / 530.0 + 0.4)
    h += 0.09 * math.sin(mx / 170.0 + my / 230.0) + 0.05 * math.sin(mx / 61.0 - my / 83.0)
    # A ridge of hills across the north-west.
    h += 0.9 * max(0.0, 1.0 - abs((my - 0.45 * mx - 300) / 260.0)) * (1.0 if mx < 2600 else 0.0)
    # The outpost's lake and the grass around it.
    ox, oy = OUTPOST[0] + 300, OUTPOST[1] + 250
    d = math.hypot(mx - ox, my - oy)
    h = h * min(1.0, d / 900.0) + 0.35 * max(0.0, 1.0 - d / 900.0)
    return h


# The outpost as a place on the maps: the demo map's 64 map units (6144 inches at 96 a unit)
# from its corner, in a clearing of its grass with roofs around it, inside a palisade with three
# gates, the roads leaving them (to the lake's shore, west and north).
AREA = 64
CENTRE = (OUTPOST[0] + AREA / 2, OUTPOST[1] + AREA / 2)
WALL_IN, WALL_OUT = 110.0, 124.0
WALL = (112, 72, 40)
ROOF = (156, 64, 44)
ROAD = (196, 180, 132)
OUTPOST_GRASS = (74, 122, 52)
# Roads from the gates: (angle in degrees, clockwise from east with y down; length from the middle).
ROADS = ((39.0, 190.0), (180.0, 520.0), (268.0, 420.0))
GATE = 8.0
# Roofs: (angle, distance from the middle), 12 map units a side either way of their middle.
ROOFS = tuple((angle, 80.0) for angle in (15.0, 75.0, 130.0, 215.0, 320.0)) + ((165.0, 92.0), (245.0, 90.0))
ROOF_HALF = 12


def place_colour(mx, my):
    """The outpost's colour at a map point, or None outside the place."""
    dx, dy = mx - CENTRE[0], my - CENTRE[1]
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dy, dx)) % 360
    if WALL_IN <= r < WALL_OUT:
        gate = any(min((angle - g) % 360, (g - angle) % 360) < GATE for g, _ in ROADS)
        return ROAD if gate else WALL
    if r < WALL_IN:
        for a, d in ROOFS:
            x, y = d * math.cos(math.radians(a)), d * math.sin(math.radians(a))
            if abs(dx - x) <= ROOF_HALF and abs(dy - y) <= ROOF_HALF:
                return ROOF
        return OUTPOST_GRASS
    for a, length in ROADS:
        ux, uy = math.cos(math.radians(a)), math.sin(math.radians(a))
        along = dx * ux + dy * uy
        if WALL_OUT <= along <= length and abs(dy * ux - dx * uy) <= 6 + 0.01 * along:
            return ROAD
    return None


class Land:
    """The heights on a grid of CELL map units, read back with bilinear blending."""

    def __init__(self):
        self.cols, self.rows = WORLD_W // CELL + 1, WORLD_H // CELL + 1
        self.h = [[raw_height(c * CELL, r * CELL) for c in range(self.cols)] for r in range(self.rows)]

    def height(self, mx, my):
        fx, fy = min(max(mx / CELL, 0.0), self.cols - 1.001), min(max(my / CELL, 0.0), self.rows - 1.001)
        c, r = int(fx), int(fy)
        tx, ty = fx - c, fy - r
        top = self.h[r][c] * (1 - tx) + self.h[r][c + 1] * tx
        low = self.h[r + 1][c] * (1 - tx) + self.h[r + 1][c + 1] * tx
        return top * (1 - ty) + low * ty

    def colour(self, mx, my):
        own = place_colour(mx, my)
        if own is not None:
            return own
        ox, oy = OUTPOST[0] + 300, OUTPOST[1] + 250
        if math.hypot((mx - ox) / 1.4, my - oy) < 120:
            return LAKE
        h = self.height(mx, my)
        if h < -0.35:
            return DEEP
        if h < 0.0:
            return mix(DEEP, SHALLOW, (h + 0.35) / 0.35)
        if h < 0.06:
            return SAND
        if h < 0.45:
            return mix(GRASS, FOREST, (h - 0.06) / 0.39)
        if h < 0.9:
            return mix(FOREST, HILLS, (h - 0.45) / 0.45)
        return mix(HILLS, PEAKS, (h - 0.9) / 0.5)


def paper(c):
    """A detail colour: the land's colour paled toward parchment."""
    return mix(c, (226, 214, 178), 0.45)


def tga(width, height, pixel, alpha=False):
    """A 24-bit (32-bit with alpha) TGA, rows bottom-up, of pixel(x, y) with y down from the top."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32 if alpha else 24,
                         8 if alpha else 0)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            p = pixel(x, y)
            row += bytes((p[2], p[1], p[0], p[3])) if alpha else bytes((p[2], p[1], p[0]))
        rows.append(bytes(row))
    return header + b"".join(reversed(rows))


def grid_picture(land, column, row, grid, tint):
    """The land under a cell of a grid over the whole world, as a function of its texels."""
    span_x, span_y = WORLD_W / grid[0], WORLD_H / grid[1]
    units_x, units_y = span_x / SIZE, span_y / SIZE

    def texel(x, y):
        mx, my = column * span_x + (x + 0.5) * units_x, row * span_y + (y + 0.5) * units_y
        if not (BOUNDS[0] <= mx < BOUNDS[2] and BOUNDS[1] <= my < BOUNDS[3]):
            return tint(DEEP)
        return tint(land.colour(mx, my))
    return texel


def clouds(x, y, seed):
    v = math.sin(x / 23.0 + seed) * math.sin(y / 31.0 + 2 * seed) + 0.5 * math.sin((x + y) / 13.0 + seed)
    return max(0.0, v - 0.3)


def grain(x, y):
    g = 4 + int(4 * math.sin(x * 0.9 + y * 0.3) * math.sin(y * 0.7 - x * 0.2))
    return (g, g, g, 255)


def shade(x, y):
    g = int(24 * min(1.0, clouds(x, y, 3.1)))
    return (g, g, g, 255)


def ramp(x, y):
    t = (x + y) / 126.0
    return (255, 255, 255, int(255 * t * t * (3 - 2 * t)))


def soft_dot(x, y, size):
    d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
    return (255, 255, 255, int(255 * max(0.0, 1.0 - d) ** 0.7))


def marker(x, y):
    """64 x 32: the left half a ring, the right half an arrow pointing right."""
    if x < 32:
        d = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
        a = 255 if 10 <= d <= 14 else 0
    else:
        u, v = x - 32 + 0.5, y + 0.5
        a = 255 if 4 <= u <= 28 and abs(v - 16) <= (28 - u) * 0.55 and (u >= 14 or abs(v - 16) <= 4) else 0
    return GOLD + (a,)


def place(x, y):
    """32 x 32: a gold diamond with a dark rim."""
    d = abs(x + 0.5 - 16) + abs(y + 0.5 - 16)
    if d > 14:
        return (0, 0, 0, 0)
    return (50, 36, 20, 255) if d > 11.5 else GOLD + (255,)


def arrow(x, y):
    """32 x 32: an arrowhead pointing to the top row, white with a dark rim."""
    u, v = x + 0.5 - 16, y + 0.5
    inside = 2 <= v <= 28 and abs(u) <= (v - 2) * 0.5 and not (v > 20 and abs(u) < (v - 20) * 1.0)
    if not inside:
        return (0, 0, 0, 0)
    rim = v > 26.5 or abs(u) > (v - 2) * 0.5 - 1.5
    return (40, 30, 20, 255) if rim else (255, 255, 255, 255)


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr if len(argv) != 2 else sys.stdout)
        return 0 if len(argv) == 2 else 1
    out = argv[1]
    land = Land()
    files = []

    def write(name, data, file_id, kind):
        with open(os.path.join(out, name + ".tga"), "wb") as f:
            f.write(data)
        files.append((file_id, name, kind))

    for (column, row), file_id in sorted(BASE.items()):
        write("base-%d-%d" % (column, row), tga(SIZE, SIZE, grid_picture(land, column, row, BASE_GRID, lambda c: c)),
              file_id, "DXT1")
    for (column, row), file_id in sorted(DETAIL.items()):
        write("detail-%d-%d" % (column, row), tga(SIZE, SIZE, grid_picture(land, column, row, DETAIL_GRID, paper)),
              file_id, "DXT3")
    write("overlay-a0", tga(128, 128, lambda x, y: (255, 255, 255, int(90 * min(1.0, clouds(x, y, 0.0)))), True),
          OVERLAY_A0, "ARGB8888")
    write("overlay-a1", tga(128, 128, lambda x, y: (255, 255, 255, int(70 * min(1.0, clouds(x, y, 1.7)))), True),
          OVERLAY_A1, "ARGB8888")
    write("overlay-b", tga(128, 128, shade, True), OVERLAY_B, "ARGB8888")
    write("overlay-c", tga(128, 128, grain, True), OVERLAY_C, "ARGB8888")
    write("trail", tga(16, 16, lambda x, y: soft_dot(x, y, 16), True), TRAIL, "ARGB8888")
    write("marker", tga(64, 32, marker, True), MARKER, "ARGB8888")
    write("arrow", tga(32, 32, arrow, True), ARROW, "ARGB8888")
    write("place", tga(32, 32, place, True), PLACE, "ARGB8888")
    write("ramp", tga(64, 64, ramp, True), RAMP, "ARGB8888")
    with open(os.path.join(out, "files.txt"), "w") as f:
        for file_id, name, kind in files:
            f.write("%d %s %s\n" % (file_id, name, kind))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
