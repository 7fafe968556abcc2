#!/usr/bin/env python3
"""Writes a UI art description (tools/uiart's language) in the local world's colours: the shared
UI art of the tests tells its pieces apart by loud colours; the world shows them muted, fills
towards a dark slate and borders towards gold, each keeping a trace of its own colour so that
the pieces stay apart. Transparency is kept.

    Recolour.py IN.txt OUT.txt"""
import re
import sys

SLATE = (0x2B, 0x31, 0x3C)
GOLD = (0xB8, 0x9A, 0x5C)


def mix(colour, towards, keep):
    a, rgb = colour >> 24, [(colour >> s) & 0xFF for s in (16, 8, 0)]
    out = [round(c * keep + t * (1 - keep)) for c, t in zip(rgb, towards)]
    return "%02X%02X%02X%02X" % (a, out[0], out[1], out[2])


def recolour(line):
    words = line.split()
    if not words:
        return line
    kind = words[0]
    if kind == "fill" and len(words) == 2:
        return "  fill " + mix(int(words[1], 16), SLATE, 0.18)
    if kind == "border" and len(words) == 3:
        return "  border %s %s" % (words[1], mix(int(words[2], 16), GOLD, 0.25))
    if kind == "rect" and len(words) == 6:
        return "  rect %s" % " ".join(words[1:5] + [mix(int(words[5], 16), SLATE, 0.35)])
    if kind == "cells" and len(words) >= 4:
        return "  cells %s %s %s" % (words[1], words[2], " ".join(mix(int(c, 16), SLATE, 0.35) for c in words[3:]))
    return line


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    lines, in_text = [], None
    for raw in open(sys.argv[1], encoding="utf-8").read().split("\n"):
        words = raw.split()
        if in_text is not None:
            lines.append(raw)
            if raw.strip() == in_text:
                in_text = None
            continue
        if words and words[0] in ("text", "text16") and len(words) == 3:
            in_text = words[2]
            lines.append(raw)
            continue
        lines.append(recolour(raw) if re.match(r"\s", raw or "x") else raw)
    open(sys.argv[2], "w", encoding="utf-8").write("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
