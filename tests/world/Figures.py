#!/usr/bin/env python3
"""Writes the sources of the local world's characters: one profession (7) of race 0 in both
sexes, drawn as block figures (a skeleton with one root bone, and the base body parts as
boxes on it: legs, torso, arms, head); profession 1, the look a window's doll takes until it is
given the character's, is drawn as the same figures. Each sex's parts carry a texture of one flat colour
that neither the map nor the UI art uses: the own character is sex 0 (magenta), the walkers
are sex 1 (cyan), so that a picture tells the player from the walkers.

usage: Figures.py FOLDER      writes into FOLDER:
  skeleton.txt                the skeleton (tools/mdl), file 0x4E00
  S-PART.txt                  the body parts (tools/mdl), sex S 0/1, parts legs, torso, arms,
                              head; file 0x4E10 + 8 S + part
  colour0.tga, colour1.tga    the flat textures (img converts them to DDS), files 0x4E20, 0x4E21
  composite.txt               the composite data (tools/cps), file 13290 (composite.bin), with the
                              equipment the local account's characters wear (composites 300-303)
  item-N.txt                  the models of the items the own character carries (tools/mdl,
                              files ITEMS below): nothing to draw, and their inventory picture
                              (chunk 4003, a 64 x 64 TGA, the icon the client unpacks into the
                              model's stream 1) in the item's own colour
  spot.txt, scene.txt         the character selection's scene (tools/mdl): the spot model, file
                              301007, whose link 36543 is where the shown character stands, and
                              the scene's other models (one file, stored under each of their
                              ids), each drawing nothing (one triangle of no area)
  flag-party.txt, flag-hero.txt
                              the world flags the compass plants (tools/mdl): a pole with a
                              cloth at its top, 96 inches tall; the party's flag (file 0x3E2E2)
                              orange, the heroes' (files 0x3E2E7-0x3E2E9) red
  flag0.tga, flag1.tga        their flat textures, files 0x4E22, 0x4E23
  marker.txt                  the walk-target marker (tools/mdl), file 0x2389: a flat ring on
                              the ground, 24 inches across, that shrinks to a speck over its one
                              sequence (0, a second), drawn in ring texture B
  ring0.tga, ring1.tga        the selection rings' textures: a light ring on a clear ground,
                              A (file 0x2381) gold, B (file 0x2383) white-green
  files.txt                   "ID NAME" a line for the world's description

The composite data is stored in the world: every character stands as its figure.
"""
import os
import struct
import sys

SKELETON = 0x4E00
PART_BASE = 0x4E10
TEXTURE_BASE = 0x4E20
COLOURS = ((224, 32, 208), (24, 216, 232))  # sex 0 (the own character), sex 1 (the walkers)
PROFESSION = 7
# The professions that have figures: the characters' own and profession 1 (the look a window's
# doll takes until it is given the character's).
PROFESSIONS = (1, PROFESSION)

# Part boxes: name, the composite list that holds it, x, y, height ranges (inches above the feet;
# the world's up is negative z).
PARTS = (
    ("legs", 4, (-9, 9), (-5, 5), (0, 34)),
    ("torso", 3, (-11, 11), (-6, 6), (34, 58)),
    ("arms", 5, (-17, 17), (-4, 4), (36, 56)),
    ("head", 6, (-6, 6), (-6, 6), (58, 72)),
)


def packed_name(file_id):
    """The packed name of a content file id, as model files name textures."""
    return chr((file_id - 1) % 65280 + 256) + chr((file_id - 1) // 65280 + 256)


def box(xr, yr, zr):
    """Positions, normals, uvs and indices of a box with its own four vertices a face; zr are
    heights (z = -height); each face is drawn from both sides."""
    (x0, x1), (y0, y1), (z0, z1) = xr, yr, (-zr[0], -zr[1])
    faces = (
        ((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1), (0, -1, 0)),
        ((x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (0, 1, 0)),
        ((x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (-1, 0, 0)),
        ((x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1), (1, 0, 0)),
        ((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (0, 0, -1)),
        ((x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0), (0, 0, 1)),
    )
    positions, normals, uvs, indices = [], [], [], []
    for i, face in enumerate(faces):
        positions += face[:4]
        normals += [face[4]] * 4
        uvs += [(0, 1), (1, 1), (1, 0), (0, 0)]
        b = 4 * i
        indices += [b, b + 2, b + 1, b, b + 3, b + 2, b, b + 1, b + 2, b, b + 2, b + 3]
    return positions, normals, uvs, indices


def flat(values):
    return " ".join("%g" % v for t in values for v in t)


def part_text(name, sex, xr, yr, zr):
    positions, normals, uvs, indices = box(xr, yr, zr)
    return "\n".join([
        "# The %s of a sex %d figure: a box on the root bone in its flat colour." % (name, sex),
        "names 3003 %s" % packed_name(TEXTURE_BASE + sex),
        "geometry",
        "  signature 0x4C41",
        "  flags 0x1",
        "  texgroup 0 1 0 0",
        "    texref 0 0 0 0 0",
        "  geoset material=0",
        "    texsets 1",
        "    positions " + flat(positions),
        "    normalv " + flat(normals),
        "    uv " + flat(uvs),
        "    indices " + " ".join(str(i) for i in indices),
        "    groups %d:1" % len(positions),
        "    bones 0",
        "  end",
        "end",
        "",
    ])


# The equipment of the local account's characters (tests/world/Characters): composite id, item
# kind (an item kind, 14 and up, with a component: 15 chest, 16 feet), the base part it is
# drawn as, and a name.
EQUIPMENT = (
    (300, 15, 1, "Ilvara's tunic"),
    (301, 16, 0, "Ilvara's boots"),
    (302, 15, 1, "Brannoc's coat"),
    (303, 16, 0, "Brannoc's boots"),
)


SKELETON_TEXT = """# The figures' skeleton: one root bone at the feet, the bounds of a figure 72 inches tall (a
# model without them is never in view), one sequence. No visibility track: the body always
# shows (a track hides its objects at its first key, and one whose group bit is its own shown
# bit never shows them again).
animation
  signature 0x4C41
  flags 0x1
  palette 0x0
  bounds 0 40 72 0
  bone 0 0 0 flags=0x0
  sequence 1 0 100000 0 0 0 0
end
"""


# The selection scene's models: one triangle of no area (nothing drawn; a model without
# geometry or without a sequence would stand in as a placeholder column), a bone and a sequence;
# the spot adds the link the character stands at.
SCENE_TEXT = """# A model of the character selection's scene with nothing to draw.
geometry
  signature 0x4C41
  texgroup 0 1 0 0
  geoset material=0
    positions 0 0 0  0 0 0  0 0 0
    normalv 0 0 -1  0 0 -1  0 0 -1
    indices 0 1 2
    groups 3:1
    bones 0
  end
end
animation
  signature 0x4C41
  bone 0 0 0 flags=0x0
  sequence 1 0 100000 0 0 0 0
end
"""
# The world flags: a pole on the ground and a cloth at its top, each a box in the flag's flat
# colour; one bone, the bounds of the flag and a still sequence 0 (the one a world flag plays).
FLAG_PARTY = 0x3E2E2
FLAG_HEROES = (0x3E2E7, 0x3E2E8, 0x3E2E9)
FLAG_TEXTURE_BASE = 0x4E22
FLAG_COLOURS = ((255, 128, 0), (224, 24, 24))  # the party's orange, the heroes' red
FLAG_BOXES = (((-2, 2), (-2, 2), (0, 96)), ((2, 40), (-1, 1), (64, 94)))  # the pole, the cloth


def flag_text(kind, texture):
    positions, normals, uvs, indices = [], [], [], []
    for xr, yr, zr in FLAG_BOXES:
        p, n, u, i = box(xr, yr, zr)
        indices += [len(positions) + k for k in i]
        positions += p
        normals += n
        uvs += u
    return "\n".join([
        "# The %s flag: a pole and a cloth in its flat colour." % kind,
        "names 3003 %s" % packed_name(texture),
        "geometry",
        "  signature 0x4C41",
        "  texgroup 0 1 0 0",
        "    texref 0 0 0 0 0",
        "  geoset material=0",
        "    texsets 1",
        "    positions " + flat(positions),
        "    normalv " + flat(normals),
        "    uv " + flat(uvs),
        "    indices " + " ".join(str(i) for i in indices),
        "    groups %d:1" % len(positions),
        "    bones 0",
        "  end",
        "end",
        "animation",
        "  signature 0x4C41",
        "  bounds 0 40 96 0",
        "  bone 0 0 0 flags=0x0",
        "  sequence 0 0 100000 0 0 0 0",
        "end",
        "",
    ])


# (A bone's flags count the link locations it carries in bits 8-12: a link no bone counts is
# never placed, and the character would stand nowhere.)
SPOT_TEXT = SCENE_TEXT.replace("# A model of", "# The spot of").replace(
    "  bone 0 0 0 flags=0x0", "  link 36543 0 0 0 0 1\n  bone 0 0 0 flags=0x100")
SPOT = 301007

# The items the own character carries (tests/world/Game.txt names them by these model files):
# model file id, the picture's colour (none the map, the figures or the UI art use), a name.
ITEMS = (
    (0x4E30, (250, 214, 20), "Ashwood Axe"),
    (0x4E31, (255, 120, 0), "Kite Shield"),
    (0x4E32, (40, 232, 96), "Brass Mace"),
    (0x4E33, (150, 60, 255), "Traveller's Satchel"),
)
ICON_SIZE = 64
SCENE = (301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026)


# The walk-target marker and the selection rings.
MARKER = 0x2389
RING_TEXTURES = ((0x2381, (255, 208, 64)), (0x2383, (200, 255, 200)))


def marker_text():
    """A flat ring (16 segments, radii 8 and 12 inches) a hair above the ground on one bone,
    whose scale keys shrink it from full size to a twentieth over sequence 0 (a second): the marker
    plays it once and is gone."""
    import math
    positions, normals, uvs, indices = [], [], [], []
    segments = 16
    for k in range(segments):
        a0, a1 = 2 * math.pi * k / segments, 2 * math.pi * (k + 1) / segments
        quad = ((8 * math.cos(a0), 8 * math.sin(a0)), (12 * math.cos(a0), 12 * math.sin(a0)),
                (12 * math.cos(a1), 12 * math.sin(a1)), (8 * math.cos(a1), 8 * math.sin(a1)))
        b = len(positions)
        positions += [(x, y, -0.5) for x, y in quad]
        normals += [(0, 0, -1)] * 4
        uvs += [(0, 1), (1, 1), (1, 0), (0, 0)]
        indices += [b, b + 1, b + 2, b, b + 2, b + 3, b, b + 2, b + 1, b, b + 3, b + 2]
    return "\n".join([
        "# The walk-target marker: a flat ring on the ground that shrinks away in a second.",
        "names 3003 %s" % packed_name(RING_TEXTURES[1][0]),
        "geometry",
        "  signature 0x4C41",
        "  texgroup 0 1 0 0",
        "    texref 0 0 0 0 0",
        "  geoset material=0",
        "    texsets 1",
        "    positions " + flat(positions),
        "    normalv " + flat(normals),
        "    uv " + flat(uvs),
        "    indices " + " ".join(str(i) for i in indices),
        "    groups %d:1" % len(positions),
        "    bones 0",
        "  end",
        "end",
        "animation",
        "  signature 0x4C41",
        "  bounds 0 12 1 0",
        "  bone 0 0 0 flags=0x0",
        "    s 0 1 1 1",
        "    s 50000 0.8 0.8 1",
        "    s 100000 0.05 0.05 1",
        "  sequence 0 0 100000 0 0 0 0",
        "end",
        "",
    ])


def ring_tga(colour):
    """A selection ring's texture, 64 x 64: the colour on a ring between radii 22 and 30 (alpha
    falling off at its edges), clear elsewhere."""
    n = 64
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, n, n, 32, 8)
    pixels = bytearray()
    for y in range(n):
        for x in range(n):
            r = ((x + 0.5 - n / 2) ** 2 + (y + 0.5 - n / 2) ** 2) ** 0.5
            edge = min(r - 22, 30 - r)
            alpha = 0 if edge <= 0 else 255 if edge >= 2 else int(255 * edge / 2)
            pixels += bytes((colour[2], colour[1], colour[0], alpha))
    return header + bytes(pixels)


def tga(colour):
    size = 8
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, size, size, 32, 8)
    return header + bytes((colour[2], colour[1], colour[0], 255)) * (size * size)


def icon_tga(colour):
    """An item's picture: its colour, a dark frame and a light diagonal band, opaque."""
    n = ICON_SIZE
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, n, n, 32, 8)
    dark = tuple(c // 3 for c in colour)
    light = tuple(min(255, c + (255 - c) * 2 // 3) for c in colour)
    pixels = bytearray()
    for y in range(n):
        for x in range(n):
            if x < 4 or y < 4 or x >= n - 4 or y >= n - 4:
                c = dark
            elif abs(x - y) < 6:
                c = light
            else:
                c = colour
            pixels += bytes((c[2], c[1], c[0], 255))
    return header + bytes(pixels)


def item_text(name, colour):
    """An item's model: a model of its own picture (type 5) that draws nothing."""
    image = icon_tga(colour).hex()
    lines = ["# The item %s: nothing to draw; its inventory picture in chunk 4003." % name, "type 5",
             SCENE_TEXT.split("\n", 1)[1].rstrip("\n"), "chunk 4003"]
    lines += ["+ " + image[k:k + 128] for k in range(0, len(image), 128)]
    return "\n".join(lines) + "\n"


def composite_text():
    """Composite 1 the skeleton (lists 1 and 2), 2 a face and 3 a hair style (no geometry of their own), then
    the base parts 4.. with their geometry for each sex."""
    lines = ["# The local world's composites: profession %d of race 0, both sexes; the face and hair" % PROFESSION,
             "# lists in every race's column too (an appearance's face and hair fields may name them).", "races 3"]
    for profession in PROFESSIONS:
        for skeleton_list in (1, 2):
            lines.append("list 0 %d %d 1" % (profession, skeleton_list))
        for race in range(3):
            for face_list in (10, 11):
                lines.append("list %d %d %d 2" % (race, profession, face_list))
            for hair_list in (12, 13):
                lines.append("list %d %d %d 3" % (race, profession, hair_list))
        for i, (_, cps_list, _, _, _) in enumerate(PARTS):
            lines.append("list 0 %d %d %d" % (profession, cps_list, 4 + i))
    lines.append("record 0 0 0x0  # 0, never looked up")
    lines.append("record 0 %d 0x0 0=%d 5=%d  # 1 the skeleton" % (PROFESSION, SKELETON, SKELETON))
    lines.append("record 0 %d 0x0  # 2 the face" % PROFESSION)
    lines.append("record 0 %d 0x0  # 3 the hair" % PROFESSION)
    for i, (name, _, _, _, _) in enumerate(PARTS):
        lines.append("record 0 %d 0x0 0=%d 5=%d  # %d the %s" % (PROFESSION, PART_BASE + i, PART_BASE + 8 + i, 4 + i, name))
    # The equipment the local account's characters wear (their summaries' entries): records from
    # EQUIPMENT on, the ones before them empty. Each is drawn as the base part it covers.
    lines.append("# %d-%d: no composite" % (4 + len(PARTS), EQUIPMENT[0][0] - 1))
    for _ in range(4 + len(PARTS), EQUIPMENT[0][0]):
        lines.append("record 0 0 0x0")
    for number, kind, part, name in EQUIPMENT:
        lines.append("record %d %d 0x0 0=%d 5=%d  # %d %s" % (kind, PROFESSION, PART_BASE + part, PART_BASE + 8 + part, number, name))
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 1
    out = argv[1]
    files = []

    def write(name, data, file_id=None, mode="w"):
        with open(os.path.join(out, name), mode, encoding=None if "b" in mode else "utf-8") as f:
            f.write(data)

    write("skeleton.txt", SKELETON_TEXT)
    files.append((SKELETON, "skeleton.mdl"))
    for sex in (0, 1):
        for i, (name, _, xr, yr, zr) in enumerate(PARTS):
            write("%d-%s.txt" % (sex, name), part_text(name, sex, xr, yr, zr))
            files.append((PART_BASE + 8 * sex + i, "%d-%s.mdl" % (sex, name)))
        write("colour%d.tga" % sex, tga(COLOURS[sex]), mode="wb")
        files.append((TEXTURE_BASE + sex, "colour%d.dds" % sex))
    write("spot.txt", SPOT_TEXT)
    files.append((SPOT, "spot.mdl"))
    write("scene.txt", SCENE_TEXT)
    files += [(i, "scene.mdl") for i in SCENE]
    for file_id, colour, name in ITEMS:
        write("item-%d.txt" % file_id, item_text(name, colour))
        files.append((file_id, "item-%d.mdl" % file_id))
    for i, (kind, ids) in enumerate((("party", (FLAG_PARTY,)), ("hero", FLAG_HEROES))):
        write("flag-%s.txt" % kind, flag_text(kind, FLAG_TEXTURE_BASE + i))
        files += [(f, "flag-%s.mdl" % kind) for f in ids]
        write("flag%d.tga" % i, tga(FLAG_COLOURS[i]), mode="wb")
        files.append((FLAG_TEXTURE_BASE + i, "flag%d.dds" % i))
    write("marker.txt", marker_text())
    files.append((MARKER, "marker.mdl"))
    for i, (file_id, colour) in enumerate(RING_TEXTURES):
        write("ring%d.tga" % i, ring_tga(colour), mode="wb")
        files.append((file_id, "ring%d.dds" % i))
    write("composite.txt", composite_text())
    files.append((13290, "composite.bin"))
    write("files.txt", "".join("%d %s\n" % f for f in files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
