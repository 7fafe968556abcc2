#!/usr/bin/env python3
"""Writes the sources of the local world's minimap pictures (img converts them to DXT1):

  pattern.tga      the pattern drawn where no map picture lies (file 9153): 32 x 32 texels of a
                   dark slate with faint diagonal lines
  tile-C-R.tga     the world map's 512 x 512 tiles the demo outpost (map id 244) lies on:
                   world layout 2, detail level 0, columns 5 and 6 of row 2; its area on the
                   world map starts at (3070, 1318), one texel per map unit (96 inches). Inside
                   the area each texel is the demo map's ground cell under it (grass, sand, rock,
                   water, the tower's foot); around it the tile shows the world map's land as
                   tests/world/WorldMap.py draws it, one texel a map unit: the outpost's place
                   (its clearing, roofs, palisade and roads) and the land beyond.
  files.txt        "ID NAME" a line for the world's description

The ground is read from the demo map's description (its rectangle, terrain grid, height plane,
material rectangles and the tower's prop), so the minimap follows the map when it changes.

usage: Minimap.py DEMO-MAP.TXT FOLDER
"""
import os
import struct
import sys

import WorldMap

PATTERN_FILE = 9153
PATTERN_SIZE = 32
TILE = 512
# Where the outpost lies on the world map (its area's corner) and the file ids of the tiles it
# covers, by (column, row), as the client's world tables give them.
AREA_ORIGIN = WorldMap.OUTPOST
TILES = {(5, 2): 183491, (6, 2): 157669}
INCHES_PER_TEXEL = 96

SLATE = (40, 44, 52)
SLATE_LINE = (58, 62, 74)
# The ground's colours: the demo map's textures' mean colours (tools/map/demo/ground.py), by
# material rank (sand, grass, rock), the water and the tower.
GROUND = ((196, 180, 132), (74, 122, 52), (118, 112, 106))
WATER = (46, 96, 128)
TOWER = (70, 58, 48)


def tga(width, height, pixel):
    """A 24-bit TGA (rows bottom-up) of pixel(x, y) with y down from the top row."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row))
    return header + b"".join(reversed(rows))


def pattern(x, y):
    return SLATE_LINE if (x + y) % 8 == 0 else SLATE


class Ground:
    """The demo map's ground by terrain cell: material ranks, heights, the tower's cells."""

    def __init__(self, text):
        self.width = self.height = 0
        self.plane = (0, 0, 0)
        self.rect = None
        self.materials = []
        self.tower = None
        block = None
        for line in text.splitlines():
            w = line.split()
            if not w or w[0].startswith("#"):
                continue
            if not line[0].isspace():
                block = w[0]
                continue
            if block == "params" and w[0] == "rect" and len(w) == 5:
                self.rect = tuple(int(v) for v in w[1:5])
            elif block == "terrain" and w[0] == "grid" and len(w) == 3:
                self.width, self.height = int(w[1]), int(w[2])
            elif block == "terrain" and w[0] == "plane" and len(w) == 4:
                self.plane = tuple(int(v) for v in w[1:4])
            elif block == "terrain" and w[0] == "material" and len(w) == 6:
                self.materials.append(tuple(int(v) for v in w[1:6]))
            elif block == "props" and w[0] == "prop" and len(w) >= 4 and self.tower is None:
                self.tower = (float(w[2]), float(w[3]))
        if not self.rect or not self.width or not self.height:
            raise ValueError("the map description has no rectangle or terrain grid")

    def colour(self, cx, cy):
        """The colour of terrain cell (cx, cy), row 0 at the map's far (largest y) edge."""
        if self.tower:
            tx = (self.tower[0] - self.rect[0]) / INCHES_PER_TEXEL
            ty = (self.rect[3] - self.tower[1]) / INCHES_PER_TEXEL
            if abs(cx + 0.5 - tx) <= 1.5 and abs(cy + 0.5 - ty) <= 1.5:
                return TOWER
        # Heights grow downward: ground below the water line (height above 0) is under water.
        if self.plane[0] + self.plane[1] * cx + self.plane[2] * cy > 0:
            return WATER
        rank = 0
        for x0, y0, x1, y1, value in self.materials:
            if x0 <= cx < x1 and y0 <= cy < y1:
                rank = value
        return GROUND[min(rank, len(GROUND) - 1)]


def main(argv):
    if len(argv) != 3 or not os.path.isdir(argv[2]):
        sys.stderr.write(__doc__)
        return 1
    try:
        ground = Ground(open(argv[1]).read())
    except (OSError, ValueError) as e:
        sys.stderr.write("Minimap.py: %s\n" % e)
        return 2
    cells_x = (ground.rect[2] - ground.rect[0]) // INCHES_PER_TEXEL
    cells_y = (ground.rect[3] - ground.rect[1]) // INCHES_PER_TEXEL
    land = WorldMap.Land()
    files = []

    def write(name, data, file_id):
        with open(os.path.join(argv[2], name), "wb") as f:
            f.write(data)
        files.append((file_id, name.replace(".tga", ".dds")))

    write("pattern.tga", tga(PATTERN_SIZE, PATTERN_SIZE, pattern), PATTERN_FILE)
    for (column, row), file_id in sorted(TILES.items()):
        def texel(x, y, column=column, row=row):
            cx = column * TILE + x - AREA_ORIGIN[0]
            cy = row * TILE + y - AREA_ORIGIN[1]
            if 0 <= cx < cells_x and 0 <= cy < cells_y:
                return ground.colour(cx * ground.width // cells_x, cy * ground.height // cells_y)
            return land.colour(column * TILE + x + 0.5, row * TILE + y + 0.5)
        write("tile-%d-%d.tga" % (column, row), tga(TILE, TILE, texel), file_id)
    with open(os.path.join(argv[2], "files.txt"), "w") as f:
        f.write("".join("%d %s\n" % item for item in files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
