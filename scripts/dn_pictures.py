#!/usr/bin/env python3
"""Draws the native windows' compiled-in pictures and writes Dn/DnPictures.inc.

Each picture is drawn as RGBA, encoded as DXT1 (BC1) blocks (3-colour blocks with a
transparent fourth colour where the picture has holes) and packed with the client's own
compressor (the cmp tool of a build folder, run under Wine).

usage: dn_pictures.py [-f] BUILD_DIR     (-f replaces an existing Dn/DnPictures.inc)
"""
import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "Dn", "DnPictures.inc")


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(c)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def each(self, fn):
        for y in range(self.h):
            for x in range(self.w):
                c = fn(x, y, self.get(x, y))
                if c is not None:
                    self.put(x, y, c)


def rounded(x, y, x0, y0, x1, y1, r):
    """True inside the rounded rectangle [x0, x1) x [y0, y1) with corner radius r."""
    if x < x0 or y < y0 or x >= x1 or y >= y1:
        return False
    cx = min(max(x, x0 + r), x1 - 1 - r)
    cy = min(max(y, y0 + r), y1 - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def diamond(x, y, cx, cy, r):
    return abs(x - cx) + abs(y - cy) <= r


GOLD = (214, 176, 92, 255)
GOLD_DARK = (150, 112, 48, 255)
SLATE = (44, 48, 58, 255)
SLATE_LIGHT = (70, 76, 90, 255)


def plaque(w, h, emblem_scale):
    c = Canvas(w, h)
    r = max(8, h // 8)

    def paint(x, y, _):
        if not rounded(x, y, 0, 0, w, h, r):
            return (0, 0, 0, 0)
        if not rounded(x, y, 4, 4, w - 4, h - 4, max(r - 4, 2)):
            return GOLD
        t = y / max(h - 1, 1)
        base = [SLATE[i] + (SLATE_LIGHT[i] - SLATE[i]) * (1 - t) for i in range(3)]
        return (clamp(base[0]), clamp(base[1]), clamp(base[2]), 255)

    c.each(paint)
    # Emblem: a gold diamond with a dark core at the left third.
    cx, cy, er = h // 2 + 8, h // 2, int(h * 0.32 * emblem_scale)
    c.each(lambda x, y, p: GOLD if diamond(x, y, cx, cy, er) and not diamond(x, y, cx, cy, er * 0.55)
           else (GOLD_DARK if diamond(x, y, cx, cy, er * 0.55) and not diamond(x, y, cx, cy, er * 0.3) else None))
    # Word-mark bars to the right of the emblem: three bars of falling length.
    left = cx + er + 24
    for i, (frac, thick) in enumerate(((0.9, 0.16), (0.7, 0.08), (0.5, 0.08))):
        top = int(h * (0.26 + i * 0.2))
        bar_h = max(4, int(h * thick))
        right = left + int((w - left - 20) * frac)
        c.each(lambda x, y, p: (GOLD if i == 0 else (196, 200, 210, 255))
               if left <= x < right and top <= y < top + bar_h else None)
    return c


def banner(w, h):
    c = Canvas(w, h)

    def paint(x, y, _):
        # Multiplied over the background: light in the middle, darker towards the edges.
        t = abs(y - (h - 1) / 2) / ((h - 1) / 2)
        s = 0.5 + 0.5 * math.sin(x / w * math.pi)
        v = 255 - 90 * t * t - 40 * (1 - s)
        return (clamp(v), clamp(v * 0.97), clamp(v * 0.9), 255)

    c.each(paint)
    return c


def folder(w, h):
    c = Canvas(w, h)
    yellow, dark = (236, 200, 84, 255), (170, 130, 40, 255)

    def paint(x, y, _):
        if 1 <= x <= 6 and 2 <= y <= 3:
            return dark
        if 1 <= x <= 14 and 4 <= y <= 13:
            return dark if x in (1, 14) or y in (4, 13) else yellow
        return (0, 0, 0, 0)

    c.each(paint)
    return c


def corner(w, h):
    c = Canvas(w, h)
    cx, cy, r = w // 2, h // 2, min(w, h) // 2 - 4

    def paint(x, y, _):
        if diamond(x, y, cx, cy, r):
            if diamond(x, y, cx, cy, r - 5):
                # Greys between 64 and 106 take the connection glow.
                v = 70 + 30 * (1 - (abs(x - cx) + abs(y - cy)) / max(r - 5, 1))
                return (clamp(v), clamp(v), clamp(v), 255)
            return GOLD
        return (0, 0, 0, 0)

    c.each(paint)
    return c


def to565(c):
    return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)


def from565(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def encode_block(texels):
    opaque = [t for t in texels if t[3] >= 128]
    holes = len(opaque) < 16
    if not opaque:
        return bytes([0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF])
    lum = lambda t: 3 * t[0] + 6 * t[1] + t[2]
    lo, hi = min(opaque, key=lum), max(opaque, key=lum)
    a, b = to565(hi), to565(lo)
    if holes or a == b:
        # 3-colour block: c0 <= c1, index 3 transparent.
        c0, c1 = min(a, b), max(a, b)
        e0, e1 = from565(c0), from565(c1)
        pal = [e0, e1, tuple((e0[i] + e1[i] + 1) // 2 for i in range(3))]
    else:
        c0, c1 = max(a, b), min(a, b)
        e0, e1 = from565(c0), from565(c1)
        pal = [e0, e1, tuple((2 * e0[i] + e1[i] + 1) // 3 for i in range(3)),
               tuple((e0[i] + 2 * e1[i] + 1) // 3 for i in range(3))]
    bits = 0
    for i, t in enumerate(texels):
        if t[3] < 128:
            idx = 3
        else:
            idx = min(range(len(pal)), key=lambda k: sum((pal[k][j] - t[j]) ** 2 for j in range(3)))
        bits |= idx << (2 * i)
    return bytes([c0 & 0xFF, c0 >> 8, c1 & 0xFF, c1 >> 8]) + bits.to_bytes(4, "little")


def encode(canvas):
    out = bytearray()
    for by in range(canvas.h // 4):
        for bx in range(canvas.w // 4):
            texels = [canvas.get(bx * 4 + (i & 3), by * 4 + (i >> 2)) for i in range(16)]
            out += encode_block(texels)
    return bytes(out)


def pack(raw, build):
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.bin"), os.path.join(tmp, "out.bin")
        with open(src, "wb") as f:
            f.write(raw)
        subprocess.run([os.path.join(ROOT, "scripts", "winerun"), os.path.join(build, "tools", "cmp", "cmp.exe"),
                        "c", src, dst], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, HV_BUILD_DIR=build))
        with open(dst, "rb") as f:
            return f.read()


def main(argv):
    if any(a in ("-h", "--help") for a in argv):
        print(__doc__.strip())
        return 0
    if "--version" in argv:
        print("dn_pictures 1")
        return 0
    force = "-f" in argv
    args = [a for a in argv if a != "-f"]
    if len(args) != 1:
        sys.stderr.write("usage: dn_pictures.py [-f] BUILD_DIR\n")
        return 1
    build = os.path.abspath(args[0])
    if os.path.exists(OUT) and not force:
        sys.stderr.write("dn_pictures.py: %s exists (use -f to replace it)\n" % OUT)
        return 1
    cmp = os.path.join(build, "tools", "cmp", "cmp.exe")
    if not os.path.isfile(cmp):
        sys.stderr.write("dn_pictures.py: %s: no cmp tool there (build the target cmp first)\n"
                         % os.path.join(args[0], "tools", "cmp", "cmp.exe"))
        return 1
    pictures = [("Logo", plaque(460, 136, 1.0)), ("LogoTall", plaque(512, 360, 1.0)),
                ("Banner", banner(512, 84)), ("Folder", folder(16, 16)), ("Corner", corner(80, 64))]
    lines = ["// Made by scripts/dn_pictures.py: DXT1 blocks packed with the client's compressor.", ""]
    for name, canvas in pictures:
        raw = encode(canvas)
        try:
            packed = pack(raw, build)
        except (OSError, subprocess.CalledProcessError) as e:
            sys.stderr.write("dn_pictures.py: packing the %s picture failed: %s\n" % (name, e))
            return 1
        lines.append("constexpr uint32_t k%sWidth = %d, k%sHeight = %d, k%sUnpacked = %d;" %
                     (name, canvas.w, name, canvas.h, name, len(raw)))
        lines.append("constexpr uint8_t k%sPacked[%d] = {" % (name, len(packed)))
        for i in range(0, len(packed), 24):
            lines.append("    " + ", ".join("%d" % b for b in packed[i:i + 24]) + ",")
        lines.append("};")
        lines.append("")
    with open(OUT, "w") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
