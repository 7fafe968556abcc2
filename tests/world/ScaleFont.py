#!/usr/bin/env python3
"""Writes the font description (tools/fnt's language) of the program's built-in font drawn for
another line height: every glyph resampled (nearest texel) by LINE / 21, its top moved alike.

    ScaleFont.py BUILTIN.txt LINE OUTPUT.txt

The local world's fonts are these: code points 33 to 126 of every font, at its cell height."""
import sys


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 1
    source, line, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    glyphs, first, base_line = [], None, None
    for raw in open(source, encoding="utf-8"):
        text = raw.split("#", 1)[0].strip()
        if not text:
            continue
        words = text.split()
        if words[0] == "first":
            first = int(words[1], 0)
        elif words[0] == "line":
            base_line = int(words[1], 0)
        elif words[0] == "glyph":
            top = 0
            for w in words[1:]:
                if w.startswith("top="):
                    top = int(w[4:], 0)
            glyphs.append({"top": top, "rows": []})
        else:
            glyphs[-1]["rows"].append(text)
    if first is None or not base_line or not glyphs:
        sys.stderr.write("ScaleFont: '%s' is no font description\n" % source)
        return 2
    scale = line / base_line
    out = ["# The built-in font resampled to a line of %d pixels (tests/world/ScaleFont.py)." % line,
           "first %d" % first, "line %d" % line]
    for g in glyphs:
        rows = g["rows"]
        height = max(1, round(len(rows) * scale))
        width = max(1, round(len(rows[0]) * scale))
        top = min(round(g["top"] * scale), max(0, line - height))
        height = min(height, line - top)
        out.append("glyph top=%d" % top)
        for y in range(height):
            src = rows[min(len(rows) - 1, int(y / scale))]
            out.append("".join(src[min(len(src) - 1, int(x / scale))] for x in range(width)))
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
